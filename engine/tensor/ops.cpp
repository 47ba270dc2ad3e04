// Operation builders: shape and type checks, result shapes, parameters. Kernels: cpu_*.cpp.
#include "tensor/ops.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "tensor/context_impl.h"
#include "tensor/quant.h"
#include "tensor/log.h"
#include "tensor/op_params.h"

namespace vt {
namespace {

std::string shape(const Tensor* t) {
  return std::string(type_name(t->type)) + " [" + std::to_string(t->ne[0]) + ", " + std::to_string(t->ne[1]) +
         ", " + std::to_string(t->ne[2]) + ", " + std::to_string(t->ne[3]) + "]";
}

bool have(std::initializer_list<const Tensor*> ts) {
  for (const Tensor* t : ts)
    if (!t) return false;
  return true;
}

Tensor* fail(const char* op, const std::string& why) {
  log(LogLevel::Error, "%s: %s", op, why.c_str());
  return nullptr;
}

Tensor* make(Context* ctx, Type type, const int64_t ne[4], Op op, std::initializer_list<Tensor*> srcs) {
  Tensor* t = new_op_tensor(ctx, type, ne, op);
  if (!t) return nullptr;
  int i = 0;
  for (Tensor* s : srcs) t->src[i++] = s;
  return t;
}

Tensor* make_like(Context* ctx, const Tensor* a, Op op, std::initializer_list<Tensor*> srcs) {
  return make(ctx, a->type, a->ne, op, srcs);
}

bool is_float(Type t) { return t == Type::F32 || t == Type::F16 || t == Type::BF16; }

// Quantised rows are read block by block: they must be contiguous.
bool rows_readable(const Tensor* t) { return !type_traits(t->type)->quantized || is_contiguous_rows(t); }

Tensor* unary(Context* ctx, Tensor* a, Op op) {
  if (!have({a})) return nullptr;
  if (a->type != Type::F32) return fail(op_name(op).data(), "needs F32, got " + shape(a));
  return make_like(ctx, a, op, {a});
}

Tensor* binary(Context* ctx, Tensor* a, Tensor* b, Op op) {
  if (!have({a, b})) return nullptr;
  if (a->type != Type::F32 || b->type != Type::F32 || !can_repeat(b, a))
    return fail(op_name(op).data(), shape(b) + " cannot be broadcast to " + shape(a));
  return make_like(ctx, a, op, {a, b});
}

}  // namespace

Tensor* mul_mat(Context* ctx, Tensor* a, Tensor* b) {
  if (!have({a, b})) return nullptr;
  if (!type_has_compute(a->type) || !rows_readable(a) || !is_float(b->type) || a->ne[0] != b->ne[0] || a->ne[2] == 0 ||
      a->ne[3] == 0 || b->ne[2] % a->ne[2] != 0 || b->ne[3] % a->ne[3] != 0)
    return fail("mul_mat", shape(a) + " and " + shape(b) + " cannot be multiplied");
  const int64_t ne[] = {a->ne[1], b->ne[1], b->ne[2], b->ne[3]};
  return make(ctx, Type::F32, ne, Op::MulMat, {a, b});
}

void mul_mat_set_prec(Tensor* t, Prec prec) {
  if (t && t->op == Op::MulMat) t->op_params[0] = static_cast<int32_t>(prec);
}

Tensor* add(Context* ctx, Tensor* a, Tensor* b) { return binary(ctx, a, b, Op::Add); }
Tensor* mul(Context* ctx, Tensor* a, Tensor* b) { return binary(ctx, a, b, Op::Mul); }

Tensor* scale(Context* ctx, Tensor* a, float s) {
  Tensor* t = unary(ctx, a, Op::Scale);
  if (t) set_param_f32(t, 0, s);
  return t;
}

Tensor* norm(Context* ctx, Tensor* a, float eps) {
  Tensor* t = unary(ctx, a, Op::Norm);
  if (t) set_param_f32(t, 0, eps);
  return t;
}

Tensor* rms_norm(Context* ctx, Tensor* a, float eps) {
  Tensor* t = unary(ctx, a, Op::RmsNorm);
  if (t) set_param_f32(t, 0, eps);
  return t;
}

Tensor* group_norm(Context* ctx, Tensor* a, int n_groups, float eps) {
  if (!have({a})) return nullptr;
  if (n_groups < 1 || n_groups > a->ne[2]) return fail("group_norm", std::to_string(n_groups) + " groups for " + shape(a));
  Tensor* t = unary(ctx, a, Op::GroupNorm);
  if (t) {
    t->op_params[0] = n_groups;
    set_param_f32(t, 1, eps);
  }
  return t;
}

namespace {

Tensor* soft_max_op(Context* ctx, Tensor* a, Tensor* mask, float scale, float max_bias, Op op) {
  if (!have({a})) return nullptr;
  const char* name = op_name(op).data();
  if (a->type != Type::F32) return fail(name, "needs F32, got " + shape(a));
  if (mask && ((mask->type != Type::F16 && mask->type != Type::F32) || mask->ne[0] != a->ne[0] ||
               mask->ne[1] < a->ne[1] || a->ne[2] % mask->ne[2] != 0 || a->ne[3] % mask->ne[3] != 0))
    return fail(name, "mask " + shape(mask) + " does not fit " + shape(a));
  Tensor* t = make_like(ctx, a, op, {a, mask});
  if (t) {
    set_param_f32(t, 0, scale);
    set_param_f32(t, 1, max_bias);
  }
  return t;
}

}  // namespace

Tensor* soft_max_ext(Context* ctx, Tensor* a, Tensor* mask, float scale, float max_bias) {
  return soft_max_op(ctx, a, mask, scale, max_bias, Op::SoftMax);
}

Tensor* soft_max(Context* ctx, Tensor* a) { return soft_max_ext(ctx, a, nullptr, 1.0f, 0.0f); }

Tensor* log_soft_max(Context* ctx, Tensor* a) { return soft_max_op(ctx, a, nullptr, 1.0f, 0.0f, Op::LogSoftMax); }

Tensor* flash_attn_ext(Context* ctx, Tensor* q, Tensor* k, Tensor* v, Tensor* mask, float scale, float max_bias,
                       float logit_softcap) {
  if (!have({q, k, v})) return nullptr;
  const bool kv_types = (k->type == Type::F32 || k->type == Type::F16) && (v->type == Type::F32 || v->type == Type::F16);
  if (q->type != Type::F32 || !kv_types || q->ne[0] != k->ne[0] || k->ne[1] != v->ne[1] || k->ne[2] != v->ne[2] ||
      k->ne[3] != v->ne[3] || q->ne[2] % k->ne[2] != 0 || q->ne[3] % k->ne[3] != 0)
    return fail("flash_attn_ext", "q " + shape(q) + ", k " + shape(k) + ", v " + shape(v) + " do not fit");
  if (mask && ((mask->type != Type::F16 && mask->type != Type::F32) || mask->ne[0] != k->ne[1] ||
               mask->ne[1] < q->ne[1] || q->ne[2] % mask->ne[2] != 0 || q->ne[3] % mask->ne[3] != 0))
    return fail("flash_attn_ext", "mask " + shape(mask) + " does not fit q " + shape(q) + " and k " + shape(k));
  const int64_t ne[] = {v->ne[0], q->ne[2], q->ne[1], q->ne[3]};
  Tensor* t = make(ctx, Type::F32, ne, Op::FlashAttnExt, {q, k, v, mask});
  if (t) {
    set_param_f32(t, 0, scale);
    set_param_f32(t, 1, max_bias);
    set_param_f32(t, 2, logit_softcap);
  }
  return t;
}

void flash_attn_ext_set_prec(Tensor* t, Prec prec) {
  if (t && t->op == Op::FlashAttnExt) t->op_params[3] = static_cast<int32_t>(prec);
}

Tensor* log(Context* ctx, Tensor* a) {
  // The logarithm of a softmax is computed as a log-softmax from the softmax's own sources: a
  // probability that rounds to 0 in single precision would otherwise give minus infinity where the
  // true log-probability is finite.
  if (a && a->op == Op::SoftMax)
    return soft_max_op(ctx, a->src[0], a->src[1], param_f32(a, 0), param_f32(a, 1), Op::LogSoftMax);
  return unary(ctx, a, Op::Log);
}
Tensor* exp(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Exp); }
Tensor* sqrt(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Sqrt); }
Tensor* relu(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Relu); }
Tensor* silu(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Silu); }
Tensor* sigmoid(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Sigmoid); }
Tensor* tanh(Context* ctx, Tensor* a) { return unary(ctx, a, Op::Tanh); }
Tensor* gelu_erf(Context* ctx, Tensor* a) { return unary(ctx, a, Op::GeluErf); }

