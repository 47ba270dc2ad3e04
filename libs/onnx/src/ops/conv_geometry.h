// Convolution geometry shared by Conv, ConvTranspose and ConvInteger: spatial sizes, kernel,
// strides, dilations and pads from the attributes (auto_pad included), padded to three spatial
// dimensions so that one loop nest serves 1-D, 2-D and 3-D.
#pragma once

#include <array>

#include "util.h"

namespace vonnx::detail {

struct ConvGeometry {
  int64_t batch = 0, channels = 0, out_channels = 0, group = 1;
  size_t spatial = 0;  // 1 to 3
  std::array<int64_t, 3> in{1, 1, 1}, kernel{1, 1, 1}, out{1, 1, 1}, stride{1, 1, 1}, dilation{1, 1, 1};
  std::array<int64_t, 3> pad_begin{0, 0, 0}, pad_end{0, 0, 0};

  int64_t in_size() const { return in[0] * in[1] * in[2]; }
  int64_t out_size() const { return out[0] * out[1] * out[2]; }
  int64_t kernel_size() const { return kernel[0] * kernel[1] * kernel[2]; }
  Shape out_shape() const {
    Shape s{batch, out_channels};
    for (size_t i = 3 - spatial; i < 3; ++i) s.push_back(out[i]);
    return s;
  }
};

// Strides, dilations, pads and output sizes beyond this are refused, so that geometry arithmetic
// cannot overflow.
constexpr int64_t kMaxConvAttribute = int64_t{1} << 24;

// The ints of attribute `key` (count of them, each within ±kMaxConvAttribute), or `fallback`
// repeated when the attribute is absent.
Result<std::vector<int64_t>> conv_attribute(const Node& node, std::string_view key, int64_t fallback, size_t count);

// Geometry of a forward convolution of x [N, C, ...] with w [M, C/group, ...].
Result<ConvGeometry> conv_geometry(const Node& node, const Shape& x, const Shape& w);

// Unfolds one group of one image into columns [Cg * K, O] (zero where the window leaves the input).
template <class T> void im2col(const T* image, int64_t channels, const ConvGeometry& g, T* columns);
// Rows [first, last) of the same columns (row r is channel r / K, kernel offset r % K).
template <class T> void im2col_rows(const T* image, const ConvGeometry& g, T* columns, int64_t first, int64_t last);

// One row of a 1-D convolution's columns, output positions [first, last): the channel's `plane`
// read at tap `tap` (`outside` where the window leaves the input), into out[0 .. last - first).
template <class T>
void conv1d_row(const T* plane, const ConvGeometry& g, int64_t tap, int64_t first, int64_t last, T* out, T outside = T{0});
// The columns [Cg * K, last - first] of output positions [first, last) of a 1-D convolution.
void im2col_columns(const float* image, const ConvGeometry& g, int64_t first, int64_t last, float* columns);

// The direct 1-D convolution of stride 1 in 256-bit vectors (where avx2_kernels()): output
// positions [first, last) of `rows` filters (weights rows of Cg * K floats), each the filter's
// bias (or 0) plus its taps' products with `padded`, the group's Cg channels as planes `plane`
// floats apart, each the input with g.pad_begin zeros before it and at least g.pad_end + 16 after.
// out holds the filters' rows g.out[2] floats apart.
void conv1d_direct(const float* padded, int64_t plane, const ConvGeometry& g, const float* weights, int64_t rows,
                   const float* bias, int64_t first, int64_t last, float* out);

// Depthwise convolution of one channel plane: adds weights (K values) times the shifted plane into
// out (spatial size g.out), with the same window arithmetic as im2col.
void depthwise(const float* plane, const float* weights, const ConvGeometry& g, float* out);

// The adjoint of im2col: adds columns [Cg * K, O] into the image (of spatial size g.in) they
// were unfolded from.
void col2im(const float* columns, int64_t channels, const ConvGeometry& g, float* image);
// The same for a 1-D convolution's columns [channels * K, last - first] of positions [first, last).
void col2im_columns(const float* columns, int64_t channels, const ConvGeometry& g, int64_t first, int64_t last,
                    float* image);

}  // namespace vonnx::detail
