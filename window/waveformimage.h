#pragma once

#include "core/player/lanepeaks.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace velmo {

// A lane's waveform as a picture: one vertical stroke a column from the lowest
// to the highest sample of the peaks under it, around the middle line, in
// `colour` on a transparent ground. Beyond the exact peaks that are in, the
// columns show the sketch when there is one, and stay empty while there is not,
// so that a waveform being computed grows from the left. The view only paints
// this picture; it is made again when more peaks are in or the size changes.
QImage drawWaveform(const LanePeaks& peaks, QSize size, qreal devicePixelRatio, const QColor& colour);

} // namespace velmo
