#pragma once

class QImage;

namespace velmo {

// Resamples `source` to exactly width x height with a separable Lanczos-3
// filter (the aspect ratio is not kept). When shrinking, the kernel widens by
// the reduction so that every source pixel contributes. Colours are filtered
// premultiplied by alpha, so transparent pixels lend no colour to their
// neighbours. Returns a null image for a null source or an empty size.
QImage lanczosResize(const QImage& source, int width, int height);

} // namespace velmo
