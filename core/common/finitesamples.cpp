#include "core/common/finitesamples.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmo {

bool allFinite(const float* samples, std::size_t count)
{
    // All exponent bits set is an infinity or a NaN. The test stays branch-free within a
    // block, so it vectorises; the blocks let a bad segment end the scan early.
    constexpr std::uint32_t kExponent = 0x7f800000U;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t end = std::min(count, start + kBlock);
        std::uint32_t bad = 0;
        for (std::size_t i = start; i < end; ++i) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, samples + i, sizeof bits);
            bad |= static_cast<std::uint32_t>((bits & kExponent) == kExponent);
        }
        if (bad != 0)
            return false;
    }
    return true;
}

} // namespace velmo
