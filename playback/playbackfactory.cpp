/*
 * Makes players that share one PeakCache, which the returned lambda keeps alive through its
 * captured pointer.
 */
#include "playback/playbackfactory.h"

#include "playback/peakcache.h"
#include "playback/songplayback.h"

namespace velmo {

StemPlayerFactory songPlaybackFactory()
{
    auto cache = std::make_shared<PeakCache>();
    return [cache](const FinishedSong& song) -> std::unique_ptr<StemPlayer> {
        return std::make_unique<SongPlayback>(song, cache);
    };
}

} // namespace velmo
