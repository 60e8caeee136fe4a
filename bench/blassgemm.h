#pragma once

namespace velmo {

// The machine's own sgemm GFLOP/s: OpenBLAS's, the BLAS that Debian's torch computes
// with, on one product of two `size` x `size` f32 matrices on `threads` threads; the
// median of a few runs after a warm-up. A well-tuned BLAS is the fair yardstick of
// what the processor's arithmetic gives a network; OpenVINO's own MatMul on runtime
// inputs reaches noticeably less on some machines.
double blasSgemmGflops(int size, int threads);

} // namespace velmo
