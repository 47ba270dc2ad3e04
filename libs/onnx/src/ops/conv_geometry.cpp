// Convolution attributes to geometry, and the unfolding of images into columns.
#include "conv_geometry.h"

#include <algorithm>

#include <immintrin.h>

#include "matvec.h"

namespace vonnx::detail {

Result<std::vector<int64_t>> conv_attribute(const Node& node, std::string_view key, int64_t fallback, size_t count) {
  const auto* v = node.attr_ints(key);
  if (!v) return std::vector<int64_t>(count, fallback);
  if (v->size() != count) return fail("attribute '" + std::string(key) + "' has " + std::to_string(v->size()) + " values");
  for (int64_t e : *v) {
    if (e < -kMaxConvAttribute || e > kMaxConvAttribute) return fail("attribute '" + std::string(key) + "' is out of range");
  }
  return *v;
}

Result<ConvGeometry> conv_geometry(const Node& node, const Shape& x, const Shape& w) {
  if (x.size() < 3 || x.size() > 5 || w.size() != x.size()) {
    return fail("input " + shape_text(x) + " and weight " + shape_text(w) + " do not form a 1-D to 3-D convolution");
  }
  ConvGeometry g;
  g.spatial = x.size() - 2;
  g.batch = x[0];
  g.channels = x[1];
  g.out_channels = w[0];
  g.group = node.attr_int("group", 1);
  if (g.group <= 0 || g.channels % g.group != 0 || g.out_channels % g.group != 0 || w[1] * g.group != g.channels) {
    return fail("channels " + std::to_string(g.channels) + " and weight " + shape_text(w) + " do not match group " +
                std::to_string(g.group));
  }
  const size_t s = g.spatial;
  const size_t base = 3 - s;
  auto list = [&](std::string_view key, int64_t fallback, size_t count) {
    return conv_attribute(node, key, fallback, count);
  };
  auto strides = list("strides", 1, s);
  auto dilations = list("dilations", 1, s);
  auto pads = list("pads", 0, 2 * s);
  if (!strides) return std::unexpected(strides.error());
  if (!dilations) return std::unexpected(dilations.error());
  if (!pads) return std::unexpected(pads.error());
  const auto* kernel_shape = node.attr_ints("kernel_shape");
  const std::string auto_pad = node.attr_string("auto_pad", "NOTSET");
  for (size_t i = 0; i < s; ++i) {
    const size_t d = base + i;
    g.in[d] = x[2 + i];
    g.kernel[d] = kernel_shape && kernel_shape->size() == s ? (*kernel_shape)[i] : w[2 + i];
    if (g.kernel[d] != w[2 + i]) return fail("kernel_shape does not match the weight " + shape_text(w));
    g.stride[d] = (*strides)[i];
    g.dilation[d] = (*dilations)[i];
    if (g.stride[d] <= 0 || g.dilation[d] <= 0 || g.kernel[d] <= 0) return fail("strides, dilations and kernel must be positive");
    const int64_t extent = (g.kernel[d] - 1) * g.dilation[d] + 1;
    if (auto_pad == "SAME_UPPER" || auto_pad == "SAME_LOWER") {
      g.out[d] = (g.in[d] + g.stride[d] - 1) / g.stride[d];
      const int64_t total = std::max<int64_t>(0, (g.out[d] - 1) * g.stride[d] + extent - g.in[d]);
      g.pad_begin[d] = auto_pad == "SAME_UPPER" ? total / 2 : total - total / 2;
      g.pad_end[d] = total - g.pad_begin[d];
    } else {
      if (auto_pad == "NOTSET") {
        g.pad_begin[d] = (*pads)[i];
        g.pad_end[d] = (*pads)[i + s];
      } else if (auto_pad != "VALID") {
        return fail("unknown auto_pad '" + auto_pad + "'");
      }
      if (g.pad_begin[d] < 0 || g.pad_end[d] < 0) return fail("negative pads");
      const int64_t span = g.in[d] + g.pad_begin[d] + g.pad_end[d] - extent;
      if (span < 0) return fail("kernel is larger than the padded input");
      g.out[d] = span / g.stride[d] + 1;
    }
  }
  return g;
}

namespace {

// The output positions o in [0, out) whose input position o * stride + offset lies in [0, in).
std::pair<int64_t, int64_t> valid_range(int64_t out, int64_t stride, int64_t offset, int64_t in) {
  int64_t lo = offset >= 0 ? 0 : (-offset + stride - 1) / stride;
  int64_t hi = in - 1 - offset < 0 ? 0 : (in - 1 - offset) / stride + 1;
  lo = std::min(lo, out);
  hi = std::clamp(hi, lo, out);
  return {lo, hi};
}

}  // namespace

template <class T> void im2col_rows(const T* image, const ConvGeometry& g, T* columns, int64_t first, int64_t last) {
  const int64_t osize = g.out_size();
  for (int64_t r = first; r < last; ++r) {
    // Row r is (channel, kd, kh, kw), the kernel offsets varying fastest.
    const int64_t kw = r % g.kernel[2], kh = r / g.kernel[2] % g.kernel[1], kd = r / (g.kernel[2] * g.kernel[1]) % g.kernel[0];
    const T* plane = image + r / g.kernel_size() * g.in_size();
    T* col = columns + r * osize;
    for (int64_t od = 0; od < g.out[0]; ++od) {
      const int64_t id = od * g.stride[0] - g.pad_begin[0] + kd * g.dilation[0];
      for (int64_t oh = 0; oh < g.out[1]; ++oh) {
        const int64_t ih = oh * g.stride[1] - g.pad_begin[1] + kh * g.dilation[1];
        T* row = col + (od * g.out[1] + oh) * g.out[2];
        if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1]) {
          std::fill_n(row, g.out[2], T{0});
          continue;
        }
        const int64_t offset = kw * g.dilation[2] - g.pad_begin[2];
        const T* src = plane + (id * g.in[1] + ih) * g.in[2] + offset;
        const auto [lo, hi] = valid_range(g.out[2], g.stride[2], offset, g.in[2]);
        std::fill(row, row + lo, T{0});
        if (g.stride[2] == 1) {
          std::copy(src + lo, src + hi, row + lo);
        } else {
          for (int64_t ow = lo; ow < hi; ++ow) row[ow] = src[ow * g.stride[2]];
        }
        std::fill(row + hi, row + g.out[2], T{0});
      }
    }
  }
}

