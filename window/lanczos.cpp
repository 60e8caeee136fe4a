#include "window/lanczos.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace velmo {

namespace {

constexpr double kLobes = 3.0;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x)
{
    return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0;
}

// The source taps and normalised weights of each output position along one axis.
struct Taps {
    int first = 0;
    std::vector<double> weights;
};

std::vector<Taps> tapsFor(int sourceSize, int targetSize)
{
    const double scale = static_cast<double>(sourceSize) / targetSize;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    std::vector<Taps> all(static_cast<std::size_t>(targetSize));
    for (int out = 0; out < targetSize; ++out) {
        const double centre = (out + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int last = std::min(sourceSize, static_cast<int>(std::ceil(centre + support)));
        Taps& taps = all[static_cast<std::size_t>(out)];
        taps.first = first;
        double sum = 0.0;
        for (int in = first; in < last; ++in) {
            const double weight = lanczos((in + 0.5 - centre) / stretch);
            taps.weights.push_back(weight);
            sum += weight;
        }
        if (sum != 0.0) {
            for (double& weight : taps.weights)
                weight /= sum;
        }
    }
    return all;
}

using Pixel = std::array<double, 4>; // premultiplied red, green, blue, alpha in 0..255

} // namespace

QImage lanczosResize(const QImage& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage in = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int inWidth = in.width();
    const int inHeight = in.height();

    // Horizontal pass into a floating-point buffer, then the vertical pass, so
    // that the overshoot of the first pass is not clipped before the second.
    const std::vector<Taps> across = tapsFor(inWidth, width);
    std::vector<Pixel> wide(static_cast<std::size_t>(width) * static_cast<std::size_t>(inHeight));
    for (int y = 0; y < inHeight; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const Taps& taps = across[static_cast<std::size_t>(x)];
            Pixel sum{};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const QRgb p = row[taps.first + static_cast<int>(k)];
                const double w = taps.weights[k];
                sum[0] += w * qRed(p);
                sum[1] += w * qGreen(p);
                sum[2] += w * qBlue(p);
                sum[3] += w * qAlpha(p);
            }
            wide[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = sum;
        }
    }

    const std::vector<Taps> down = tapsFor(inHeight, height);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    const auto clampByte = [](double v, double ceiling) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0, ceiling)));
    };
    for (int y = 0; y < height; ++y) {
        const Taps& taps = down[static_cast<std::size_t>(y)];
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            Pixel sum{};
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const Pixel& p =
                    wide[static_cast<std::size_t>(taps.first + static_cast<int>(k)) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
                const double w = taps.weights[k];
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += w * p[c];
            }
            // A premultiplied colour never exceeds its alpha.
            const int alpha = clampByte(sum[3], 255.0);
            row[x] = qRgba(clampByte(sum[0], alpha), clampByte(sum[1], alpha), clampByte(sum[2], alpha), alpha);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32);
}

} // namespace velmo