Tensor* glu(Context* ctx, Tensor* a, GluOp op, bool swapped) {
  if (!have({a})) return nullptr;
  if (a->type != Type::F32 || a->ne[0] % 2 != 0) return fail("glu", "needs F32 rows of even length, got " + shape(a));
  const int64_t ne[] = {a->ne[0] / 2, a->ne[1], a->ne[2], a->ne[3]};
  Tensor* t = make(ctx, Type::F32, ne, Op::Glu, {a});
  if (t) {
    t->op_params[0] = static_cast<int32_t>(op);
    t->op_params[1] = swapped ? 1 : 0;
  }
  return t;
}

Tensor* glu_split(Context* ctx, Tensor* a, Tensor* b, GluOp op) {
  if (!have({a, b})) return nullptr;
  if (a->type != Type::F32 || b->type != Type::F32 || !are_same_shape(a, b))
    return fail("glu", shape(a) + " and " + shape(b) + " differ");
  Tensor* t = make_like(ctx, a, Op::Glu, {a, b});
  if (t) t->op_params[0] = static_cast<int32_t>(op);
  return t;
}

Tensor* swiglu(Context* ctx, Tensor* a) { return glu(ctx, a, GluOp::Silu, false); }
Tensor* swiglu_split(Context* ctx, Tensor* a, Tensor* b) { return glu_split(ctx, a, b, GluOp::Silu); }

