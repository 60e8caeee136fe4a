#include "core/output/partialoutputs.h"

#include "core/common/constants.h"
#include "core/model/knownmodels.h"
#include "core/output/outputformat.h"
#include "core/output/placement.h"
#include "core/output/stemcombination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmo {

namespace {

const QString TEMPORARY_PREFIX = QStringLiteral(".");
const QString PART_SUFFIX = QStringLiteral(".part");
const QString TEMPORARY_SUFFIX = STEM_EXTENSION + PART_SUFFIX;

// Every name an engine gives a stem: every known model's stems and, in a one-stem
// run, the complement of each.
QStringList engineStemNames()
{
    QStringList names = everyKnownStem();
    for (const QString& stem : everyKnownStem())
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
    return temporaryOutputName(stemFileName(stem));
}

QString temporaryOutputName(const QString& finalName)
{
    return TEMPORARY_PREFIX + finalName + PART_SUFFIX;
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
    if (knownModelNames().contains(parent.fileName()))
        QDir().rmdir(parent.filePath());
}

void removeEngineStemsBut(const QString& engineSongDir, const QStringList& keep)
{
    const QDir songDir(engineSongDir);
    for (const QString& stem : engineStemNames())
        if (!keep.contains(stem))
            removeFileIfThere(songDir.filePath(stemFileName(stem)));
}

void removePartialMix(const QString& finalDir)
{
    if (!finalDir.isEmpty())
        removeFileIfThere(QDir(finalDir).filePath(MIX_OUTPUT_NAME));
}

void removePartialConversion(const QString& finalDir)
{
    if (finalDir.isEmpty())
        return;
    const QDir dir(finalDir);
    QStringList extensions;
    for (const OutputFormat& format : outputFormats())
        if (!extensions.contains(format.extension))
            extensions << format.extension;
    // Every name a song's file can have: each stem's and the complement's, "other" or "rest".
    for (const QString& extension : extensions) {
        QStringList names = finalStemFiles(everyKnownStem(), extension, everyKnownStem());
        names << complementName({QStringLiteral("other")}, extension);
        for (const QString& name : names)
            removeFileIfThere(dir.filePath(temporaryOutputName(name)));
    }
    QDir().rmdir(finalDir);
    const QFileInfo parent(QFileInfo(finalDir).path());
    if (parent.fileName() == FINAL_PARENT_NAME)
        QDir().rmdir(parent.filePath());
}

} // namespace velmo
