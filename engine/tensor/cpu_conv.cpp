// Convolution kernels: the im2col unfold and the direct depthwise 2-D convolution.
#include "tensor/cpu_ops.h"

namespace vt {

void forward_im2col(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const int32_t s0 = dst->op_params[0], s1 = dst->op_params[1], p0 = dst->op_params[2], p1 = dst->op_params[3],
                d0 = dst->op_params[4], d1 = dst->op_params[5];
  const bool is_2d = dst->op_params[6] != 0;
  // 1-D is the 2-D case with one input row: b [L, C, N] is viewed as [L, 1, C, N].
  const int64_t kw = a->ne[0], kh = is_2d ? a->ne[1] : 1;
  const int64_t iw = b->ne[0], ih = is_2d ? b->ne[1] : 1;
  const int64_t ic = is_2d ? b->ne[2] : b->ne[1], n = is_2d ? b->ne[3] : b->ne[2];
  const size_t bnh = is_2d ? b->nb[1] : 0, bnc = is_2d ? b->nb[2] : b->nb[1], bnn = is_2d ? b->nb[3] : b->nb[2];
  const int64_t ow = dst->ne[1], oh = is_2d ? dst->ne[2] : 1;
  const size_t dnh = is_2d ? dst->nb[2] : 0, dnn = is_2d ? dst->nb[3] : dst->nb[2];
  // F32 rows of the unfold are written in place; other types through the element store.
  const bool f32_rows = dst->type == Type::F32 && dst->nb[0] == sizeof(float);
  p.for_chunks(n * oh * ow, [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t x = job % ow, y = (job / ow) % oh, in = job / (ow * oh);
      char* out = static_cast<char*>(dst->data) + x * dst->nb[1] + y * dnh + in * dnn;
      float* out32 = reinterpret_cast<float*>(out);
      for (int64_t c = 0; c < ic; ++c)
        for (int64_t ky = 0; ky < kh; ++ky) {
          const int64_t sy = y * s1 + ky * d1 - p1;
          for (int64_t kx = 0; kx < kw; ++kx) {
            const int64_t sx = x * s0 + kx * d0 - p0;
            float v = 0.0f;
            if (sx >= 0 && sx < iw && sy >= 0 && sy < ih)
              v = *reinterpret_cast<const float*>(static_cast<const char*>(b->data) + sx * b->nb[0] + sy * bnh +
                                                  c * bnc + in * bnn);
            const int64_t i = (c * kh + ky) * kw + kx;
            if (f32_rows) out32[i] = v;
            else store_elem(dst->type, out, dst->nb[0], i, v);
          }
        }
    }
  });
}

void forward_conv_2d_dw(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const int32_t s0 = dst->op_params[0], s1 = dst->op_params[1], p0 = dst->op_params[2], p1 = dst->op_params[3],
                d0 = dst->op_params[4], d1 = dst->op_params[5];
  const int64_t kw = a->ne[0], kh = a->ne[1], ow = dst->ne[0], oh = dst->ne[1];
  p.for_chunks(dst->ne[2] * dst->ne[3], [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t c = job % dst->ne[2], in = job / dst->ne[2];
      for (int64_t y = 0; y < oh; ++y) {
        float* out = reinterpret_cast<float*>(row_ptr(dst, y, c, in));
        for (int64_t x = 0; x < ow; ++x) {
          float sum = 0.0f;
          for (int64_t ky = 0; ky < kh; ++ky) {
            const int64_t sy = y * s1 + ky * d1 - p1;
            if (sy < 0 || sy >= b->ne[1]) continue;
            const char* brow = row_ptr(b, sy, c, in);
            const char* krow = row_ptr(a, ky, 0, c);
            for (int64_t kx = 0; kx < kw; ++kx) {
              const int64_t sx = x * s0 + kx * d0 - p0;
              if (sx < 0 || sx >= b->ne[0]) continue;
              sum += load_elem(a->type, krow, a->nb[0], kx) * *reinterpret_cast<const float*>(brow + sx * b->nb[0]);
            }
          }
          out[x] = sum;
        }
      }
    }
  });
}

}  // namespace vt
