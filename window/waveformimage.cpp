/*
 * Renders peaks into an image of device pixels, column by column: each column takes its share of
 * the peaks, scales their low and high around the middle, and is written straight into the scan
 * lines.
 */
#include "window/waveformimage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmo {

QImage drawWaveform(const LanePeaks& peaks, QSize size, qreal devicePixelRatio, const QColor& colour)
{
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    if (pixels.isEmpty() || peaks.size() == 0)
        return image;
    const int width = pixels.width();
    const double half = pixels.height() / 2.0;
    const qsizetype count = peaks.size();
    const QRgb rgb = colour.rgba();
    for (int x = 0; x < width; ++x) {
        // With 10 peaks on 4 columns, column 1 takes peaks 2 to 4. With fewer peaks than columns
        // the minimum of one makes neighbouring columns repeat a peak.
        const qsizetype from = count * x / width;
        const qsizetype to = std::max(from + 1, count * (x + 1) / width);
        if (!peaks.covers(to))
            break;
        const LanePeaks::Span span = peaks.span(from, to);
        // At least one pixel: a quiet stretch still shows as a line.
        const int top = int(std::floor(half - std::clamp(span.high, -1.0f, 1.0f) * half));
        const int bottom = int(std::ceil(half - std::clamp(span.low, -1.0f, 1.0f) * half));
        // At height 20, silence gives top and bottom 10, so row 9 alone is filled.
        const int y0 = std::clamp(std::min(top, bottom - 1), 0, pixels.height() - 1);
        const int y1 = std::clamp(std::max(bottom, y0 + 1), 1, pixels.height());
        for (int y = y0; y < y1; ++y)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = rgb;
    }
    return image;
}

} // namespace velmo
