#pragma once

#include <string>

namespace velmo {

// The processor's model name and those of its instruction-set features that decide
// how fast OpenVINO's CPU plugin computes in f32 and bf16 (avx2, avx512f, avx512_bf16,
// amx_bf16, ...), as /proc/cpuinfo names them; "unknown" where it cannot be read.
std::string cpuDescription();

} // namespace velmo