Tensor* argmax(Context* ctx, Tensor* a) {
  if (!have({a})) return nullptr;
  if (a->type != Type::F32 || a->ne[0] < 1 || a->ne[2] != 1 || a->ne[3] != 1)
    return fail("argmax", "needs an F32 matrix with rows, got " + shape(a));
  const int64_t ne[] = {a->ne[1], 1, 1, 1};
  return make(ctx, Type::I32, ne, Op::Argmax, {a});
}

Tensor* get_rows(Context* ctx, Tensor* a, Tensor* ids) {
  if (!have({a, ids})) return nullptr;
  if ((!type_has_compute(a->type) && a->type != Type::I32) || !rows_readable(a) || ids->type != Type::I32 ||
      a->ne[2] != ids->ne[1] ||
      a->ne[3] != ids->ne[2] || ids->ne[3] != 1)
    return fail("get_rows", "ids " + shape(ids) + " do not fit table " + shape(a));
  const int64_t ne[] = {a->ne[0], ids->ne[0], ids->ne[1], ids->ne[2]};
  return make(ctx, a->type == Type::I32 ? Type::I32 : Type::F32, ne, Op::GetRows, {a, ids});
}

Tensor* set_rows(Context* ctx, Tensor* a, Tensor* b, Tensor* ids) {
  if (!have({a, b, ids})) return nullptr;
  if ((a->type != Type::F32 && a->type != Type::F16) || b->type != Type::F32 ||
      (ids->type != Type::I64 && ids->type != Type::I32) || a->ne[0] != b->ne[0] || a->ne[2] != b->ne[2] ||
      a->ne[3] != b->ne[3] || b->ne[1] != ids->ne[0] || ids->ne[1] == 0 || ids->ne[2] == 0 ||
      b->ne[2] % ids->ne[1] != 0 || b->ne[3] % ids->ne[2] != 0 || ids->ne[3] != 1)
    return fail("set_rows", "rows " + shape(b) + " with ids " + shape(ids) + " do not fit " + shape(a));
  Tensor* t = new_view(ctx, a, a->type, a->ne, 0, Op::SetRows);
  if (!t) return nullptr;
  std::memcpy(t->nb, a->nb, sizeof t->nb);
  t->src[0] = b;
  t->src[1] = ids;
  t->src[2] = a;
  return t;
}

