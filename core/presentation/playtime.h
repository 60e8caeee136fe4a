#pragma once

#include <QString>
#include <QtGlobal>

namespace velmo {

// A time in a song as the player shows and reads it: "0:07", "4:56",
// "1:02:03" from an hour on; whole seconds, cut toward zero.
QString playTimeText(qint64 frames, int sampleRate);
// The playhead against the song's length: "1:23 of 4:56".
QString playPositionText(qint64 position, qint64 length, int sampleRate);

} // namespace velmo
