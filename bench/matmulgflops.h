#pragma once

#include <openvino/runtime/core.hpp>

namespace velmo {

// The machine's sgemm GFLOP/s as OpenVINO's CPU plugin reaches it: one f32 MatMul of
// two `size` x `size` inputs (neither a constant, so no weights are packed ahead),
// compiled as the engine compiles its networks, on `threads` threads; the median of a
// few runs after a warm-up.
double matmulGflops(ov::Core& core, int size, int threads);

} // namespace velmo
