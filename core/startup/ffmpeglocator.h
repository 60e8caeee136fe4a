#pragma once

#include "core/startup/runconfig.h"

#include <QString>

namespace velmo {

// The path (or bare name) by which ffmpeg is started; evaluated afresh on every call.
QString _find_ffmpeg(const RunConfig& config);
// The ffprobe that goes with `ffmpeg` (a result of _find_ffmpeg): the one beside it,
// else the one on the search path, else the bare name.
QString ffprobeBeside(const QString& ffmpeg);

} // namespace velmo
