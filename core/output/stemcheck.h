#pragma once

#include <QString>

namespace velmo {

// Refuses a song whose engine wrote a float stem holding a sample that is not a finite
// number (a NaN or an infinity is silence or noise to every player, and the mix of the
// rest stems would spread it): throws InvalidSamples naming the stem. Looks at every
// finished ".wav" in the engine's song folder, whichever engine wrote it; stems in
// another sample format cannot hold such a sample. Throws Failure when a stem cannot be
// read. Touches nothing.
void refuseInvalidStems(const QString& engineSongDir);

} // namespace velmo
