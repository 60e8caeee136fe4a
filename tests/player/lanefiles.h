#pragma once

// Songs for the player's tests: lanes of known samples written in each format
// Velmo writes, by ffmpeg as the engines' stems are, and read back with
// libsndfile as the reference of what a file holds.

#include "core/player/finishedsong.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmo::test {

// How a lane's file is written: the extension, ffmpeg's codec arguments.
struct LaneFormat {
    QString name;
    QString extension;
    QStringList codec;
};
// WAV 16, 24 and 32-bit float, FLAC 16 and 24, MP3 320 and V0 (the highest VBR).
const std::vector<LaneFormat>& laneFormats();
LaneFormat laneFormat(const QString& name);

// Stereo frames, interleaved.
using Stereo = std::vector<float>;

// `frames` frames of seeded noise at `level`, zero where `silent` says so.
Stereo noiseLane(qint64 frames, unsigned seed, float level, const std::function<bool(qint64)>& silent = {});
// Writes `samples` (interleaved, of `channels`) at `rate` in `format` through
// ffmpeg; false when ffmpeg failed.
bool writeLane(const QString& path, const Stereo& samples, int rate, const LaneFormat& format, int channels = 2);
// Every frame of `path` as stereo floats, through libsndfile; empty when unreadable.
Stereo readLane(const QString& path, int* rate = nullptr);
// A song of these lanes in `folder` ("vocals.wav", ...), as a batch leaves it.
FinishedSong writeSong(const QString& folder, const QStringList& names, const std::vector<Stereo>& lanes, int rate,
                       const LaneFormat& format);

} // namespace velmo::test
