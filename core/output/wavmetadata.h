#pragma once

// Carrying a source WAV's descriptive chunks over to the engine's outputs.
// Best effort: neither operation reports or throws anything, and a file that
// cannot be handled stays exactly as it was.

#include "core/output/riffchunks.h"

#include <QString>

#include <optional>

namespace velmo {

// Whether a source counts as a WAV, whose chunks travel: its name ends in ".wav",
// in any letter case.
bool isWavSourceName(const QString& filepath);

// The preserved chunks of a source whose name ends in ".wav" (any case); none
// for any other name, an unreadable file, a file that is not RIFF/WAVE, or a
// file without preserved chunks. The source is only read.
std::optional<WavChunkList> _extract_wav_metadata(const QString& filepath);

// Appends the chunks after the last byte of an output RIFF/WAVE file and sets
// its RIFF size to the new length minus 8. Leaves the file unchanged when it is
// not RIFF/WAVE or the new length would not fit the 32-bit size field.
void _inject_wav_metadata(const QString& filepath, const WavChunkList& chunks);

} // namespace velmo