template <class T> void im2col(const T* image, int64_t channels, const ConvGeometry& g, T* columns) {
  im2col_rows(image, g, columns, 0, channels * g.kernel_size());
}

template <class T>
void conv1d_row(const T* plane, const ConvGeometry& g, int64_t tap, int64_t first, int64_t last, T* out, T outside) {
  const int64_t offset = tap * g.dilation[2] - g.pad_begin[2] + first * g.stride[2];  // input position of `first`
  const auto [lo, hi] = valid_range(last - first, g.stride[2], offset, g.in[2]);
  std::fill(out, out + lo, outside);
  if (g.stride[2] == 1) {
    std::copy(plane + (offset + lo), plane + (offset + hi), out + lo);
  } else {
    for (int64_t j = lo; j < hi; ++j) out[j] = plane[offset + j * g.stride[2]];
  }
  std::fill(out + hi, out + (last - first), outside);
}

void im2col_columns(const float* image, const ConvGeometry& g, int64_t first, int64_t last, float* columns) {
  const int64_t taps = g.kernel[2], rows = g.channels / g.group * taps, width = last - first;
  for (int64_t r = 0; r < rows; ++r) conv1d_row(image + r / taps * g.in[2], g, r % taps, first, last, columns + r * width);
}

template void conv1d_row<int16_t>(const int16_t*, const ConvGeometry&, int64_t, int64_t, int64_t, int16_t*, int16_t);
template void conv1d_row<uint8_t>(const uint8_t*, const ConvGeometry&, int64_t, int64_t, int64_t, uint8_t*, uint8_t);
template void conv1d_row<float>(const float*, const ConvGeometry&, int64_t, int64_t, int64_t, float*, float);
template void im2col_rows<float>(const float*, const ConvGeometry&, float*, int64_t, int64_t);
template void im2col<float>(const float*, int64_t, const ConvGeometry&, float*);
template void im2col<int16_t>(const int16_t*, int64_t, const ConvGeometry&, int16_t*);

namespace {

// The 1-D filter of stride 1 with 512-bit vectors: each block of 16 outputs sums every tap in a
// register, the taps' loads masked where they leave the input.
__attribute__((target("avx512f"))) void filter_row_wide(const float* plane, const float* weights, const ConvGeometry& g,
                                                        float* out) {
  const int64_t width = g.out[2], in = g.in[2];
  const auto lanes = [](int64_t lo, int64_t hi) {
    lo = std::clamp<int64_t>(lo, 0, 16);
    hi = std::clamp<int64_t>(hi, lo, 16);
    return static_cast<__mmask16>(((1u << hi) - 1) & ~((1u << lo) - 1));
  };
  for (int64_t ow = 0; ow < width; ow += 16) {
    const __mmask16 exist = lanes(0, width - ow);
    __m512 acc = _mm512_maskz_loadu_ps(exist, out + ow);
    for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
      const int64_t q = ow + kw * g.dilation[2] - g.pad_begin[2];  // input position of lane 0
      const __m512 x = q >= 0 && q + 16 <= in ? _mm512_loadu_ps(plane + q)
                                              : _mm512_maskz_loadu_ps(lanes(-q, in - q) & exist, plane + q);
      acc = _mm512_fmadd_ps(_mm512_set1_ps(weights[kw]), x, acc);
    }
    _mm512_mask_storeu_ps(out + ow, exist, acc);
  }
}

