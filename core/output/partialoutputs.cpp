#include "core/output/partialoutputs.h"

#include "core/common/constants.h"
#include "core/output/stemcombination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmo {

namespace {

const QString TEMPORARY_PREFIX = QStringLiteral(".");
const QString TEMPORARY_SUFFIX = STEM_EXTENSION + QStringLiteral(".part");

// Every name an engine gives a stem: the four stems and, in a one-stem run, the
// complement of each.
QStringList engineStemNames()
{
    QStringList names = STEMS;
    for (const QString& stem : STEMS)
        names << engineComplementStem(stem);
    return names;
}

void removeFileIfThere(const QString& path)
{
    // A folder of that name is not ours to remove: QFile::remove refuses it.
    if (QFileInfo(path).isFile() || QFileInfo(path).isSymLink())
        QFile::remove(path);
}

} // namespace

QString temporaryStemName(const QString& stem)
{
    return TEMPORARY_PREFIX + stem + TEMPORARY_SUFFIX;
}

bool isTemporaryStemName(const QString& name)
{
    return name.startsWith(TEMPORARY_PREFIX) && name.endsWith(TEMPORARY_SUFFIX);
}

void removePartialEngineOutput(const QString& engineSongDir, bool engineStems)
{
    if (engineSongDir.isEmpty())
        return;
    const QDir songDir(engineSongDir);
    for (const QString& stem : engineStemNames()) {
        removeFileIfThere(songDir.filePath(temporaryStemName(stem)));
        if (engineStems)
            removeFileIfThere(songDir.filePath(stemFileName(stem)));
    }
    // rmdir takes only an empty folder; the engine's parent only by its own name.
    QDir().rmdir(engineSongDir);
    const QFileInfo parent(QFileInfo(engineSongDir).path());
    if (parent.fileName() == MODEL_NAME)
        QDir().rmdir(parent.filePath());
}

void removePartialMix(const QString& finalDir)
{
    if (!finalDir.isEmpty())
        removeFileIfThere(QDir(finalDir).filePath(MIX_OUTPUT_NAME));
}

} // namespace velmo
