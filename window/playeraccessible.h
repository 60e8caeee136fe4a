#pragma once

namespace velmo {

// What assistive technology reads of the player's own controls: the lanes as
// pictures named by their stem, described by their state (QAccessible takes
// name and description from the widget), and the position bar as a slider whose
// value is the playhead in seconds, with its text ("1:23 of 4:56") computed when
// it is asked for. Installed once, before the first player shows.
void installPlayerAccessibility();

} // namespace velmo
