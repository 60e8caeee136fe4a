#include "core/output/placement.h"

#include "core/common/constants.h"
#include "core/model/knownmodels.h"
#include "core/output/fileops.h"
#include "core/output/partialoutputs.h"
#include "core/output/wavmetadata.h"

#include <QDir>
#include <QFileInfo>

namespace fs = std::filesystem;

namespace velmo {

namespace {

// The name without its folder and without its last extension, as the engine
// names its folder.
QString songName(const QString& filepath)
{
    return QFileInfo(filepath).completeBaseName();
}

bool endsInWav(const fs::path& name)
{
    return fromFsPath(name).toLower().endsWith(QStringLiteral(".wav"));
}

// Removes an empty folder. False when it is not an empty folder or the removal
// failed, which ends the clean-up.
bool removeIfEmptyFolder(const fs::path& dir)
{
    std::error_code error;
    if (!fs::is_directory(dir, error) || !fs::is_empty(dir, error) || error)
        return false;
    return fs::remove(dir, error) && !error;
}

} // namespace

void removeEmptyEngineFolders(const QString& demucs_dir)
{
    const fs::path demucsDir = toFsPath(demucs_dir);
    if (!removeIfEmptyFolder(demucsDir))
        return;
    // Only the engine's own parent, never a folder of the user's that merely
    // holds the engine folder.
    const fs::path parent = demucsDir.parent_path();
    if (knownModelNames().contains(fromFsPath(parent.filename())))
        removeIfEmptyFolder(parent);
}

QString outputBase(const QString& filepath, const QString& output_dir)
{
    return output_dir.isEmpty() ? QFileInfo(filepath).path() : output_dir;
}

QString _get_demucs_dir(const QString& filepath, const QString& output_dir, const QString& model)
{
    const QString folder = model.isEmpty() ? defaultModel().name : model;
    return QDir(outputBase(filepath, output_dir)).filePath(folder + QLatin1Char('/') + songName(filepath));
}

QString finalFolder(const QString& filepath, const QString& output_dir)
{
    return QDir(outputBase(filepath, output_dir)).filePath(FINAL_PARENT_NAME + QLatin1Char('/') + songName(filepath));
}

QString _move_to_final(const QString& demucs_dir, const QString& filepath, const QString& output_dir)
{
    const QString finalDir = finalFolder(filepath, output_dir);
    placeEngineOutput(demucs_dir, filepath, finalDir);
    return finalDir;
}

void placeEngineOutput(const QString& demucs_dir, const QString& filepath, const QString& finalDir)
{
    const fs::path finalPath = toFsPath(finalDir);
    const fs::path enginePath = toFsPath(demucs_dir);

    makeDirs(finalPath);

    // Read once, before anything moves. A chunk too short for its id would make
    // readers refuse every stem it was appended to: only well-formed ones travel.
    std::optional<WavChunkList> chunks = _extract_wav_metadata(filepath);
    if (chunks)
        chunks = wellFormedChunks(*chunks);

    for (const fs::path& name : listEntries(enginePath)) {
        // A stem still being written, or one an interrupted separation left, is no result.
        if (isTemporaryStemName(fromFsPath(name)))
            continue;
        const fs::path destination = finalPath / name;
        if (pathExists(destination))
            removeFile(destination);
        moveEntry(enginePath / name, destination);
        if (chunks && endsInWav(name))
            _inject_wav_metadata(fromFsPath(destination), *chunks);
    }

    removeEmptyEngineFolders(demucs_dir);
}

} // namespace velmo
