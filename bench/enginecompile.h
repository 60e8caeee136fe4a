#pragma once

#include <openvino/runtime/compiled_model.hpp>
#include <openvino/runtime/infer_request.hpp>

namespace velmo {

// The configuration OpenVinoNetwork compiles an f32 network with (one stream, one
// request, f32 even where the CPU has bf16), for the benchmarks that need OpenVINO's
// own compiled model, which OpenVinoNetwork keeps to itself: its performance counters,
// its runtime graph, or a model of the benchmark's own.
ov::AnyMap engineF32Config(int threads);

// Fills every input of `request` with random floats (the same every time).
void fillRandomInputs(ov::InferRequest& request, const ov::CompiledModel& compiled);

} // namespace velmo
