#include "core/presentation/treemetrics.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

int scaled(int base, double factor)
{
    return static_cast<int>(std::trunc(base * factor));
}

} // namespace

TreeMetrics treeMetrics(double dpiFactor)
{
    if (!(dpiFactor > 0.0) || !std::isfinite(dpiFactor))
        dpiFactor = 1.0;
    return {scaled(8, dpiFactor), scaled(9, dpiFactor), scaled(20, dpiFactor), scaled(14, dpiFactor)};
}

TreeUnits treeUnits(const TreeMetrics& metrics, double dpiFactor, double toolkitScale)
{
    if (!(dpiFactor > 0.0) || !std::isfinite(dpiFactor))
        dpiFactor = 1.0;
    if (!(toolkitScale > 0.0) || !std::isfinite(toolkitScale))
        toolkitScale = 1.0;
    // The toolkit's own scale counts only as far as the factor reaches.
    const double applied = std::clamp(toolkitScale, 1.0, std::max(1.0, dpiFactor));
    return {metrics.fontPt / applied, metrics.headingFontPt / applied,
            static_cast<int>(std::lround(metrics.rowHeight / applied)),
            static_cast<int>(std::lround(metrics.scrollbarWidth / applied))};
}

} // namespace velmo
