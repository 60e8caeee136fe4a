#include "core/output/stemcombination.h"

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/common/oserror.h"
#include "core/output/fileops.h"
#include "core/output/mixcommand.h"
#include "core/output/partialoutputs.h"
#include "core/process/childprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmo {

namespace {

QString stemFile(const QString& final_dir, const QString& stem)
{
    return QDir(final_dir).filePath(stemFileName(stem));
}

// The program that would be started, or empty when there is none, which is
// the one start failure that ends the mix silently.
QString locate(const QString& program)
{
    if (program.contains(QLatin1Char('/')) || program.contains(QDir::separator()))
        return QFileInfo::exists(program) ? program : QString();
    return QStandardPaths::findExecutable(program);
}

// Runs ffmpeg to its end. False when there is no ffmpeg, when it exits with a
// code other than 0 or a signal ends it. The mixer is a ChildProcess, so it
// dies with the thread that runs the mix (the batch worker) and so with Velmo,
// however Velmo ends; Cancel does not reach it. Blocks the calling thread.
bool runMixer(const QString& program, const QStringList& arguments)
{
    const QString executable = locate(program);
    if (executable.isEmpty())
        return false;
    const QFileInfo info(executable);
    if (info.isDir() || !info.isExecutable())
        throw Failure(QStringLiteral("PermissionError"), errnoMessage(EACCES, executable));

    std::shared_ptr<ChildProcess> mixer;
    try {
        mixer = ChildProcess::start(executable, arguments, {}, ChildProcess::Input::None);
    } catch (const Failure&) {
        // Gone since it was found: as if it had never been there.
        if (locate(program).isEmpty())
            return false;
        throw;
    }
    // Its output is of no use to us and must not reach a console: read to its
    // end (so that a full pipe never stalls it) and dropped. Its standard input is
    // empty, so it cannot wait for a key.
    while (!mixer->read().isEmpty()) {
    }
    mixer->waitForExit();
    return mixer->reap() == 0;
}

} // namespace

QStringList restStems(const QStringList& selected_stems, const QStringList& modelStems)
{
    QStringList rest;
    for (const QString& stem : modelStems)
        if (!selected_stems.contains(stem))
            rest << stem;
    return rest;
}

QString stemFileName(const QString& stem, const QString& extension)
{
    return stem + extension;
}

QString engineComplementStem(const QString& stem)
{
    return QStringLiteral("no_") + stem;
}

QString complementName(const QStringList& selected_stems, const QString& extension)
{
    return stemFileName(
        selected_stems.contains(QStringLiteral("other")) ? QStringLiteral("rest") : QStringLiteral("other"), extension);
}

QStringList finalStemFiles(const QStringList& selected_stems, const QString& extension, const QStringList& modelStems)
{
    QStringList names;
    for (const QString& stem : modelStems)
        if (selected_stems.contains(stem))
            names << stemFileName(stem, extension);
    if (!names.isEmpty() && !restStems(selected_stems, modelStems).isEmpty())
        names << complementName(selected_stems, extension);
    return names;
}

void _rename_two_stems(const QString& final_dir, const QString& stem)
{
    const QString complement = QDir(final_dir).filePath(stemFileName(engineComplementStem(stem)));
    const QString target = QDir(final_dir).filePath(complementName({stem}));
    if (!pathExists(toFsPath(complement)))
        return;
    if (pathExists(toFsPath(target)))
        removeFile(toFsPath(target));
    renamePath(toFsPath(complement), toFsPath(target));
}

void _merge_rest(const QString& final_dir, const QStringList& selected_stems,
                 const std::function<QString()>& find_ffmpeg, const QStringList& modelStems)
{
    QStringList restFiles;
    for (const QString& stem : restStems(selected_stems, modelStems))
        restFiles << stemFile(final_dir, stem);
    if (restFiles.isEmpty())
        return;
    for (const QString& file : restFiles) {
        if (!pathExists(toFsPath(file)))
            return;
    }

    const QString merged = QDir(final_dir).filePath(MIX_OUTPUT_NAME);
    if (!runMixer(find_ffmpeg(), mixArguments(restFiles, merged))) {
        // The rest stems stay as they are; what a failed ffmpeg wrote is no result.
        removePartialMix(final_dir);
        return;
    }
    // The rest stems are only given up for a mix that is really there.
    if (!QFileInfo(merged).isFile())
        return;

    try {
        for (const QString& file : restFiles)
            removeFile(toFsPath(file));
        const QString target = QDir(final_dir).filePath(complementName(selected_stems));
        if (pathExists(toFsPath(target)))
            removeFile(toFsPath(target));
        renamePath(toFsPath(merged), toFsPath(target));
    } catch (const Failure& failure) {
        // Something gone missing meanwhile ends the step where it is, like a
        // missing ffmpeg; every other failure is the file's.
        if (failure.kind() != QStringLiteral("FileNotFoundError"))
            throw;
    }
}

} // namespace velmo
