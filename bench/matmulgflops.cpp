/*
 * Measures matrix multiplication speed by building a one-operation model in memory, compiling it
 * for the CPU and timing its inference on random inputs.
 */
#include "matmulgflops.h"

#include "enginecompile.h"
#include "segmenttiming.h"

#include <openvino/op/matmul.hpp>
#include <openvino/op/parameter.hpp>

namespace velmo {

double matmulGflops(ov::Core& core, int size, int threads)
{
    const ov::Shape shape{static_cast<std::size_t>(size), static_cast<std::size_t>(size)};
    auto a = std::make_shared<ov::op::v0::Parameter>(ov::element::f32, shape);
    auto b = std::make_shared<ov::op::v0::Parameter>(ov::element::f32, shape);
    auto product = std::make_shared<ov::op::v0::MatMul>(a, b);
    auto model = std::make_shared<ov::Model>(ov::OutputVector{product}, ov::ParameterVector{a, b});
    ov::CompiledModel compiled = core.compile_model(model, "CPU", engineF32Config(threads));
    ov::InferRequest request = compiled.create_infer_request();
    fillRandomInputs(request, compiled);
    const double seconds = medianSeconds([&] { request.infer(); }, 5);
    // Each of the size * size results takes about size multiplications and size additions. Size
    // 1000 in 0.01 s gives 200. Starting with 2.0 keeps the product in double, where int would
    // overflow.
    return 2.0 * size * size * size / seconds / 1e9;
}

} // namespace velmo