// Lanes [lo, hi) of an 8-lane mask (clipped to the vector), each lane all ones or zero.
__attribute__((target("avx2"))) __m256i lanes8(int64_t lo, int64_t hi) {
  lo = std::clamp<int64_t>(lo, 0, 8);
  hi = std::clamp<int64_t>(hi, lo, 8);
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lo)), index),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(hi)), index));
}

// The same filter with 256-bit vectors: blocks of 8 outputs, the taps' loads masked where they
// leave the input or the row.
__attribute__((target("avx2,fma"))) void filter_row_avx2(const float* plane, const float* weights, const ConvGeometry& g,
                                                         float* out) {
  const int64_t width = g.out[2], in = g.in[2];
  const auto lanes = lanes8;
  for (int64_t ow = 0; ow < width; ow += 8) {
    const bool whole = ow + 8 <= width;
    const __m256i exist = lanes(0, width - ow);
    __m256 acc = whole ? _mm256_loadu_ps(out + ow) : _mm256_maskload_ps(out + ow, exist);
    for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
      const int64_t q = ow + kw * g.dilation[2] - g.pad_begin[2];  // input position of lane 0
      const __m256 x = whole && q >= 0 && q + 8 <= in
                           ? _mm256_loadu_ps(plane + q)
                           : _mm256_maskload_ps(plane + q, _mm256_and_si256(lanes(-q, in - q), exist));
      acc = _mm256_fmadd_ps(_mm256_set1_ps(weights[kw]), x, acc);
    }
    if (whole) {
      _mm256_storeu_ps(out + ow, acc);
    } else {
      _mm256_maskstore_ps(out + ow, exist, acc);
    }
  }
}

// A tile of R filters x 16 output positions from j: every tap's two vectors of input meet the
// R filters' weights of that tap, the 2R sums held in registers.
template <int R>
__attribute__((target("avx2,fma"))) void direct_tile(const float* padded, const int64_t* offsets, const float* weights,
                                                     int64_t k, const float* bias, int64_t width, int64_t j, int64_t cols,
                                                     float* out) {
  __m256 lo[R], hi[R];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_set1_ps(bias ? bias[r] : 0.0f);
  const float* x = padded + j;
  for (int64_t p = 0; p < k; ++p) {  // one loop over (channel, tap), so that the sums stay in registers
    const __m256 x0 = _mm256_loadu_ps(x + offsets[p]), x1 = _mm256_loadu_ps(x + offsets[p] + 8);
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      const __m256 wv = _mm256_broadcast_ss(weights + r * k + p);
      lo[r] = _mm256_fmadd_ps(wv, x0, lo[r]);
      hi[r] = _mm256_fmadd_ps(wv, x1, hi[r]);
    }
  }
  if (cols == 16) {
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      _mm256_storeu_ps(out + r * width + j, lo[r]);
      _mm256_storeu_ps(out + r * width + j + 8, hi[r]);
    }
    return;
  }
  alignas(32) float sums[16];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) {
    _mm256_store_ps(sums, lo[r]);
    _mm256_store_ps(sums + 8, hi[r]);
    std::copy_n(sums, cols, out + r * width + j);
  }
}

}  // namespace

void conv1d_direct(const float* padded, int64_t plane, const ConvGeometry& g, const float* weights, int64_t rows,
                   const float* bias, int64_t first, int64_t last, float* out) {
  const int64_t taps = g.kernel[2], k = g.channels / g.group * taps, width = g.out[2];
  std::vector<int64_t> offsets(static_cast<size_t>(k));  // where row (channel, tap) starts in `padded`
  for (int64_t p = 0; p < k; ++p) offsets[static_cast<size_t>(p)] = p / taps * plane + p % taps * g.dilation[2];
  // Every filter tile meets one tile of positions before the next: the inputs they read stay in
  // L1 while the filters' weights come from L2.
  for (int64_t j = first; j < last; j += 16) {
    const int64_t cols = std::min<int64_t>(16, last - j);
    for (int64_t r = 0; r < rows; r += 6) {
      const float* w = weights + r * k;
      const float* b = bias ? bias + r : nullptr;
      float* o = out + r * width;
      switch (std::min<int64_t>(6, rows - r)) {
        case 1: direct_tile<1>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
        case 2: direct_tile<2>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
        case 3: direct_tile<3>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
        case 4: direct_tile<4>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
        case 5: direct_tile<5>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
        default: direct_tile<6>(padded, offsets.data(), w, k, b, width, j, cols, o); break;
      }
    }
  }
}

