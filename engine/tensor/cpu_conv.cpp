// Convolution kernels: the im2col unfold, the direct 2-D convolution of few input channels and
// the direct depthwise 2-D convolution.
#include <algorithm>
#include <vector>

#include "tensor/context_impl.h"
#include "tensor/cpu_ops.h"
#include "tensor/vec.h"

namespace vt {
namespace {

constexpr int64_t kConvColumns = 256;  // output positions of a row that one job unfolds and multiplies

int64_t unfold_size(const Tensor* kernel) { return kernel->ne[0] * kernel->ne[1] * kernel->ne[2]; }

size_t conv_job_bytes(const Tensor* dst) {
  return align_up(static_cast<size_t>(unfold_size(dst->src[0]) * std::min(dst->ne[0], kConvColumns)) * sizeof(float),
                  64);
}

}  // namespace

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
  // F32 rows of the unfold are written in place; F16 rows gathered as F32 and converted whole;
  // others through the element store.
  const int64_t k = dst->ne[0];
  const bool f32_rows = dst->type == Type::F32 && dst->nb[0] == sizeof(float);
  const bool f16_rows = dst->type == Type::F16 && dst->nb[0] == sizeof(uint16_t);
  p.for_chunks(n * oh * ow, [&](int64_t lo, int64_t hi) {
    std::vector<float> gathered(f16_rows ? static_cast<size_t>(k) : 0);
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t x = job % ow, y = (job / ow) % oh, in = job / (ow * oh);
      char* out = static_cast<char*>(dst->data) + x * dst->nb[1] + y * dnh + in * dnn;
      float* out32 = f16_rows ? gathered.data() : reinterpret_cast<float*>(out);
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
            if (f32_rows || f16_rows) out32[i] = v;
            else store_elem(dst->type, out, dst->nb[0], i, v);
          }
        }
      if (f16_rows) f32_to_f16_row(gathered.data(), reinterpret_cast<uint16_t*>(out), k);
    }
  });
}

size_t conv_2d_direct_work_size(const Tensor* dst, int nth) { return conv_job_bytes(dst) * static_cast<size_t>(nth); }

void forward_conv_2d_direct(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];  // F32 [KW, KH, C, OC], contiguous: row oc holds the unfolded kernel
  const Tensor* b = dst->src[1];
  const int32_t s0 = dst->op_params[0], s1 = dst->op_params[1], p0 = dst->op_params[2], p1 = dst->op_params[3],
                d0 = dst->op_params[4], d1 = dst->op_params[5];
  const int64_t kw = a->ne[0], kh = a->ne[1], ic = a->ne[2], k = unfold_size(a);
  const int64_t ow = dst->ne[0], oh = dst->ne[1], oc = dst->ne[2], n = dst->ne[3];
  const int64_t cols = std::min(ow, kConvColumns), blocks = (ow + cols - 1) / cols;
  float* unfold = reinterpret_cast<float*>(p.wdata + conv_job_bytes(dst) * static_cast<size_t>(p.ith));
  const int64_t plane = static_cast<int64_t>(dst->nb[2] / sizeof(float));
  // A job is a block of one output row: its unfold [k x nx] (kernel values as rows), multiplied by
  // the kernel [oc x k], lands in the oc planes of the output.
  p.for_chunks(n * oh * blocks, [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t x0 = job % blocks * cols, y = job / blocks % oh, in = job / (blocks * oh);
      const int64_t nx = std::min(cols, ow - x0);
      for (int64_t c = 0; c < ic; ++c)
        for (int64_t ky = 0; ky < kh; ++ky) {
          const int64_t sy = y * s1 + ky * d1 - p1;
          for (int64_t kx = 0; kx < kw; ++kx) {
            float* row = unfold + ((c * kh + ky) * kw + kx) * nx;
            if (sy < 0 || sy >= b->ne[1]) {
              std::fill(row, row + nx, 0.0f);
              continue;
            }
            const char* src = row_ptr(b, sy, c, in);
            for (int64_t x = 0; x < nx; ++x) {
              const int64_t sx = (x0 + x) * s0 + kx * d0 - p0;
              row[x] = sx >= 0 && sx < b->ne[0] ? *reinterpret_cast<const float*>(src + sx * b->nb[0]) : 0.0f;
            }
          }
        }
      float* out = reinterpret_cast<float*>(row_ptr(dst, y, 0, in)) + x0;
      tile_gemm(oc, nx, k, static_cast<const float*>(a->data), k, 1, unfold, nx, out, plane, false);
    }
  });
}

void forward_conv_2d_dw(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const int32_t s0 = dst->op_params[0], s1 = dst->op_params[1], p0 = dst->op_params[2], p1 = dst->op_params[3],
                d0 = dst->op_params[4], d1 = dst->op_params[5];
  const int64_t kw = a->ne[0], kh = a->ne[1], ow = dst->ne[0], oh = dst->ne[1], iw = b->ne[0];
  // Output x reads input column x·s0 + kx·d0 − p0: the taps of kernel column kx fall inside the
  // row for x in [first[kx], end[kx]).
  std::vector<int64_t> first(static_cast<size_t>(kw)), end(static_cast<size_t>(kw));
  for (int64_t kx = 0; kx < kw; ++kx) {
    const int64_t off = kx * d0 - p0;
    first[kx] = std::min(ow, off >= 0 ? 0 : (-off + s0 - 1) / s0);
    end[kx] = std::max(first[kx], std::min(ow, iw - off > 0 ? (iw - off - 1) / s0 + 1 : 0));
  }
  const bool rows_f32 = b->nb[0] == sizeof(float);
  p.for_chunks(dst->ne[2] * dst->ne[3], [&](int64_t lo, int64_t hi) {
    std::vector<float> taps(static_cast<size_t>(kw * kh));
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t c = job % dst->ne[2], in = job / dst->ne[2];
      for (int64_t ky = 0; ky < kh; ++ky)
        for (int64_t kx = 0; kx < kw; ++kx) taps[ky * kw + kx] = load_elem(a->type, row_ptr(a, ky, 0, c), a->nb[0], kx);
      // Each output row sums its taps in kernel order (rows, then columns), one tap over the
      // whole row at a time.
      for (int64_t y = 0; y < oh; ++y) {
        float* out = reinterpret_cast<float*>(row_ptr(dst, y, c, in));
        std::fill(out, out + ow, 0.0f);
        for (int64_t ky = 0; ky < kh; ++ky) {
          const int64_t sy = y * s1 + ky * d1 - p1;
          if (sy < 0 || sy >= b->ne[1]) continue;
          const char* brow = row_ptr(b, sy, c, in);
          for (int64_t kx = 0; kx < kw; ++kx) {
            const float w = taps[ky * kw + kx];
            const int64_t off = kx * d0 - p0;
            if (rows_f32 && s0 == 1) {
              const float* src = reinterpret_cast<const float*>(brow) + off;
              for (int64_t x = first[kx]; x < end[kx]; ++x) out[x] += w * src[x];
            } else if (rows_f32) {
              const float* src = reinterpret_cast<const float*>(brow) + off;
              for (int64_t x = first[kx]; x < end[kx]; ++x) out[x] += w * src[x * s0];
            } else {
              for (int64_t x = first[kx]; x < end[kx]; ++x)
                out[x] += w * *reinterpret_cast<const float*>(brow + (x * s0 + off) * static_cast<int64_t>(b->nb[0]));
            }
          }
        }
      }
    }
  });
}

}  // namespace vt
