#include "soakleftovers.h"

#include "core/common/constants.h"
#include "core/model/knownmodels.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace velmo::bench {

namespace {

constexpr auto FINAL_FOLDER = "velmo";

QStringList entriesBelow(const QString& base, const QString& folder)
{
    QStringList found;
    QDirIterator it(QDir(base).filePath(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        found << QStringLiteral("%1 (%2)").arg(QDir(base).relativeFilePath(info.filePath()),
                                               info.isDir() ? QStringLiteral("folder")
                                                            : QStringLiteral("%1 bytes").arg(info.size()));
    }
    return found;
}

} // namespace

qint64 wholeWavFrames(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE" || u32(4) + 8 != bytes.size())
        return -1;
    qint64 frameBytes = 0;
    qint64 dataBytes = -1;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = u32(at + 4);
        if (at + 8 + size > bytes.size())
            return -1;
        if (id == "fmt " && size >= 16)
            frameBytes = qint64{u16(at + 8 + 2)} * (u16(at + 8 + 14) / 8);
        else if (id == "data")
            dataBytes = size;
        at += 8 + size + (size & 1);
    }
    if (at != bytes.size() || frameBytes <= 0 || dataBytes < 0 || dataBytes % frameBytes != 0)
        return -1;
    return dataBytes / frameBytes;
}

OutputsLeft outputsLeft(const QString& base, const QString& song, const QStringList& expected, qint64 frames)
{
    OutputsLeft left;
    const QDir baseDir(base);
    for (const QString& name :
         baseDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != defaultModel().name && name != QLatin1String(FINAL_FOLDER))
            left.leftovers << name;
    }
    left.leftovers << entriesBelow(base, defaultModel().name);

    const QDir finals(baseDir.filePath(QString::fromLatin1(FINAL_FOLDER)));
    for (const QString& name :
         finals.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != song)
            left.leftovers << QStringLiteral("%1/%2").arg(QString::fromLatin1(FINAL_FOLDER), name);
    }
    const QString songDir = finals.filePath(song);
    QStringList present =
        QDir(songDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (present.isEmpty()) {
        if (QFileInfo(songDir).isDir())
            left.leftovers << QStringLiteral("%1/%2 (empty folder)").arg(QString::fromLatin1(FINAL_FOLDER), song);
        return left;
    }
    present.sort();
    QStringList wanted = expected;
    wanted.sort();
    QStringList notWhole;
    for (const QString& name : present) {
        const qint64 found = wholeWavFrames(QDir(songDir).filePath(name));
        if (found != frames)
            notWhole << QStringLiteral("%1 (%2)").arg(name, found < 0 ? QStringLiteral("not a whole WAV")
                                                                      : QStringLiteral("%1 frames").arg(found));
    }
    left.complete = present == wanted && notWhole.isEmpty();
    if (!left.complete) {
        left.leftovers << entriesBelow(base, QString::fromLatin1(FINAL_FOLDER));
        for (const QString& why : notWhole)
            left.leftovers << QStringLiteral("%1/%2/%3").arg(QString::fromLatin1(FINAL_FOLDER), song, why);
    }
    return left;
}

} // namespace velmo::bench