Tensor* cpy(Context* ctx, Tensor* a, Tensor* b) {
  if (!have({a, b})) return nullptr;
  const bool types = a->type == b->type ? !type_traits(a->type)->quantized : is_float(a->type) && is_float(b->type);
  if (!types || nelements(a) != nelements(b)) return fail("cpy", "cannot copy " + shape(a) + " into " + shape(b));
  Tensor* t = new_view(ctx, b, b->type, b->ne, 0, Op::Cpy);
  if (!t) return nullptr;
  std::memcpy(t->nb, b->nb, sizeof t->nb);
  t->src[0] = a;
  t->src[1] = b;
  return t;
}

Tensor* cast(Context* ctx, Tensor* a, Type type) {
  if (!have({a})) return nullptr;
  const bool types = a->type == type ? !type_traits(type) || !type_traits(type)->quantized : is_float(a->type) && is_float(type);
  if (!types) return fail("cast", "cannot convert " + shape(a) + " to " + std::string(type_name(type)));
  return make(ctx, type, a->ne, Op::Cpy, {a});
}

Tensor* cont(Context* ctx, Tensor* a) {
  if (!have({a})) return nullptr;
  if (type_traits(a->type)->quantized && !is_contiguous(a)) return fail("cont", "strided quantised " + shape(a));
  return make_like(ctx, a, Op::Cont, {a});
}

Tensor* concat(Context* ctx, Tensor* a, Tensor* b, int dim) {
  if (!have({a, b})) return nullptr;
  bool fits = dim >= 0 && dim < kMaxDims && a->type == b->type &&
              (a->type == Type::F32 || a->type == Type::F16 || a->type == Type::I32);
  for (int i = 0; fits && i < kMaxDims; ++i) fits = i == dim || a->ne[i] == b->ne[i];
  if (!fits) return fail("concat", shape(a) + " and " + shape(b) + " along " + std::to_string(dim));
  int64_t ne[] = {a->ne[0], a->ne[1], a->ne[2], a->ne[3]};
  ne[dim] += b->ne[dim];
  Tensor* t = make(ctx, a->type, ne, Op::Concat, {a, b});
  if (t) t->op_params[0] = dim;
  return t;
}

Tensor* pad_ext(Context* ctx, Tensor* a, int lp0, int rp0, int lp1, int rp1, int lp2, int rp2, int lp3, int rp3) {
  if (!have({a})) return nullptr;
  const int p[] = {lp0, rp0, lp1, rp1, lp2, rp2, lp3, rp3};
  for (int v : p)
    if (v < 0) return fail("pad", "negative padding");
  if (a->type != Type::F32) return fail("pad", "needs F32, got " + shape(a));
  const int64_t ne[] = {a->ne[0] + lp0 + rp0, a->ne[1] + lp1 + rp1, a->ne[2] + lp2 + rp2, a->ne[3] + lp3 + rp3};
  Tensor* t = make(ctx, Type::F32, ne, Op::Pad, {a});
  if (t) std::memcpy(t->op_params, p, sizeof p);
  return t;
}

Tensor* pad(Context* ctx, Tensor* a, int p0, int p1, int p2, int p3) {
  return pad_ext(ctx, a, 0, p0, 0, p1, 0, p2, 0, p3);
}

Tensor* fill(Context* ctx, Tensor* a, float c) {
  if (!have({a})) return nullptr;
  Tensor* t = make(ctx, Type::F32, a->ne, Op::Fill, {a});
  if (t) set_param_f32(t, 0, c);
  return t;
}

