#pragma once

// What the finalisation asks ffprobe and ffmpeg about a source: its sample rate,
// its tags and its exact length. Each runs a child to its end on the calling
// thread (the batch worker).

#include "core/output/sourcetags.h"

#include <QString>

#include <stop_token>

namespace velmo {

// The sample rate of the source's first audio stream. Throws Failure when ffprobe
// cannot read the source or it holds no audio stream with a rate.
int probeSampleRate(const QString& ffprobe, const QString& source);
// The channels of the source's first audio stream, as the same probe tells them.
int probeChannels(const QString& ffprobe, const QString& source);

// The source's tags as FLAC's and MP3's files carry them: a WAV's INFO list
// (tagsFromInfoList), any other source's tags as ffprobe reads them (tagsFromProbe);
// none when they cannot be read, or ffprobe's run to more than MAX_PROBE_BYTES.
// Never throws.
SourceTags probeSourceTags(const QString& ffprobe, const QString& source);
inline constexpr qsizetype MAX_PROBE_BYTES = 16 * 1024 * 1024;

// The frames ffmpeg decodes from the source's first audio stream: the length that
// files at the source's own rate must have to line up with it sample for sample.
// Throws Failure when ffmpeg cannot decode it, CancelledByUser on `stop`.
qint64 countSourceFrames(const QString& ffmpeg, const QString& source, std::stop_token stop);

} // namespace velmo
