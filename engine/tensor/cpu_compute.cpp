// Dispatch from a node's operation to its kernel, and the element helpers the kernels share.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tensor/cpu_ops.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

namespace vt {

void ComputeParams::fail(const char* format, ...) const {
  stop_after_node();
  if (failed->exchange(true)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log(LogLevel::Error, "%s", text);
}

void row_elems_to_f32(const Tensor* t, const char* row, float* out, int64_t n) {
  if (t->nb[0] == type_size(t->type) || get_type_traits(t->type)->traits->quantized) {
    row_to_f32(t->type, row, out, n);
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = load_elem(t->type, row, t->nb[0], i);
  }
}

float load_elem(Type type, const char* row, size_t nb0, int64_t i0) {
  const char* p = row + i0 * nb0;
  uint16_t h;
  switch (type) {
    case Type::F16: std::memcpy(&h, p, 2); return fp16_to_fp32(h);
    case Type::BF16: std::memcpy(&h, p, 2); return bf16_to_fp32(h);
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void store_elem(Type type, char* row, size_t nb0, int64_t i0, float v) {
  char* p = row + i0 * nb0;
  uint16_t h;
  switch (type) {
    case Type::F16: h = fp32_to_fp16(v); std::memcpy(p, &h, 2); break;
    case Type::BF16: h = fp32_to_bf16(v); std::memcpy(p, &h, 2); break;
    default: std::memcpy(p, &v, 4); break;
  }
}

float alibi_slope(float max_bias, int64_t n_head, int64_t h) {
  if (max_bias <= 0.0f) return 1.0f;
  const int64_t n_head_log2 = int64_t{1} << static_cast<int>(std::floor(std::log2(static_cast<double>(n_head))));
  const float m0 = std::pow(2.0f, -max_bias / static_cast<float>(n_head_log2));
  const float m1 = std::pow(2.0f, -max_bias / 2.0f / static_cast<float>(n_head_log2));
  return h < n_head_log2 ? std::pow(m0, static_cast<float>(h + 1))
                         : std::pow(m1, static_cast<float>(2 * (h - n_head_log2) + 1));
}

size_t work_size(const Tensor* node, int nth) {
  switch (node->op) {
    case Op::MulMat: return mul_mat_work_size(node, nth);
    case Op::FlashAttnExt: return flash_attn_work_size(node, nth);
    case Op::Conv2dDirect: return conv_2d_direct_work_size(node, nth);
    default: return 0;
  }
}

void compute_forward(const ComputeParams& p, Tensor* node) {
  switch (node->op) {
    case Op::None: case Op::View: case Op::Reshape: case Op::Permute: case Op::Transpose: case Op::Count: return;
    case Op::Cont: case Op::Cpy: return forward_copy(p, node);
    case Op::SetRows: return forward_set_rows(p, node);
    case Op::GetRows: return forward_get_rows(p, node);
    case Op::Concat: return forward_concat(p, node);
    case Op::Pad: return forward_pad(p, node);
    case Op::Fill: return forward_fill(p, node);
    case Op::Repeat: return forward_repeat(p, node);
    case Op::Add: case Op::Mul: return forward_binary(p, node);
    case Op::Scale: case Op::Log: case Op::Exp: case Op::Sqrt: case Op::Relu: case Op::Silu: case Op::Sigmoid: case Op::Tanh: case Op::GeluErf:
      return forward_unary(p, node);
    case Op::Glu: return forward_glu(p, node);
    case Op::Norm: case Op::RmsNorm: return forward_norm(p, node);
    case Op::GroupNorm: return forward_group_norm(p, node);
    case Op::SoftMax: case Op::LogSoftMax: return forward_soft_max(p, node);
    case Op::Argmax: return forward_argmax(p, node);
    case Op::MulMat: return forward_mul_mat(p, node);
    case Op::FlashAttnExt: return forward_flash_attn(p, node);
    case Op::RopeExt: return forward_rope(p, node);
    case Op::Im2col: return forward_im2col(p, node);
    case Op::Conv2dDirect: return forward_conv_2d_direct(p, node);
    case Op::Conv2dDwDirect: return forward_conv_2d_dw(p, node);
  }
}

}  // namespace vt