void depthwise(const float* plane, const float* weights, const ConvGeometry& g, float* out) {
  static const bool wide = __builtin_cpu_supports("avx512f");
  if (g.spatial == 1 && g.stride[2] == 1) {
    if (wide && avx512_kernels()) return filter_row_wide(plane, weights, g, out);
    if (avx2_kernels()) return filter_row_avx2(plane, weights, g, out);
    count_portable_kernel_call();
  }
  if (g.spatial == 1) {  // one spatial dimension: a plain filter along the row
    const int64_t stride = g.stride[2], width = g.out[2];
    for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
      const float wv = weights[kw];
      const int64_t offset = kw * g.dilation[2] - g.pad_begin[2];
      const auto [lo, hi] = valid_range(width, stride, offset, g.in[2]);
      const float* src = plane + offset;
      for (int64_t ow = lo; ow < hi; ++ow) out[ow] += wv * src[ow * stride];
    }
    return;
  }
  for (int64_t kd = 0; kd < g.kernel[0]; ++kd) {
    for (int64_t kh = 0; kh < g.kernel[1]; ++kh) {
      for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
        const float wv = *weights++;
        for (int64_t od = 0; od < g.out[0]; ++od) {
          const int64_t id = od * g.stride[0] - g.pad_begin[0] + kd * g.dilation[0];
          if (id < 0 || id >= g.in[0]) continue;
          for (int64_t oh = 0; oh < g.out[1]; ++oh) {
            const int64_t ih = oh * g.stride[1] - g.pad_begin[1] + kh * g.dilation[1];
            if (ih < 0 || ih >= g.in[1]) continue;
            const int64_t offset = kw * g.dilation[2] - g.pad_begin[2];
            const float* src = plane + (id * g.in[1] + ih) * g.in[2] + offset;
            float* row = out + (od * g.out[1] + oh) * g.out[2];
            const auto [lo, hi] = valid_range(g.out[2], g.stride[2], offset, g.in[2]);
            if (g.stride[2] == 1) {
              for (int64_t ow = lo; ow < hi; ++ow) row[ow] += wv * src[ow];
            } else {
              for (int64_t ow = lo; ow < hi; ++ow) row[ow] += wv * src[ow * g.stride[2]];
            }
          }
        }
      }
    }
  }
}

void col2im_columns(const float* columns, int64_t channels, const ConvGeometry& g, int64_t first, int64_t last,
                    float* image) {
  const int64_t width = last - first, stride = g.stride[2];
  const float* col = columns;
  for (int64_t c = 0; c < channels; ++c) {
    float* plane = image + c * g.in[2];
    for (int64_t kw = 0; kw < g.kernel[2]; ++kw, col += width) {
      const int64_t offset = kw * g.dilation[2] - g.pad_begin[2] + first * stride;  // image position of `first`
      const auto [lo, hi] = valid_range(width, stride, offset, g.in[2]);
      if (stride == 1) {
        for (int64_t j = lo; j < hi; ++j) plane[offset + j] += col[j];
      } else {
        for (int64_t j = lo; j < hi; ++j) plane[offset + j * stride] += col[j];
      }
    }
  }
}

void col2im(const float* columns, int64_t channels, const ConvGeometry& g, float* image) {
  const float* col = columns;
  if (g.spatial == 1) return col2im_columns(columns, channels, g, 0, g.out[2], image);
  for (int64_t c = 0; c < channels; ++c) {
    float* plane = image + c * g.in_size();
    for (int64_t kd = 0; kd < g.kernel[0]; ++kd) {
      for (int64_t kh = 0; kh < g.kernel[1]; ++kh) {
        for (int64_t kw = 0; kw < g.kernel[2]; ++kw) {
          for (int64_t od = 0; od < g.out[0]; ++od) {
            const int64_t id = od * g.stride[0] - g.pad_begin[0] + kd * g.dilation[0];
            for (int64_t oh = 0; oh < g.out[1]; ++oh) {
              const int64_t ih = oh * g.stride[1] - g.pad_begin[1] + kh * g.dilation[1];
              if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1]) continue;
              const float* row = col + (od * g.out[1] + oh) * g.out[2];
              float* dst = plane + (id * g.in[1] + ih) * g.in[2];
              for (int64_t ow = 0; ow < g.out[2]; ++ow) {
                const int64_t iw = ow * g.stride[2] - g.pad_begin[2] + kw * g.dilation[2];
                if (iw >= 0 && iw < g.in[2]) dst[iw] += row[ow];
              }
            }
          }
          col += g.out_size();
        }
      }
    }
  }
}

}  // namespace vonnx::detail
