#include "networkflops.h"

#include <openvino/op/convolution.hpp>
#include <openvino/op/group_conv.hpp>
#include <openvino/op/matmul.hpp>

namespace velmo {

namespace {

// The kernel's size per element of the side it is indexed by: a weight shape without
// its first `leading` dimensions (output channels, or input channels for a transposed
// convolution, and groups before them).
double kernelPerElement(const ov::Shape& weights, std::size_t leading)
{
    double size = 1;
    for (std::size_t i = leading; i < weights.size(); ++i)
        size *= static_cast<double>(weights[i]);
    return size;
}

double multiplyAccumulates(const ov::Node& op)
{
    const auto elements = [](const ov::Shape& shape) { return static_cast<double>(ov::shape_size(shape)); };
    if (const auto* matmul = ov::as_type<const ov::op::v0::MatMul>(&op)) {
        const ov::Shape& a = op.get_input_shape(0);
        const std::size_t inner = a.size() == 1 ? a[0] : a[matmul->get_transpose_a() ? a.size() - 2 : a.size() - 1];
        return elements(op.get_output_shape(0)) * static_cast<double>(inner);
    }
    // A convolution computes each output from the kernel over its input channels; a
    // transposed one spreads each input over the kernel's output channels.
    if (ov::is_type<ov::op::v1::Convolution>(&op))
        return elements(op.get_output_shape(0)) * kernelPerElement(op.get_input_shape(1), 1);
    if (ov::is_type<ov::op::v1::GroupConvolution>(&op))
        return elements(op.get_output_shape(0)) * kernelPerElement(op.get_input_shape(1), 2);
    if (ov::is_type<ov::op::v1::ConvolutionBackpropData>(&op))
        return elements(op.get_input_shape(0)) * kernelPerElement(op.get_input_shape(1), 1);
    if (ov::is_type<ov::op::v1::GroupConvolutionBackpropData>(&op))
        return elements(op.get_input_shape(0)) * kernelPerElement(op.get_input_shape(1), 2);
    return 0;
}

} // namespace

double networkFlops(const ov::Model& model)
{
    double flops = 0;
    for (const auto& op : model.get_ordered_ops())
        flops += 2 * multiplyAccumulates(*op);
    return flops;
}

} // namespace velmo
