/*
 * Times OpenBLAS multiplying two random square matrices and turns the median time into a rate; the
 * fixed seed repeats the same input on every call.
 */
#include "blassgemm.h"

#include "segmenttiming.h"

#include <cblas.h>

#include <cstddef>
#include <random>
#include <vector>

namespace velmo {

double blasSgemmGflops(int size, int threads)
{
    const std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    std::vector<float> a(count), b(count), c(count);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    for (std::size_t i = 0; i < count; ++i) {
        a[i] = uniform(random);
        b[i] = uniform(random);
    }
    openblas_set_num_threads(threads);
    const double seconds = medianSeconds(
        [&] {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, size, size, size, 1.0F, a.data(), size, b.data(),
                        size, 0.0F, c.data(), size);
        },
        5);
    // Each of the size³ steps is a multiplication and an addition: size 1000 in 0.02 s gives 100.
    // Starting with 2.0 keeps the product out of int overflow.
    return 2.0 * size * size * size / seconds / 1e9;
}

} // namespace velmo
