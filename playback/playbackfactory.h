#pragma once

#include "core/player/stemplayer.h"

namespace velmo {

// Opens finished songs in SongPlayback, all of them sharing one peak cache for
// as long as the factory (or a copy of it) lives.
StemPlayerFactory songPlaybackFactory();

} // namespace velmo
