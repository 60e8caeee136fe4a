#pragma once

#include <QtGlobal>

#include <optional>

class QIODevice;

namespace velmo {

// Where a WAV file keeps its samples when they are 32-bit floats (WAVE_FORMAT_IEEE_FLOAT,
// or WAVE_FORMAT_EXTENSIBLE with the float sub-format), as every engine writes its stems.
struct FloatWavData {
    qint64 offset = 0; // of the first sample
    qint64 bytes = 0;  // whole samples only, as far as the file holds them
};

// Walks the top-level chunks of an open device for its "fmt " and "data". None when it
// is not RIFF/WAVE, holds no such format before its data, or has no data chunk.
std::optional<FloatWavData> floatWavData(QIODevice& device);

} // namespace velmo
