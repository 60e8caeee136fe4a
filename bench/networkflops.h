#pragma once

#include <openvino/core/model.hpp>

namespace velmo {

// The floating-point operations of one inference of `model`, as read from its file
// (static shapes): two per multiply-accumulate of every MatMul, Convolution,
// GroupConvolution, ConvolutionBackpropData and GroupConvolutionBackpropData. The
// element-wise work, normalisations, softmaxes and copies are left out: they are a few
// operations per element against hundreds per output of the layers counted, and
// their cost is memory traffic rather than arithmetic.
double networkFlops(const ov::Model& model);

} // namespace velmo