Tensor* repeat(Context* ctx, Tensor* a, Tensor* b) {
  if (!have({a, b})) return nullptr;
  if (!can_repeat(a, b) || (a->type != Type::F32 && a->type != Type::F16))
    return fail("repeat", shape(a) + " cannot be repeated to " + shape(b));
  return make(ctx, a->type, b->ne, Op::Repeat, {a});
}

Tensor* rope_ext(Context* ctx, Tensor* a, Tensor* pos, Tensor* freq_factors, int n_dims, int mode, int n_ctx_orig,
                 float freq_base, float freq_scale, float ext_factor, float attn_factor, float beta_fast,
                 float beta_slow) {
  if (!have({a, pos})) return nullptr;
  if (a->type != Type::F32 || pos->type != Type::I32 || pos->ne[0] != a->ne[2] || n_dims <= 0 || n_dims % 2 != 0 ||
      n_dims > a->ne[0] || (mode != kRopeModeNormal && mode != kRopeModeNeox))
    return fail("rope_ext", shape(a) + " with positions " + shape(pos) + ", n_dims " + std::to_string(n_dims) +
                                ", mode " + std::to_string(mode));
  if (freq_factors && (freq_factors->type != Type::F32 || freq_factors->ne[0] < n_dims / 2))
    return fail("rope_ext", "frequency factors " + shape(freq_factors));
  Tensor* t = make_like(ctx, a, Op::RopeExt, {a, pos, freq_factors});
  if (t) {
    t->op_params[0] = n_dims;
    t->op_params[1] = mode;
    t->op_params[2] = n_ctx_orig;
    const float f[] = {freq_base, freq_scale, ext_factor, attn_factor, beta_fast, beta_slow};
    for (int i = 0; i < 6; ++i) set_param_f32(t, 3 + i, f[i]);
  }
  return t;
}

namespace {
int64_t conv_out(int64_t in, int64_t k, int s, int p, int d) { return (in + 2 * p - d * (k - 1) - 1) / s + 1; }
// conv_2d computes directly up to this many unfolded values per output position (C·KH·KW).
constexpr int64_t kConvDirectMaxUnfold = 64;

// An F32 convolution node of kernel a over b with its strides, padding and dilation as parameters.
Tensor* conv_node(Context* ctx, Op op, Tensor* a, Tensor* b, const int64_t ne[4], int s0, int s1, int p0, int p1,
                  int d0, int d1) {
  Tensor* t = make(ctx, Type::F32, ne, op, {a, b});
  if (t) {
    const int32_t p[] = {s0, s1, p0, p1, d0, d1};
    std::memcpy(t->op_params, p, sizeof p);
  }
  return t;
}
}  // namespace

Tensor* im2col(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1, int d0, int d1, bool is_2d,
               Type dst_type) {
  if (!have({a, b})) return nullptr;
  const bool channels = is_2d ? a->ne[2] == b->ne[2] : a->ne[1] == b->ne[1] && b->ne[3] == 1;
  const int64_t ow = conv_out(b->ne[0], a->ne[0], s0, p0, d0);
  const int64_t oh = is_2d ? conv_out(b->ne[1], a->ne[1], s1, p1, d1) : 1;
  if (!channels || s0 < 1 || d0 < 1 || p0 < 0 || (is_2d && (s1 < 1 || d1 < 1 || p1 < 0)) || ow < 1 || oh < 1 ||
      b->type != Type::F32 || (dst_type != Type::F32 && dst_type != Type::F16))
    return fail("im2col", "kernel " + shape(a) + " does not fit input " + shape(b));
  const int64_t ne[] = {is_2d ? a->ne[2] * a->ne[1] * a->ne[0] : a->ne[1] * a->ne[0], ow, is_2d ? oh : b->ne[2],
                        is_2d ? b->ne[3] : 1};
  Tensor* t = make(ctx, dst_type, ne, Op::Im2col, {a, b});
  if (t) {
    const int32_t p[] = {s0, s1, p0, p1, d0, d1, is_2d ? 1 : 0};
    std::memcpy(t->op_params, p, sizeof p);
  }
  return t;
}

