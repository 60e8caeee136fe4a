/*
 * Holds what the benchmarks share for running OpenVINO models of their own: a compile
 * configuration and reproducible input data.
 */
#include "enginecompile.h"

#include <openvino/runtime/properties.hpp>

#include <algorithm>
#include <random>

namespace velmo {

ov::AnyMap engineF32Config(int threads)
{
    return {
        ov::hint::inference_precision(ov::element::f32),
        ov::hint::performance_mode(ov::hint::PerformanceMode::LATENCY),
        ov::hint::num_requests(1),
        ov::num_streams(1),
        ov::inference_num_threads(threads),
    };
}

void fillRandomInputs(ov::InferRequest& request, const ov::CompiledModel& compiled)
{
    // The fixed seed repeats the data on every call, while one generator across all inputs gives
    // them different values. Inputs must be f32, since data<float>() throws otherwise.
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    for (const auto& input : compiled.inputs()) {
        ov::Tensor tensor = request.get_tensor(input);
        float* data = tensor.data<float>();
        std::generate(data, data + tensor.get_size(), [&] { return normal(random); });
    }
}

} // namespace velmo
