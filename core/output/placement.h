#pragma once

#include <QString>

namespace velmo {

// The folder under the output base that holds every song's final folder.
inline const QString FINAL_PARENT_NAME = QStringLiteral("velmo");

// The output base: the trimmed output-folder text, else the source file's folder.
QString outputBase(const QString& filepath, const QString& output_dir);

// <output base>/<model>/<song name>, where the output base is output_dir or, when
// that is empty, the source file's folder: htdemucs_ft's engine folder unless another
// model is named. Touches no file.
QString _get_demucs_dir(const QString& filepath, const QString& output_dir, const QString& model = {});

// <output base>/velmo/<song name>, the song's final folder. Touches no file.
QString finalFolder(const QString& filepath, const QString& output_dir);

// Moves every entry of the engine folder but a temporary stem (isTemporaryStemName),
// in listing order, into
// <output base>/velmo/<song name> (replacing files of the same names), appends
// a WAV source's metadata chunks to every moved ".wav", then removes the engine
// folder and its "htdemucs_ft" parent when they are left empty. Returns the
// final folder. Throws Failure when the final folder cannot be made, the engine
// folder cannot be listed, or a destination cannot be cleared or an entry
// moved; entries moved by then stay moved. Clean-up failures are ignored.
QString _move_to_final(const QString& demucs_dir, const QString& filepath, const QString& output_dir);
// The same into a final folder worked out before (SongOutput::finalFolder).
void placeEngineOutput(const QString& demucs_dir, const QString& filepath, const QString& final_dir);

// Removes the engine folder when it is empty, then its parent named after a known
// model ("htdemucs_ft", ...) when that is empty too; failures are ignored and end
// the clean-up.
void removeEmptyEngineFolders(const QString& demucs_dir);

} // namespace velmo
