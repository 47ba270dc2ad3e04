// Graph fusions made at load: chains of primitive nodes that one kernel computes in a single pass
// (x * Sigmoid(x) as SiLU, the erf and tanh forms of GELU, MatMul followed by the addition of a
// constant bias, a MatMul operand transposed in its last two axes, a MatMul scaled by a constant,
// the softmax of a MatMul's rows and that times another value (with the heads' Transposes around
// it, attention of many heads in one kernel), layer normalisation written as
// reductions, a convolution or a MatMul with a bias followed by an activation, a convolution's
// result transposed and added to a constant, the sum of the squares of two slices of one value),
// an LSTM's constant weights packed for one pass over both products, the constant weights of
// MatMul and Gemm packed for the register tile of the float product, a convolution whose filters
// are a windowed Fourier basis computed as transforms in double precision.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "graph.h"

namespace vonnx::detail {

// LSTM weights packed by earlier fusions, by the storage of W and R (held, so that no other
// tensor takes their place): plans whose LSTMs share W and R share one packed copy.
struct PackedWeights {
  struct Entry {
    Tensor w, r, packed;
  };
  std::map<std::pair<const void*, const void*>, Entry> entries;
};

// Rewrites the nodes of `plan` (ordered, constants folded, lifetimes not yet computed). Values
// that the graph outputs or that other nodes read are never fused away. Without `prepack`, no
// constant weights are packed (the products read them as stored).
void fuse(Plan& plan, PackedWeights* packed = nullptr, bool prepack = true);

// The permutations of the Transposes around attention that the Attention node folds in: a
// projection's rows [B, T, H, D] to heads first [B, H, T, D] (the queries, the values, and the
// heads' results back to positions), and the keys to [B, H, D, T], by depth.
constexpr std::array<int64_t, 4> kHeadsFirstPerm = {0, 2, 1, 3};
constexpr std::array<int64_t, 4> kKeysByDepthPerm = {0, 2, 3, 1};

// The fused kernels (ops/unary.cpp, ops/matmul.cpp, ops/conv.cpp, ops/binary.cpp, ops/lstm.cpp,
// ops/spectral.cpp, ops/attention.cpp).
const OpEntry& silu_op();
const OpEntry& gelu_op();
const OpEntry& gelu_tanh_op();
const OpEntry& matmul_bias_op();        // "activation": an Activation value applied to the result
const OpEntry& matmul_transposed_op();  // "trans_a" / "trans_b": the operand is given transposed;
                                        // "alpha": a scale of the product; "softmax": 1 when
                                        // the softmax of each row of the result is taken, then
                                        // multiplied by a third input when there is one
const OpEntry& conv_activation_op();    // "activation": an Activation value; a fourth input: a
                                        // constant added to the result transposed to [N, O, M]
                                        // (it and Conv may hold "input_alpha": a leaky ReLU of
                                        // that alpha applied to the image first); a fifth input:
                                        // a value added to the result
const OpEntry& slice_squares_sum_op();  // "axis", "start_a", "end_a", "start_b",
                                        // "end_b": the two ranges of the input that are squared

const OpEntry& fourier_conv_op();       // a Conv's attributes and "sine" (+1 or -1); inputs x and the window
const OpEntry& packed_matmul_op();      // a product with constant weights packed at load: inputs
                                        // a, the packed weights and the bias (or none); "depth" and
                                        // "columns" the weights' shape, "activation" as above
const OpEntry& attention_op();          // inputs q, k, v [B, T, H, D] as the projections lay them
                                        // out, "alpha" the scale of the scores: softmax(alpha Q
                                        // K^T) V of each head, out [B, Tq, H, Dv]
const OpEntry& lstm_packed_op();        // an LSTM: "input_size"; input 1 the weights packed, input 2 absent

// W [dirs, 4 * hidden, in] and R [dirs, 4 * hidden, hidden] of an LSTM packed for lstm_packed_op.
Tensor pack_lstm_weights(const Tensor& w, const Tensor& r);

// What a fused convolution applies to its result.
enum class Activation : int64_t { None = 0, Relu = 1, Sigmoid = 2, Tanh = 3, Silu = 4, GeluErf = 5, GeluTanh = 6 };
// x[i] = act(x[i]) for n contiguous floats.
void activate(Activation act, float* x, int64_t n);
// Rows [o0, o1) of n contiguous values, their softmax (or its logarithm) into dst (ops/softmax.cpp);
// dst may be src for the softmax, not for its logarithm.
void softmax_rows(int64_t o0, int64_t o1, int64_t n, const float* src, float* dst, bool log);

}  // namespace vonnx::detail
