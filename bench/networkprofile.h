#pragma once

#include <openvino/core/model.hpp>
#include <openvino/runtime/core.hpp>

#include <map>
#include <string>

namespace velmo {

// Where one inference of a network spends its time, from OpenVINO's performance
// counters on a copy compiled as the engine compiles it.
struct NetworkProfile {
    // Milliseconds by the runtime graph's layer type ("Convolution", "Reorder",
    // "Subgraph", ...) and by what the layers do (see profileNetwork()).
    std::map<std::string, double> typeMs, groupMs;
    // Whether some runtime node computes an attention's two MatMuls and its Softmax at
    // once (OpenVINO's MHA, a tokenised Subgraph or ScaledDotProductAttention), rather
    // than writing out the attention matrix between three nodes.
    bool attentionFused = false;
};

// Compiles `model` with profiling on `threads` threads, runs it once to warm up and
// once to measure. The groups:
//   attention       the attention's MatMuls (projections included) and Softmax, and
//                   any node fused from them;
//   linear          the other MatMuls: the transformer's feed-forward layers;
//   convolutions    Convolution, grouped ones included;
//   transposed      Deconvolution (ConvolutionBackpropData);
//   normalisation   MVN (what GroupNorm and LayerNorm become), GroupNormalization;
//   elementwise     Eltwise, Math and the element-wise Subgraphs OpenVINO fuses;
//   reorders        layout changes and copies: Reorder, Transpose, Reshape,
//                   Concatenation, Split, StridedSlice, Gather, Broadcast, Tile, Pad;
//   other           the rest (reductions, Select, ScatterNDUpdate, ...).
// A node that fused an element-wise tail (a convolution's bias and GELU) counts for
// the layer it fused into.
NetworkProfile profileNetwork(ov::Core& core, const std::shared_ptr<const ov::Model>& model, int threads);

} // namespace velmo
