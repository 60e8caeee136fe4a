#include "core/output/sourcetags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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
// The fields ffmpeg reads from a WAV's broadcast extension ("bext"), which only a
// WAV can hold: its stems get the chunk itself.
const QStringList BEXT_KEYS = {
    QStringLiteral("description"),
    QStringLiteral("originator"),
    QStringLiteral("originator_reference"),
    QStringLiteral("origination_date"),
    QStringLiteral("origination_time"),
    QStringLiteral("time_reference"),
    QStringLiteral("umid"),
    QStringLiteral("coding_history"),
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

bool isDropped(const QString& key, bool wavSource)
{
    if (DROPPED_KEYS.contains(key) || (wavSource && BEXT_KEYS.contains(key)))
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

} // namespace

SourceTags tagsFromProbe(const QByteArray& json, bool wavSource)
{
    try {
        const QJsonObject tags = QJsonDocument::fromJson(json)
                                     .object()
                                     .value(QStringLiteral("format"))
                                     .toObject()
                                     .value(QStringLiteral("tags"))
                                     .toObject();
        QList<SourceTag> kept;
        bool hasArtist = false;
        QString author;
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
            const QString key = it.key().toLower();
            if (!it.value().isString() || !isKeyText(key) || isDropped(key, wavSource))
                continue;
            const QString value = cleanValue(it.value().toString());
            if (value.trimmed().isEmpty() || value.toUtf8().size() > MAX_TAG_VALUE_BYTES)
                continue;
            // Two keys that differ in letter case only: the first stands.
            if (std::any_of(kept.cbegin(), kept.cend(), [&key](const SourceTag& t) { return t.key == key; }))
                continue;
            if (key == u"author") {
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

        SourceTags result;
        qsizetype bytes = 0;
        for (const SourceTag& tag : kept) {
            const qsizetype size = tag.key.size() + tag.value.toUtf8().size();
            if (result.size() == MAX_TAGS || bytes + size > MAX_TAGS_BYTES)
                break;
            bytes += size;
            result.append(tag);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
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
