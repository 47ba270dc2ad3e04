// Conv: grouped 1-D to 3-D convolution as im2col followed by one matrix product per group.
#include <algorithm>
#include <cstring>

#include "conv_geometry.h"
#include "gemm.h"

namespace vonnx::detail {
namespace {

Status conv(KernelContext& ctx) {
  const Tensor& x = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  const Tensor* b = ctx.input(2);
  if (x.type() != ElementType::Float || w.type() != ElementType::Float || (b && b->type() != ElementType::Float)) {
    return fail("Conv needs float tensors");
  }
  auto g = conv_geometry(ctx.node, x.shape(), w.shape());
  if (!g) return std::unexpected(g.error());
  if (b && b->size() != g->out_channels) return fail("bias has " + std::to_string(b->size()) + " values");
  auto out = make_tensor(ElementType::Float, g->out_shape());
  if (!out) return std::unexpected(out.error());
  const int64_t cg = g->channels / g->group;
  const int64_t mg = g->out_channels / g->group;
  const int64_t k = cg * g->kernel_size();
  const int64_t osize = g->out_size();
  const bool direct = g->kernel_size() == 1 && g->pad_begin == std::array<int64_t, 3>{0, 0, 0} &&
                      g->pad_end == std::array<int64_t, 3>{0, 0, 0} && g->stride == std::array<int64_t, 3>{1, 1, 1};
  const bool per_channel = cg == 1 && mg == 1;  // depthwise: no unfolding, no matrix product
  auto scratch = checked_count({direct || per_channel ? 0 : k, osize}, sizeof(float));
  if (!scratch) return std::unexpected(scratch.error());
  std::vector<float> columns(static_cast<size_t>(*scratch));
  float* dst = out->mutable_data<float>();
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * g->in_size();
      float* o = dst + (n * g->out_channels + grp * mg) * osize;
      if (per_channel) {
        depthwise(image, w.data<float>() + grp * k, *g, o);
        continue;
      }
      const float* cols = image;
      if (!direct) {
        im2col(image, cg, *g, columns.data());
        cols = columns.data();
      }
      if (b) {  // the product adds onto the bias
        for (int64_t m = 0; m < mg; ++m) std::fill_n(o + m * osize, osize, b->data<float>()[grp * mg + m]);
      }
      sgemm(false, false, mg, osize, k, 1.0f, w.data<float>() + grp * mg * k, k, cols, osize, b ? 1.0f : 0.0f, o, osize);
    }
    if (b && per_channel) {
      for (int64_t m = 0; m < g->out_channels; ++m) {
        float* o = dst + (n * g->out_channels + m) * osize;
        const float bias = b->data<float>()[m];
        for (int64_t i = 0; i < osize; ++i) o[i] += bias;
      }
    }
  }
  ctx.out[0] = std::move(*out);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Conv", conv, 2, true},
};

}  // namespace

std::span<const OpEntry> conv_ops() { return kOps; }

}  // namespace vonnx::detail
