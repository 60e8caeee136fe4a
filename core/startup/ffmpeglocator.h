#pragma once

#include "core/startup/runconfig.h"

#include <QString>

namespace velmo {

// The path (or bare name) by which ffmpeg is started; evaluated afresh on every call.
QString _find_ffmpeg(const RunConfig& config);

} // namespace velmo