Tensor* conv_2d(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1, int d0, int d1) {
  // Few values per output position (few input channels): each output row is unfolded and
  // multiplied where it is computed, the output written once in its final layout.
  if (a && b && a->ne[0] * a->ne[1] * a->ne[2] <= kConvDirectMaxUnfold) {
    const int64_t ow = conv_out(b->ne[0], a->ne[0], s0, p0, d0), oh = conv_out(b->ne[1], a->ne[1], s1, p1, d1);
    if (a->ne[2] != b->ne[2] || s0 < 1 || s1 < 1 || d0 < 1 || d1 < 1 || p0 < 0 || p1 < 0 || ow < 1 || oh < 1 ||
        b->type != Type::F32 || (a->type != Type::F32 && a->type != Type::F16))
      return fail("conv_2d", "kernel " + shape(a) + " does not fit input " + shape(b));
    Tensor* k32 = a->type == Type::F32 && is_contiguous(a) ? a : cast(ctx, a, Type::F32);
    const int64_t ne[] = {ow, oh, a->ne[3], b->ne[3]};
    return conv_node(ctx, Op::Conv2dDirect, k32, b, ne, s0, s1, p0, p1, d0, d1);
  }
  Tensor* cols = im2col(ctx, a, b, s0, s1, p0, p1, d0, d1, true, a ? a->type : Type::F32);
  if (!cols) return nullptr;
  const int64_t ow = cols->ne[1], oh = cols->ne[2], n = cols->ne[3];
  Tensor* prod = mul_mat(ctx, reshape_2d(ctx, cols, cols->ne[0], ow * oh * n),
                         reshape_2d(ctx, a, a->ne[0] * a->ne[1] * a->ne[2], a->ne[3]));
  if (!prod) return nullptr;
  // [ow, oh, n, OC] to [ow, oh, OC, n]: a copy only when there are several inputs.
  if (n == 1) return reshape_4d(ctx, prod, ow, oh, a->ne[3], 1);
  return cont(ctx, permute(ctx, reshape_4d(ctx, prod, ow, oh, n, a->ne[3]), 0, 1, 3, 2));
}

Tensor* conv_2d_dw_direct(Context* ctx, Tensor* a, Tensor* b, int s0, int s1, int p0, int p1, int d0, int d1) {
  if (!have({a, b})) return nullptr;
  const int64_t ow = conv_out(b->ne[0], a->ne[0], s0, p0, d0);
  const int64_t oh = conv_out(b->ne[1], a->ne[1], s1, p1, d1);
  if ((a->type != Type::F32 && a->type != Type::F16) || b->type != Type::F32 || a->ne[2] != 1 ||
      a->ne[3] != b->ne[2] || s0 < 1 || s1 < 1 || d0 < 1 || d1 < 1 || p0 < 0 || p1 < 0 || ow < 1 || oh < 1)
    return fail("conv_2d_dw_direct", "kernel " + shape(a) + " does not fit input " + shape(b));
  const int64_t ne[] = {ow, oh, b->ne[2], b->ne[3]};
  return conv_node(ctx, Op::Conv2dDwDirect, a, b, ne, s0, s1, p0, p1, d0, d1);
}

std::string_view op_name(Op op) {
  static constexpr std::string_view kNames[] = {
      "none", "view", "reshape", "permute", "transpose", "cont", "cpy", "set_rows", "get_rows", "concat", "pad",
      "fill", "repeat", "add", "mul", "scale", "log", "exp", "sqrt", "relu", "silu", "sigmoid", "tanh",
      "gelu_erf", "glu", "norm", "rms_norm", "group_norm", "soft_max", "log_soft_max", "argmax", "mul_mat", "flash_attn_ext", "rope_ext", "im2col",
      "conv_2d_direct", "conv_2d_dw_direct"};
  static_assert(std::size(kNames) == static_cast<size_t>(Op::Count));
  const auto i = static_cast<size_t>(op);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

}  // namespace vt
