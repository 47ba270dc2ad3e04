// Resize in nearest and linear modes: per dimension, every output index gets its source taps
// and weights from the coordinate transformation; the output sums the product of the taps.
#include <cmath>

#include <algorithm>

#include "../parallel.h"
#include "broadcast.h"
#include "util.h"

namespace vonnx::detail {
namespace {

struct Tap {
  int64_t index;
  float weight;
};

struct Axis {
  std::vector<int64_t> nearest;        // per output index, nearest mode inside the input: its source
  std::vector<std::vector<Tap>> taps;  // per output index, otherwise
  std::vector<bool> outside;           // tf_crop_and_resize: the sample lies outside the input
};

// `out` is the resized length before rounding (input length times scale).
Result<double> source_coordinate(const std::string& mode, double x, double scale, int64_t in, double out,
                                 double roi_start, double roi_end) {
  if (mode == "half_pixel") return (x + 0.5) / scale - 0.5;
  if (mode == "pytorch_half_pixel") return out > 1 ? (x + 0.5) / scale - 0.5 : 0.0;
  if (mode == "align_corners") return out == 1 ? 0.0 : x * static_cast<double>(in - 1) / (out - 1);
  if (mode == "asymmetric") return x / scale;
  if (mode == "tf_half_pixel_for_nearest" || mode == "tf_half_pixel_for_nn") return (x + 0.5) / scale;
  if (mode == "tf_crop_and_resize") {
    return out > 1 ? roi_start * static_cast<double>(in - 1) +
                         x * (roi_end - roi_start) * static_cast<double>(in - 1) / (out - 1)
                   : 0.5 * (roi_start + roi_end) * static_cast<double>(in - 1);
  }
  return fail("unknown coordinate_transformation_mode '" + mode + "'");
}

Result<int64_t> nearest(const std::string& mode, double x) {
  if (mode == "floor") return static_cast<int64_t>(std::floor(x));
  if (mode == "ceil") return static_cast<int64_t>(std::ceil(x));
  const double f = std::floor(x);
  if (x - f == 0.5) {
    if (mode == "round_prefer_floor") return static_cast<int64_t>(f);
    if (mode == "round_prefer_ceil") return static_cast<int64_t>(f) + 1;
  } else if (mode == "round_prefer_floor" || mode == "round_prefer_ceil") {
    return static_cast<int64_t>(std::round(x));
  }
  return fail("unknown nearest_mode '" + mode + "'");
}

Status resize(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  if (x.type() != ElementType::Float) return fail("expected a float tensor, got " + type_name(x.type()));
  const size_t r = x.rank();
  const bool v10 = ctx.opset() < 11;
  const std::string mode = ctx.node.attr_string("mode", "nearest");
  if (mode != "nearest" && mode != "linear") return fail("mode '" + mode + "' is not supported");
  // What operator set 18 added: only the plain form, on every axis, is supported.
  if (ctx.node.attr_int("antialias", 0) != 0 || ctx.node.attr("axes") ||
      ctx.node.attr_string("keep_aspect_ratio_policy", "stretch") != "stretch") {
    return fail("antialiasing, axes and aspect ratio policies are not supported");
  }
  const std::string transform = v10 ? "asymmetric" : ctx.node.attr_string("coordinate_transformation_mode", "half_pixel");
  const std::string nearest_mode = v10 ? "floor" : ctx.node.attr_string("nearest_mode", "round_prefer_floor");
  const float extrapolation = ctx.node.attr_float("extrapolation_value", 0.0f);
  const Tensor* roi = v10 ? nullptr : ctx.input(1);
  const Tensor* scales = ctx.input(v10 ? 1 : 2);
  const Tensor* sizes = v10 ? nullptr : ctx.input(3);
  std::vector<double> scale(r, 1.0);
  Shape out_shape = x.shape();
  if (sizes && sizes->size() > 0) {
    auto v = int_values(*sizes);
    if (!v || v->size() != r) return fail("sizes must hold one value per dimension");
    for (size_t d = 0; d < r; ++d) {
      out_shape[d] = (*v)[d];
      scale[d] = x.shape()[d] ? static_cast<double>(out_shape[d]) / static_cast<double>(x.shape()[d]) : 1.0;
    }
  } else if (scales && scales->size() > 0) {
    if (scales->type() != ElementType::Float || static_cast<size_t>(scales->size()) != r) {
      return fail("scales must hold one float per dimension");
    }
    for (size_t d = 0; d < r; ++d) {
      scale[d] = scales->data<float>()[d];
      if (scale[d] <= 0) return fail("scales must be positive");
      const double length = std::floor(static_cast<double>(x.shape()[d]) * scale[d]);
      if (!(length < static_cast<double>(kMaxBufferBytes))) return fail("scales give an output that is too large");
      out_shape[d] = static_cast<int64_t>(length);
    }
  } else {
    return fail("either scales or sizes must be given");
  }
  std::vector<double> roi_v(2 * r, 0.0);
  for (size_t d = 0; d < r; ++d) roi_v[r + d] = 1.0;
  if (roi && roi->size() == static_cast<int64_t>(2 * r) && roi->type() == ElementType::Float) {
    for (size_t i = 0; i < 2 * r; ++i) roi_v[i] = roi->data<float>()[i];
  }
  // Nearest sampling that never leaves the input copies rows through source indices (below).
  const bool copies = mode == "nearest" && transform != "tf_crop_and_resize" && r > 0;
  std::vector<Axis> axes(r);
  for (size_t d = 0; d < r; ++d) {
    const int64_t in = x.shape()[d], out = out_shape[d];
    if (in == 0 && out > 0) return fail("cannot resize an empty dimension");
    for (int64_t o = 0; o < out; ++o) {
      const double length = sizes && sizes->size() > 0 ? static_cast<double>(out) : static_cast<double>(in) * scale[d];
      auto c = source_coordinate(transform, static_cast<double>(o), scale[d], in, length, roi_v[d], roi_v[r + d]);
      if (!c) return std::unexpected(c.error());
      if (copies) {
        auto i = nearest(nearest_mode, *c);
        if (!i) return std::unexpected(i.error());
        axes[d].nearest.push_back(std::clamp<int64_t>(*i, 0, in - 1));
        continue;
      }
      axes[d].outside.push_back(transform == "tf_crop_and_resize" && (*c < 0 || *c > static_cast<double>(in - 1)));
      std::vector<Tap> taps;
      if (mode == "nearest") {
        auto i = nearest(nearest_mode, *c);
        if (!i) return std::unexpected(i.error());
        taps.push_back({std::clamp<int64_t>(*i, 0, in - 1), 1.0f});
      } else {
        const double p = std::clamp(*c, 0.0, static_cast<double>(in - 1));
        const auto i0 = static_cast<int64_t>(std::floor(p));
        const int64_t i1 = std::min(i0 + 1, in - 1);
        const auto w1 = static_cast<float>(p - static_cast<double>(i0));
        taps.push_back({i0, 1.0f - w1});
        if (w1 > 0 && i1 != i0) taps.push_back({i1, w1});
      }
      axes[d].taps.push_back(std::move(taps));
    }
  }
  auto result = make_tensor(ElementType::Float, out_shape);
  if (!result) return std::unexpected(result.error());
  const auto strides = strides_of(x.shape());
  const float* src = x.data<float>();
  float* dst = result->mutable_data<float>();
  // Each output row (the last axis) copies from one input row through the last axis's source
  // indices, the rows on the session's threads.
  if (copies) {
    if (result->size() == 0) {
      ctx.out[0] = std::move(*result);
      return {};
    }
    const int64_t width = out_shape[r - 1], rows = result->size() / width;
    const std::vector<int64_t>& last = axes[r - 1].nearest;
    parallel_for(rows, std::max<int64_t>(1, kElementGrain / width), [&](int64_t r0, int64_t r1) {
      for (int64_t row = r0; row < r1; ++row) {
        int64_t base = 0, rest = row;
        for (size_t d = r - 1; d-- > 0;) {
          base += axes[d].nearest[static_cast<size_t>(rest % out_shape[d])] * strides[d];
          rest /= out_shape[d];
        }
        float* out = dst + row * width;
        for (int64_t j = 0; j < width; ++j) out[j] = src[base + last[static_cast<size_t>(j)]];
      }
    });
    ctx.out[0] = std::move(*result);
    return {};
  }
  std::vector<int64_t> idx(r, 0);
  // Sum over the taps of dimensions d.. for the output index idx, from input offset `base`.
  auto sample = [&](auto&& self, size_t d, int64_t base) -> float {
    if (d == r) return src[base];
    float acc = 0.0f;
    for (const Tap& t : axes[d].taps[static_cast<size_t>(idx[d])]) acc += t.weight * self(self, d + 1, base + t.index * strides[d]);
    return acc;
  };
  for (int64_t o = 0; o < result->size(); ++o) {
    bool outside = false;
    for (size_t d = 0; d < r; ++d) outside = outside || axes[d].outside[static_cast<size_t>(idx[d])];
    dst[o] = outside ? extrapolation : sample(sample, 0, 0);
    for (size_t d = r; d-- > 0;) {
      if (++idx[d] < out_shape[d]) break;
      idx[d] = 0;
    }
  }
  ctx.out[0] = std::move(*result);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Resize", resize, 1, true},
};

}  // namespace

std::span<const OpEntry> resize_ops() { return kOps; }

}  // namespace vonnx::detail
