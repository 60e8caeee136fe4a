#include "core/presentation/progressvalue.h"

#include <cmath>

namespace velmo {

int progressSteps(double fraction)
{
    if (!(fraction > 0.0))
        return 0;
    if (fraction >= 1.0)
        return PROGRESS_STEPS;
    return static_cast<int>(std::trunc(fraction * PROGRESS_STEPS));
}

} // namespace velmo
