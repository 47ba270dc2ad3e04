// The operation builders. Each adds one node to a graph under construction and returns its result
// (nothing is computed here). A builder given a null source, or sources whose shapes or types do
// not fit, logs one error line ("mul_mat: ...") and returns nullptr, so chains of builders carry
// the failure to the caller. Shapes, types and broadcasting of every operation: README.md.
#pragma once

#include <cstdint>

#include "tensor/tensor.h"

namespace vt {

// Matrix products: a [K, M, A2, A3] (F32, F16, BF16 or a quantised weight type) times
// b [K, N, B2, B3] (F32) gives F32 [M, N, B2, B3]; a is broadcast when B2 % A2 == 0, B3 % A3 == 0.
Tensor* mul_mat(Context* ctx, Tensor* a, Tensor* b);
enum class Prec : int32_t { Default = 0, F32 = 1 };
// Asks for 32-bit accumulation (always the case on the CPU; kept as a mark on the node).
void mul_mat_set_prec(Tensor* mul_mat_node, Prec prec);

// a + b, a * b with b repeated to a's shape (every dimension of b divides a's). F32.
Tensor* add(Context* ctx, Tensor* a, Tensor* b);
Tensor* mul(Context* ctx, Tensor* a, Tensor* b);
Tensor* scale(Context* ctx, Tensor* a, float s);

// Along ne[0]: (x - mean) / sqrt(var + eps); x / sqrt(mean(x^2) + eps).
Tensor* norm(Context* ctx, Tensor* a, float eps);
Tensor* rms_norm(Context* ctx, Tensor* a, float eps);
// Groups of ne[2] (channels): each group normalised over ne[0] * ne[1] * channels-per-group.
Tensor* group_norm(Context* ctx, Tensor* a, int n_groups, float eps);

// softmax(a * scale + slope * mask) along ne[0]. mask: none, F16 or F32 [ne0, >= ne1, M2, M3],
// broadcast over dims 2 and 3 (a->ne[2] % M2 == 0, a->ne[3] % M3 == 0). slope is 1 unless
// max_bias > 0 (per-head linear biases, head = dim 2).
Tensor* soft_max(Context* ctx, Tensor* a);
Tensor* soft_max_ext(Context* ctx, Tensor* a, Tensor* mask, float scale, float max_bias);
// log(softmax(a)) along ne[0], computed as a - max - log(sum(exp(a - max))): finite wherever the
// true value is (an entry of -inf stays -inf; a row entirely -inf gives -inf).
Tensor* log_soft_max(Context* ctx, Tensor* a);

// Attention: q [D, Nq, H, B] (F32), k [D, Nkv, Hkv, B], v [Dv, Nkv, Hkv, B] (F32 or F16, H % Hkv
// == 0), mask none or F16/F32 [Nkv, >= Nq, M2, M3] added to the scaled scores (M2 divides H,
// M3 divides B). Result F32 [Dv, H, Nq, B] (heads and queries swapped, ready to reshape to rows).
// A non-zero logit_softcap applies softcap * tanh(score / softcap) before the mask.
Tensor* flash_attn_ext(Context* ctx, Tensor* q, Tensor* k, Tensor* v, Tensor* mask, float scale,
                       float max_bias, float logit_softcap);
void flash_attn_ext_set_prec(Tensor* node, Prec prec);

// Elementwise, F32 in and out, any layout (result contiguous). log of a soft_max or soft_max_ext
// node is built as its log-softmax (same sources, scale, mask and bias).
Tensor* log(Context* ctx, Tensor* a);
Tensor* exp(Context* ctx, Tensor* a);
Tensor* sqrt(Context* ctx, Tensor* a);
Tensor* relu(Context* ctx, Tensor* a);
Tensor* silu(Context* ctx, Tensor* a);
Tensor* sigmoid(Context* ctx, Tensor* a);
Tensor* tanh(Context* ctx, Tensor* a);
Tensor* gelu_erf(Context* ctx, Tensor* a);

// Gated units: a [2n, ...] splits into halves x = a[0, n), g = a[n, 2n); result [n, ...] is
// act(x) * g, or x * act(g) when `swapped`. The split forms take the halves as two tensors.
enum class GluOp : int32_t { Relu = 0, GeluErf = 1, Silu = 2, Sigmoid = 3 };
Tensor* glu(Context* ctx, Tensor* a, GluOp op, bool swapped);
Tensor* glu_split(Context* ctx, Tensor* a, Tensor* b, GluOp op);
Tensor* swiglu(Context* ctx, Tensor* a);                 // silu(first half) * second half
Tensor* swiglu_split(Context* ctx, Tensor* a, Tensor* b);

// Index of the largest value of each row: F32 [n, rows] -> I32 [rows] (first maximum wins).
Tensor* argmax(Context* ctx, Tensor* a);

// Rows of a table: a [n, R, A2, A3] (F32, F16, BF16, quantised or I32), ids I32 [m, B1, B2]
// with A2 == B1 (A3 == B2) -> F32 (I32 for I32 tables) [n, m, B1, B2].
Tensor* get_rows(Context* ctx, Tensor* a, Tensor* ids);
// Writes rows of b (F32 [n, m, B2, B3]) into a (F32/F16 [n, R, B2, B3], often a view) at rows
// ids (I64 or I32 [m, I1, I2], I1 divides B2, I2 divides B3). Returns a view of a.
Tensor* set_rows(Context* ctx, Tensor* a, Tensor* b, Tensor* ids);

// Copies a into b (same element count, any layouts, converting F32/F16/BF16); returns a view of b.
Tensor* cpy(Context* ctx, Tensor* a, Tensor* b);
// A contiguous copy of a converted to `type`.
Tensor* cast(Context* ctx, Tensor* a, Type type);

// Joins a and b along `dim` (all other sizes equal). F32, F16 or I32.
Tensor* concat(Context* ctx, Tensor* a, Tensor* b, int dim);
// Zero padding after the end of each dimension; pad_ext pads before (lp) and after (rp).
Tensor* pad(Context* ctx, Tensor* a, int p0, int p1, int p2, int p3);
Tensor* pad_ext(Context* ctx, Tensor* a, int lp0, int rp0, int lp1, int rp1, int lp2, int rp2,
                int lp3, int rp3);
// A tensor of a's shape (F32) with every value c; a itself is not read.
Tensor* fill(Context* ctx, Tensor* a, float c);
// a repeated to b's shape (every size of a divides b's); b is not read.
Tensor* repeat(Context* ctx, Tensor* a, Tensor* b);

// Rotary position encoding of a [D, H, T, B] (F32) with positions pos I32 [T]. mode 0 rotates
// adjacent pairs (x[2i], x[2i+1]); mode 2 rotates (x[i], x[i + n_dims/2]). Only the first n_dims
// values of each row rotate. theta_i = pos * freq_base^(-2i/n_dims) * freq_scale (with the
// ext_factor ramp between interpolation and extrapolation); freq_factors (F32 [n_dims/2]) divide
// theta when given.
inline constexpr int kRopeModeNormal = 0;
inline constexpr int kRopeModeNeox = 2;
Tensor* rope_ext(Context* ctx, Tensor* a, Tensor* pos, Tensor* freq_factors, int n_dims, int mode,
                 int n_ctx_orig, float freq_base, float freq_scale, float ext_factor,
                 float attn_factor, float beta_fast, float beta_slow);

// Unfolds b for a convolution with kernel a. Output length: (L + 2p - d*(K-1) - 1) / s + 1.
// 1-D: a [K, C, OC], b [L, C, N] -> [C*K, L_out, N].
// 2-D: a [KW, KH, C, OC], b [W, H, C, N] -> [C*KH*KW, W_out, H_out, N].
// The result has type dst_type (F32 or F16).
Tensor* im2col(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1, int d0, int d1,
               bool is_2d, Type dst_type);
// 2-D convolution: kernel a [KW, KH, C, OC] (F32/F16), input b [W, H, C, N] (F32) ->
// F32 [W_out, H_out, OC, N] (an unfold and a matrix product).
Tensor* conv_2d(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1, int d0, int d1);
// Depthwise 2-D convolution computed directly: kernel a [KW, KH, 1, C] (F32/F16), input
// b [W, H, C, N] (F32) -> F32 [W_out, H_out, C, N].
Tensor* conv_2d_dw_direct(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1,
                          int d0, int d1);

}  // namespace vt
