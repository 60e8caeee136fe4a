#include "core/output/sourcetags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include <new>

namespace velmo {

namespace {

// Of the source's encoding, not of the song: a stem that carried them would claim
// the source's encoder, its gapless padding (iTunSMPB), its loudness (ReplayGain,
// R128, iTunNORM) or its channel layout.
const QStringList DROPPED_KEYS = {
    QStringLiteral("encoder"),       QStringLiteral("itunsmpb"),
    QStringLiteral("itunnorm"),      QStringLiteral("waveformatextensible_channel_mask"),
    QStringLiteral("cuesheet"),      QStringLiteral("major_brand"),
    QStringLiteral("minor_version"), QStringLiteral("compatible_brands"),
};
const QStringList DROPPED_PREFIXES = {QStringLiteral("replaygain_"), QStringLiteral("r128_"),
                                      QStringLiteral("id3v2_priv.")};
// The INFO list's ids by ffmpeg's names (its riff.c), which its muxers know.
const QList<std::pair<QByteArray, QString>> INFO_KEYS = {
    {"INAM", QStringLiteral("title")},    {"IART", QStringLiteral("artist")},     {"IPRD", QStringLiteral("album")},
    {"ICRD", QStringLiteral("date")},     {"IGNR", QStringLiteral("genre")},      {"ICMT", QStringLiteral("comment")},
    {"ITRK", QStringLiteral("track")},    {"IPRT", QStringLiteral("track")},      {"ICOP", QStringLiteral("copyright")},
    {"ILNG", QStringLiteral("language")}, {"ITCH", QStringLiteral("encoded_by")},
};

bool isKeyText(const QString& key)
{
    if (key.isEmpty() || key.size() > MAX_TAG_KEY_LENGTH)
        return false;
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() > 0x7D || c == u'=')
            return false;
    return true;
}

bool isDropped(const QString& key)
{
    if (DROPPED_KEYS.contains(key))
        return true;
    for (const QString& prefix : DROPPED_PREFIXES)
        if (key.startsWith(prefix))
            return true;
    return false;
}

// Line breaks of any kind as line feeds; every other control character, NUL
// included (no argument of a command line can hold one), goes.
QString cleanValue(const QString& value)
{
    QString clean;
    clean.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\r') {
            clean += u'\n';
            if (i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n' || c == u'\t' || (c.category() != QChar::Other_Control && c != QChar(0x7F))) {
            clean += c;
        }
    }
    return clean;
}

// The tags as they are read, in order, made fit for any format: see tagsFromProbe.
SourceTags fitTags(const QList<SourceTag>& read)
{
    QList<SourceTag> kept;
    bool hasArtist = false;
    QString author;
    for (const SourceTag& tag : read) {
        const QString key = tag.key.toLower();
        if (!isKeyText(key) || isDropped(key))
            continue;
        const QString value = cleanValue(tag.value);
        if (value.trimmed().isEmpty() || value.toUtf8().size() > MAX_TAG_VALUE_BYTES)
            continue;
        // Two keys that differ in letter case only, or an id repeated: the first stands.
        if (std::any_of(kept.cbegin(), kept.cend(), [&key](const SourceTag& t) { return t.key == key; }))
            continue;
        if (key == u"author") {
            if (author.isEmpty())
                author = value;
            continue;
        }
        hasArtist |= key == u"artist";
        kept.append({key, value});
    }
    // An AIFF names its artist in its AUTH chunk, which ffmpeg calls the author.
    if (!author.isEmpty())
        kept.append({hasArtist ? QStringLiteral("author") : QStringLiteral("artist"), author});
    std::sort(kept.begin(), kept.end(), [](const SourceTag& a, const SourceTag& b) { return a.key < b.key; });

    SourceTags fit;
    qsizetype bytes = 0;
    for (const SourceTag& tag : kept) {
        const qsizetype size = tag.key.size() + tag.value.toUtf8().size();
        if (fit.size() == MAX_TAGS || bytes + size > MAX_TAGS_BYTES)
            break;
        bytes += size;
        fit.append(tag);
    }
    return fit;
}

// UTF-8 when the bytes are that, else Latin-1.
QString infoText(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    const QByteArrayView text = end < 0 ? bytes : bytes.first(end);
    // Stateless: a sequence cut short at the end is an error too, not one held back.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

quint32 le32At(QByteArrayView bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uchar>(bytes[at + i]);
    return value;
}

} // namespace

SourceTags tagsFromProbe(const QByteArray& json)
{
    try {
        const QJsonObject tags = QJsonDocument::fromJson(json)
                                     .object()
                                     .value(QStringLiteral("format"))
                                     .toObject()
                                     .value(QStringLiteral("tags"))
                                     .toObject();
        QList<SourceTag> read;
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it)
            if (it.value().isString())
                read.append({it.key(), it.value().toString()});
        return fitTags(read);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

SourceTags tagsFromInfoList(const WavChunkList& chunks)
{
    try {
        QList<SourceTag> read;
        for (const WavChunk& chunk : chunks) {
            if (chunk.id != "LIST" || !chunk.payload.startsWith("INFO"))
                continue;
            const QByteArrayView list(chunk.payload);
            // Each entry: its id, its size, its text and a pad byte to an even size.
            for (qsizetype at = 4; at + 8 <= list.size();) {
                const QByteArrayView id = list.sliced(at, 4);
                const quint32 size = le32At(list, at + 4);
                const qsizetype available = list.size() - at - 8;
                const QByteArrayView text = list.sliced(at + 8, std::min<qint64>(size, available));
                for (const auto& [infoId, key] : INFO_KEYS)
                    if (id == infoId)
                        read.append({key, infoText(text)});
                if (size > static_cast<quint64>(available))
                    break;
                at += 8 + static_cast<qsizetype>(size) + static_cast<qsizetype>(size % 2);
            }
        }
        return fitTags(read);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int channelsFromProbe(const QByteArray& json)
{
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != u"audio")
            continue;
        const int channels = stream.value(QStringLiteral("channels")).toInt();
        return channels > 0 ? channels : 0;
    }
    return 0;
}

int sampleRateFromProbe(const QByteArray& json)
{
    const QJsonArray streams = QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != u"audio")
            continue;
        // ffprobe writes the rate as a string of digits.
        bool ok = false;
        const int rate = stream.value(QStringLiteral("sample_rate")).toString().toInt(&ok);
        return ok && rate > 0 ? rate : 0;
    }
    return 0;
}

} // namespace velmo
