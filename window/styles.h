#pragma once

#include "core/presentation/treemetrics.h"

#include <QString>

namespace velmo {

// Style sheets of the window's widgets. Each rule is scoped to one kind of
// widget (and, for frames, to a property) so that it never reaches the
// children of the widget it is set on. The keyboard focus is no part of a
// button's look: FocusRing draws it around whichever control has it.

// A frame with its own fill and rounded corners; the frame must carry the
// property "velmoPanel" set to true.
QString panelStyle(const QString& fill, int radius);
// A plain container that shows its own fill.
QString fillStyle(const QString& fill);
// A label of the given colour and pixel size.
QString labelStyle(const QString& colour, int pixelSize, bool bold);
// The secondary buttons: fill TEXT_DIM, TEXT under the pointer, text BG.
QString lightButtonStyle();
// Stem and quality buttons. The look follows the button's "selected" property;
// "hot" marks an unselected button that the pointer has entered.
QString toggleButtonStyle();
QString startButtonStyle();
QString cancelButtonStyle();
QString updateButtonStyle();
QString entryStyle();
// The output format's and rate's choices: an entry's box with a light arrow.
QString choiceStyle();
QString progressBarStyle();
QString treeStyle(const TreeUnits& units);
// The player, in one sheet on the dialog rather than one on each of its controls
// (a sheet of its own makes a widget's style anew, and the player shows a row of
// controls a lane): its labels, "Open folder" as a light button, Play as Start,
// and the lanes' Solo and Mute as the stem buttons.
QString playerStyle();
QString treeScrollbarStyle(const TreeUnits& units);

} // namespace velmo
