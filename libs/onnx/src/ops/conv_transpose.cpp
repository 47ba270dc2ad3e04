// ConvTranspose: the adjoint of a grouped convolution, as one matrix product per group followed
// by col2im; output size from pads, output_padding or output_shape (auto_pad included).
#include <algorithm>
#include <optional>
#include <vector>

#include "../parallel.h"
#include "broadcast.h"
#include "conv_geometry.h"
#include "gemm.h"

namespace vonnx::detail {
namespace {

// Geometry in im2col terms: `in` is the transposed output, `out` the transposed input.
Result<ConvGeometry> transpose_geometry(const Node& node, const Shape& x, const Shape& w) {
  if (x.size() < 3 || x.size() > 5 || w.size() != x.size()) {
    return fail("input " + shape_text(x) + " and weight " + shape_text(w) + " do not form a 1-D to 3-D convolution");
  }
  ConvGeometry g;
  g.spatial = x.size() - 2;
  g.batch = x[0];
  g.channels = x[1];
  g.group = node.attr_int("group", 1);
  if (g.group <= 0 || w[0] != g.channels || g.channels % g.group != 0) {
    return fail("channels " + std::to_string(g.channels) + " and weight " + shape_text(w) + " do not match group " + std::to_string(g.group));
  }
  g.out_channels = w[1] * g.group;
  const size_t s = g.spatial;
  auto list = [&](std::string_view key, int64_t fallback, size_t count) {
    return conv_attribute(node, key, fallback, count);
  };
  auto strides = list("strides", 1, s);
  auto dilations = list("dilations", 1, s);
  auto pads = list("pads", 0, 2 * s);
  auto output_padding = list("output_padding", 0, s);
  for (const auto* r : {&strides, &dilations, &pads, &output_padding}) {
    if (!*r) return std::unexpected(r->error());
  }
  std::optional<std::vector<int64_t>> output_shape;
  if (node.attr_ints("output_shape")) {
    auto v = conv_attribute(node, "output_shape", 0, s);
    if (!v) return std::unexpected(v.error());
    output_shape = std::move(*v);
  }
  const std::string auto_pad = node.attr_string("auto_pad", "NOTSET");
  for (size_t i = 0; i < s; ++i) {
    const size_t d = 3 - s + i;
    g.out[d] = x[2 + i];
    g.kernel[d] = w[2 + i];
    g.stride[d] = (*strides)[i];
    g.dilation[d] = (*dilations)[i];
    if (g.stride[d] <= 0 || g.dilation[d] <= 0) return fail("strides and dilations must be positive");
    const int64_t extent = (g.kernel[d] - 1) * g.dilation[d] + 1;
    const int64_t full = g.stride[d] * (g.out[d] - 1) + (*output_padding)[i] + extent;
    if (output_shape || auto_pad == "SAME_UPPER" || auto_pad == "SAME_LOWER") {
      const int64_t target = output_shape ? (*output_shape)[i] : g.out[d] * g.stride[d];
      const int64_t total = full - target;  // negative when the output grows at the end
      const int64_t half = total >= 0 ? total / 2 : -((1 - total) / 2);  // rounded down
      g.pad_begin[d] = auto_pad == "SAME_UPPER" ? half : total - half;
      g.pad_end[d] = total - g.pad_begin[d];
      g.in[d] = target;
    } else {
      if (auto_pad == "NOTSET") {
        g.pad_begin[d] = (*pads)[i];
        g.pad_end[d] = (*pads)[i + s];
      }
      g.in[d] = full - g.pad_begin[d] - g.pad_end[d];
    }
    if (g.in[d] < 0) return fail("negative output size");
  }
  return g;
}

// Column matrices of more floats than this (a cache's worth) are made a block at a time.
constexpr int64_t kWholeColumns = 1 << 18;

// bias[m] added to each of the `channels` planes of `size` floats.
void add_bias(float* planes, const float* bias, int64_t channels, int64_t size) {
  for (int64_t m = 0; m < channels; ++m) {
    float* o = planes + m * size;
    for (int64_t i = 0; i < size; ++i) o[i] += bias[m];
  }
}

Status conv_transpose(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  const Tensor* b = ctx.input(2);
  if (x.type() != ElementType::Float || w.type() != ElementType::Float || (b && b->type() != ElementType::Float)) {
    return fail("ConvTranspose needs float tensors");
  }
  auto g = transpose_geometry(ctx.node, x.shape(), w.shape());
  if (!g) return std::unexpected(g.error());
  if (b && b->size() != g->out_channels) return fail("bias has " + std::to_string(b->size()) + " values");
  Shape out_shape{g->batch, g->out_channels};
  for (size_t i = 3 - g->spatial; i < 3; ++i) out_shape.push_back(g->in[i]);
  auto out = make_tensor(ElementType::Float, out_shape);
  if (!out) return std::unexpected(out.error());
  const int64_t cg = g->channels / g->group;
  const int64_t mg = g->out_channels / g->group;
  const int64_t k = mg * g->kernel_size();
  const int64_t isize = g->out_size();  // spatial size of the transposed input
  const int64_t osize = g->in_size();
  float* dst = out->mutable_data<float>();
  if (g->spatial == 1 && k * isize > kWholeColumns) {
    // A long 1-D input: each item is a few output channels, whose columns are made and added into
    // the image a block of input positions at a time in a buffer of the thread; no two items
    // write the same channel.
    const int64_t taps = g->kernel_size(), chunk = std::max<int64_t>(1, 64 / taps);
    const int64_t width = std::clamp<int64_t>(32768 / (chunk * taps) / 16 * 16, 16, isize);
    const int64_t items = (mg + chunk - 1) / chunk;
    for (int64_t n = 0; n < g->batch; ++n) {
      for (int64_t grp = 0; grp < g->group; ++grp) {
        const float* image = x.data<float>() + (n * g->channels + grp * cg) * isize;
        const float* weights = w.data<float>() + grp * cg * k;
        float* image_out = dst + (n * g->out_channels + grp * mg) * osize;
        parallel_for(items, product_grain(2.0 * static_cast<double>(chunk * taps * isize) * static_cast<double>(cg)),
                     [&](int64_t i0, int64_t i1) {
                       thread_local std::vector<float> columns;
                       columns.resize(static_cast<size_t>(chunk * taps * width));
                       for (int64_t i = i0; i < i1; ++i) {
                         const int64_t c0 = i * chunk, c1 = std::min(mg, c0 + chunk);
                         for (int64_t first = 0; first < isize; first += width) {
                           const int64_t cols = std::min(width, isize - first);
                           // columns [(c1 - c0) * K, cols] = W_g^T rows of these channels × X_g's columns
                           sgemm(true, false, (c1 - c0) * taps, cols, cg, 1.0f, weights + c0 * taps, k, image + first, isize,
                                 0.0f, columns.data(), cols);
                           col2im_columns(columns.data(), c1 - c0, *g, first, first + cols, image_out + c0 * osize);
                         }
                       }
                     });
      }
      if (b) add_bias(dst + n * g->out_channels * osize, b->data<float>(), g->out_channels, osize);
    }
    ctx.out[0] = std::move(*out);
    return {};
  }
  auto scratch = checked_count({k, isize}, sizeof(float));
  if (!scratch) return std::unexpected(scratch.error());
  std::vector<float> columns(static_cast<size_t>(*scratch));
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * isize;
      // columns [mg * K, isize] = W_g^T [mg * K, cg] × X_g [cg, isize]
      sgemm(true, false, k, isize, cg, 1.0f, w.data<float>() + grp * cg * k, k, image, isize, 0.0f, columns.data(), isize);
      // Each output channel gathers its own rows of the columns: the channels are shared out.
      float* image_out = dst + (n * g->out_channels + grp * mg) * osize;
      parallel_for(mg, std::max<int64_t>(kElementGrain / std::max<int64_t>(g->kernel_size() * isize, 1), 1),
                   [&](int64_t c0, int64_t c1) {
                     col2im(columns.data() + c0 * g->kernel_size() * isize, c1 - c0, *g, image_out + c0 * osize);
                   });
    }
    if (b) add_bias(dst + n * g->out_channels * osize, b->data<float>(), g->out_channels, osize);
  }
  ctx.out[0] = std::move(*out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "ConvTranspose", conv_transpose, 2, true},
};

}  // namespace

std::span<const OpEntry> conv_transpose_ops() { return kOps; }

}  // namespace vonnx::detail
