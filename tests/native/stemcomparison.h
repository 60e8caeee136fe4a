#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace velmo::test {

// The header torchaudio writes for float samples (WAVE_FORMAT_EXTENSIBLE); the
// samples follow it.
constexpr int FLOAT_WAV_HEADER = 58;

// A source made by ffmpeg from its own test signals, two different voices per
// channel, `seconds` long at `sampleRate`, encoded with ffmpeg's output options
// `encoding` into `path` (the format from its extension).
bool makeTwoVoiceSource(const QString& path, double seconds, int sampleRate, const QStringList& encoding = {});

// The samples of a float WAV file as torchaudio writes it; empty when it cannot be read.
std::vector<float> floatWavSamples(const QString& path);

// Largest absolute difference between two float WAV files' samples; infinity when
// their headers or lengths differ or a sample is NaN on either side, and `why` then
// says which.
double largestWavDifference(const QString& ours, const QString& theirs, QString* why = nullptr);

} // namespace velmo::test
