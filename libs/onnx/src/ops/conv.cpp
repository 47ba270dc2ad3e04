// Conv: grouped 1-D to 3-D convolution as im2col followed by one matrix product per group, the
// unfolding and the depthwise case split over the session's threads; 1-D groups of enough filters
// unfold their columns inside the packed product instead, where it runs, and other long 1-D
// outputs unfold blocks of positions into the panels that the product with constant weights reads,
// the filters' weights its left side. The fused form applies an activation to each group's result
// as soon as it is computed, while it is still in cache, and may add a constant to the result
// transposed to [batch, positions, filters], which the packed product writes directly.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "../fuse.h"
#include "broadcast.h"
#include "conv_geometry.h"
#include "gemm.h"
#include "matvec.h"
#include "movement.h"
#include "weight_product.h"

namespace vonnx::detail {
namespace {

// The strides that read `addend` at (image, position, filter) of a transposed 1-D convolution's
// result [batch, positions, filters], or nothing when its shape does not broadcast to that one
// (or would widen it).
std::optional<std::array<int64_t, 3>> transposed_strides(const Tensor& addend, const ConvGeometry& g) {
  const std::array<int64_t, 3> dims{g.batch, g.out[2], g.out_channels};
  if (addend.type() != ElementType::Float || addend.rank() > 3) return std::nullopt;
  std::array<int64_t, 3> strides{0, 0, 0};
  int64_t step = 1;
  for (size_t d = 0; d < addend.rank(); ++d) {
    const size_t a = addend.rank() - 1 - d, o = 2 - d;
    const int64_t v = addend.shape()[a];
    if (v != dims[o] && v != 1) return std::nullopt;
    strides[o] = v == 1 ? 0 : step;
    step *= v;
  }
  return strides;
}

// Output columns unfolded at a time for a 1-D convolution of depth k (channels times taps):
// about 256 KiB of them, in whole vectors.
// Column matrices of more floats than this (a cache's worth) are unfolded a block at a time.
constexpr int64_t kWholeColumns = 1 << 18;
// The most positions unfolded at a time into panels for the product with constant weights (eight
// panels), for convolutions of at least kPanelFilters filters (a row tile of that product).
constexpr int64_t kUnfoldedPositions = 8 * kWeightPanelColumns;
constexpr int64_t kPanelFilters = 4;
int64_t column_block(int64_t k) { return std::clamp<int64_t>((65536 / std::max<int64_t>(k, 1)) / 16 * 16, 64, 2048); }

// Positions [first, first + count) of a 1-D group's columns (depth k: channels times taps) as the
// panels of pack_weight_panels: depth step r of panel j holds tap r % taps of channel r / taps at
// positions first + 24 j onwards, the places past `count` zero.
void unfold_panels(const float* image, const ConvGeometry& g, int64_t first, int64_t count, int64_t k, float* panels) {
  const int64_t taps = g.kernel[2], width = kWeightPanelColumns;
  for (int64_t r = 0; r < k; ++r) {
    const float* plane = image + r / taps * g.in[2];
    for (int64_t j = 0; j * width < count; ++j) {
      const int64_t valid = std::min(width, count - j * width);
      float* out = panels + (j * k + r) * width;
      conv1d_row(plane, g, r % taps, first + j * width, first + j * width + valid, out);
      std::fill(out + valid, out + width, 0.0f);
    }
  }
}

// What every form of the float convolution reads: the geometry, the image (with the leaky ReLU
// applied unless the form applies it itself), the weights, the bias, the output and its sizes;
// each form (below) computes the whole output.
struct ConvJob {
  const ConvGeometry* g;
  const Tensor& x;
  const Tensor& w;
  const float* bias;
  float* dst;
  Activation act;
  int64_t cg, mg, k, osize, spread;
  bool direct;

  void by_planes() const;
  void by_packed_product(const Tensor* addend, const std::optional<std::array<int64_t, 3>>& sum_strides) const;
  Status by_taps_in_place(const Shape& out_shape, bool leak, float alpha, const Tensor* sum, bool* summed) const;
  void by_long_blocks(int64_t block) const;
  Status by_columns() const;
};

// Depthwise (one channel a filter): no unfolding, no matrix product.
void ConvJob::by_planes() const {
  // Every (image, channel) plane is its own filter: the planes are shared out.
  parallel_for(g->batch * g->group, std::max<int64_t>(spread / g->kernel_size(), 1), [&](int64_t p0, int64_t p1) {
    for (int64_t p = p0; p < p1; ++p) {
      const int64_t grp = p % g->group;
      float* o = dst + p * osize;
      std::fill_n(o, osize, bias ? bias[grp] : 0.0f);
      depthwise(x.data<float>() + p * g->in_size(), w.data<float>() + grp * k, *g, o);
      activate(act, o, osize);
    }
  });
}

// The packed product (enough filters and outputs to fill its tiles), writing the transposed sum
// with `addend` at `sum_strides`.
void ConvJob::by_packed_product(const Tensor* addend, const std::optional<std::array<int64_t, 3>>& sum_strides) const {
  // The packed product unfolds the columns as it packs them: no column matrix. The threads
  // share out blocks of output columns, each a whole product of its own. With too few panels of
  // columns to go round the threads evenly, the filters are cut into groups of whole tiles as
  // well (each group packs its columns again): a block is then the panels of one group.
  const int64_t unit = kPackedTileColumns, units = (osize + unit - 1) / unit;  // blocks of whole panels
  const int64_t threads = intra_op_threads(), tiles = (mg + kPackedTileRows - 1) / kPackedTileRows;
  int64_t groups = 1;
  if (threads > 1 && units < 4 * threads) {
    // The fewest groups that give every thread the same number of blocks, 4 tiles each at least.
    const int64_t most = std::max<int64_t>(tiles / 4, 1);
    groups = std::min(most, (2 * threads + units - 1) / units);
    while (groups < most && (units * groups) % threads != 0) ++groups;
  }
  const int64_t group_rows = (tiles + groups - 1) / groups * kPackedTileRows;
  groups = (mg + group_rows - 1) / group_rows;
  const int64_t grain = product_grain(2.0 * static_cast<double>(std::min(mg, group_rows) * unit) * static_cast<double>(k));
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * g->in_size();
      float* o = dst + (n * g->out_channels + grp * mg) * osize;
      const float* weights = w.data<float>() + grp * mg * k;
      const float* group_bias = bias ? bias + grp * mg : nullptr;
      parallel_for(units * groups, grain, [&](int64_t u0, int64_t u1) {
        for (int64_t u = u0; u < u1;) {  // the blocks of one filter group at a time
          const int64_t r0 = u / units * group_rows, r1 = std::min(r0 + group_rows, mg);
          const int64_t p0 = u % units, p1 = std::min(units, p0 + (u1 - u));
          TransposedSum sum{};
          if (addend) {
            const auto& st = *sum_strides;
            const int64_t m = grp * mg + r0;  // the block's first filter
            sum = {dst + n * osize * g->out_channels + m, g->out_channels, addend->data<float>() + n * st[0] + m * st[2],
                   st[1], st[2]};
          }
          packed_conv1d(*g, image, weights + r0 * k, r1 - r0, group_bias ? group_bias + r0 : nullptr, act, p0 * unit,
                        std::min(p1 * unit, osize), o + r0 * osize, addend ? &sum : nullptr);
          u += p1 - p0;
        }
      });
    }
  }
}

// Stride 1 along one dimension: each filter tile reads its taps from a padded copy of the group's
// channels, made here with the leaky ReLU (`leak`, slope `alpha`) when the node has one. Adds
// `sum` when it has the output's shape and says so in *summed.
Status ConvJob::by_taps_in_place(const Shape& out_shape, bool leak, float alpha, const Tensor* sum,
                                 bool* summed) const {
  const auto leaky = [alpha](float v) { return v >= 0 ? v : alpha * v; };
  if (sum && (sum->type() != ElementType::Float || sum->shape() != out_shape)) sum = nullptr;
  if (summed) *summed = sum != nullptr;
  // Planes 16 floats past a multiple of 1024 apart: the channels' rows at one position fall in
  // different sets of the L1 cache instead of the same few (with planes a multiple of 4 KiB apart).
  const int64_t plane = (g->pad_begin[2] + g->in[2] + g->pad_end[2] + 16 + 1023) / 1024 * 1024 + 16;
  auto size = checked_count({cg, plane}, sizeof(float));
  if (!size) return std::unexpected(size.error());
  // Kept by the calling thread between calls (a fresh buffer this large costs more in page
  // faults than the copy into it); the workers read it through `channels`.
  thread_local std::vector<float> padded;
  padded.resize(std::max(padded.size(), static_cast<size_t>(*size)));
  float* const channels = padded.data();
  // With fewer blocks than the threads can share evenly, the filters are cut into parts of
  // whole tiles of 6 as well.
  const int64_t block = 256, blocks = (osize + block - 1) / block, tiles = (mg + 5) / 6;
  const int64_t threads = intra_op_threads();
  int64_t parts = threads > 1 && blocks < 2 * threads ? std::min(tiles, (2 * threads + blocks - 1) / blocks) : 1;
  const int64_t part_rows = (tiles + parts - 1) / parts * 6;
  parts = (mg + part_rows - 1) / part_rows;
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * g->in_size();
      parallel_for(cg, std::max<int64_t>(kElementGrain / plane, 1), [&](int64_t c0, int64_t c1) {
        for (int64_t c = c0; c < c1; ++c) {
          float* row = channels + c * plane;
          std::fill_n(row, g->pad_begin[2], 0.0f);
          if (leak) std::transform(image + c * g->in[2], image + (c + 1) * g->in[2], row + g->pad_begin[2], leaky);
          else std::copy_n(image + c * g->in[2], g->in[2], row + g->pad_begin[2]);
          std::fill(row + g->pad_begin[2] + g->in[2], row + plane, 0.0f);
        }
      });
      float* o = dst + (n * g->out_channels + grp * mg) * osize;
      const float* weights = w.data<float>() + grp * mg * k;
      const float* group_bias = bias ? bias + grp * mg : nullptr;
      parallel_for(blocks * parts, product_grain(2.0 * static_cast<double>(std::min(mg, part_rows) * block) * static_cast<double>(k)),
                   [&](int64_t i0, int64_t i1) {
                     for (int64_t i = i0; i < i1; ++i) {
                       const int64_t first = i / parts * block, last = std::min(osize, first + block);
                       const int64_t r0 = i % parts * part_rows, rows = std::min(part_rows, mg - r0);
                       conv1d_direct(channels, plane, *g, weights + r0 * k, rows, group_bias ? group_bias + r0 : nullptr,
                                     first, last, o + r0 * osize);
                       if (act != Activation::None) {
                         for (int64_t m = r0; m < r0 + rows; ++m) activate(act, o + m * osize + first, last - first);
                       }
                       if (sum) {
                         const float* add = sum->data<float>() + (o - dst);
                         for (int64_t m = r0; m < r0 + rows; ++m) {
                           float* row = o + m * osize;
                           for (int64_t j = first; j < last; ++j) row[j] += add[m * osize + j];
                         }
                       }
                     }
                   });
    }
  }
  return {};
}

// A long 1-D output, a block of `block` columns at a time.
void ConvJob::by_long_blocks(int64_t block) const {
  // A long 1-D output: the columns are unfolded a block at a time into a buffer of the thread
  // that stays in its cache, each block one product of its own, the blocks shared out. With a
  // row tile's worth of filters they unfold into the panels of the product with constant
  // weights, the filters' rows of weights its left side, so the result lands in place (blocks
  // of up to 8 panels, four for each thread at least); with fewer, into a column matrix for the
  // library product.
  const bool into_panels = mg >= kPanelFilters;
  const int64_t share = (osize + 4 * intra_op_threads() - 1) / (4 * intra_op_threads());
  const int64_t width =
      into_panels ? std::clamp<int64_t>((share + kWeightPanelColumns - 1) / kWeightPanelColumns * kWeightPanelColumns,
                                        kWeightPanelColumns, kUnfoldedPositions)
                  : block;
  const int64_t blocks = (osize + width - 1) / width;
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * g->in_size();
      float* o = dst + (n * g->out_channels + grp * mg) * osize;
      const float* weights = w.data<float>() + grp * mg * k;
      parallel_for(blocks, product_grain(2.0 * static_cast<double>(mg * width) * static_cast<double>(k)),
                   [&](int64_t b0, int64_t b1) {
                     thread_local std::vector<float> store;
                     store.resize(static_cast<size_t>(into_panels ? weight_panels_size(k, width) + 16 : k * width));
                     // The panels start on a cache line: the tile's loads of them are aligned.
                     float* const columns = into_panels ? std::assume_aligned<64>(reinterpret_cast<float*>(
                                                              (reinterpret_cast<uintptr_t>(store.data()) + 63) / 64 * 64))
                                                        : store.data();
                     for (int64_t b = b0; b < b1; ++b) {
                       const int64_t first = b * width, count = std::min(width, osize - first);
                       if (into_panels) {
                         unfold_panels(image, *g, first, count, k, columns);
                         weight_product(mg, count, k, weights, k, columns, nullptr, Activation::None, o + first, osize);
                         for (int64_t m = 0; bias && m < mg; ++m) {
                           float* row = o + m * osize + first;
                           for (int64_t j = 0; j < count; ++j) row[j] += bias[grp * mg + m];
                         }
                       } else {
                         im2col_columns(image, *g, first, first + count, columns);
                         if (bias) {
                           for (int64_t m = 0; m < mg; ++m) std::fill_n(o + m * osize + first, count, bias[grp * mg + m]);
                         }
                         sgemm(false, false, mg, count, k, 1.0f, weights, k, columns, count, bias ? 1.0f : 0.0f,
                               o + first, osize);
                       }
                       if (act != Activation::None) {
                         for (int64_t m = 0; m < mg; ++m) activate(act, o + m * osize + first, count);
                       }
                     }
                   });
    }
  }
}

// The general form: the columns unfolded whole (none for a 1x1 convolution without pads and
// strides), one library product per image and group.
Status ConvJob::by_columns() const {
  auto scratch = checked_count({direct ? 0 : k, osize}, sizeof(float));
  if (!scratch) return std::unexpected(scratch.error());
  const std::unique_ptr<float[]> columns(new float[static_cast<size_t>(*scratch)]);  // im2col writes every value
  for (int64_t n = 0; n < g->batch; ++n) {
    for (int64_t grp = 0; grp < g->group; ++grp) {
      const float* image = x.data<float>() + (n * g->channels + grp * cg) * g->in_size();
      float* o = dst + (n * g->out_channels + grp * mg) * osize;
      const float* cols = image;
      if (!direct) {
        parallel_for(k, spread, [&](int64_t r0, int64_t r1) { im2col_rows(image, *g, columns.get(), r0, r1); });
        cols = columns.get();
      }
      if (bias) {  // the product adds onto the bias
        for (int64_t m = 0; m < mg; ++m) std::fill_n(o + m * osize, osize, bias[grp * mg + m]);
      }
      sgemm(false, false, mg, osize, k, 1.0f, w.data<float>() + grp * mg * k, k, cols, osize, bias ? 1.0f : 0.0f, o, osize);
      if (act != Activation::None) {
        parallel_for(mg * osize, kElementGrain, [&](int64_t e0, int64_t e1) { activate(act, o + e0, e1 - e0); });
      }
    }
  }
  return {};
}

// With `addend`: the result [N, M, O] transposed to [N, O, M] and added to addend (broadcast).
// With `sum`, the direct 1-D form adds it to each block of the result as it is computed when it
// has the result's shape, and sets *summed; the caller adds it to the result of every other form.
Status convolve(KernelContext& ctx, Activation act, const Tensor* addend = nullptr, const Tensor* sum = nullptr,
                bool* summed = nullptr) {
  const Tensor& given = *ctx.in[0];
  const Tensor& w = *ctx.in[1];
  const Tensor* b = ctx.input(2);
  if (given.type() != ElementType::Float || w.type() != ElementType::Float || (b && b->type() != ElementType::Float)) {
    return fail("Conv needs float tensors");
  }
  auto g = conv_geometry(ctx.node, given.shape(), w.shape());
  if (!g) return std::unexpected(g.error());
  if (b && b->size() != g->out_channels) return fail("bias has " + std::to_string(b->size()) + " values");
  // The packed product writes a sum of the transposed result itself; other convolutions and
  // addends of other shapes take the transposition and the sum after them.
  const bool packed = g->spatial == 1 && takes_packed_product(g->out_channels / g->group, g->out_size());
  const auto sum_strides = addend && packed ? transposed_strides(*addend, *g) : std::nullopt;
  if (addend && !sum_strides) {
    if (auto s = convolve(ctx, act); !s) return s;
    auto t = permute(ctx.out[0], {0, 2, 1});
    if (!t) return std::unexpected(t.error());
    auto r = broadcast2<float, float, float>(*t, *addend, [](float a, float b) { return a + b; });
    if (!r) return std::unexpected(r.error());
    ctx.out[0] = std::move(*r);
    return {};
  }
  Shape out_shape = g->out_shape();
  if (addend) std::swap(out_shape[1], out_shape[2]);
  auto out = make_tensor(ElementType::Float, out_shape, false);  // every element is written
  if (!out) return std::unexpected(out.error());
  const int64_t cg = g->channels / g->group;
  const int64_t mg = g->out_channels / g->group;
  const int64_t k = cg * g->kernel_size();
  const int64_t osize = g->out_size();
  const bool direct = g->kernel_size() == 1 && g->pad_begin == std::array<int64_t, 3>{0, 0, 0} &&
                      g->pad_end == std::array<int64_t, 3>{0, 0, 0} && g->stride == std::array<int64_t, 3>{1, 1, 1};
  const bool per_channel = cg == 1 && mg == 1;  // depthwise: no unfolding, no matrix product
  float* dst = out->mutable_data<float>();
  const float* bias = b ? b->data<float>() : nullptr;
  const int64_t spread = std::max<int64_t>(kElementGrain / std::max<int64_t>(osize, 1), 1);  // planes per chunk
  // Stride 1 along one dimension: each filter tile reads its taps straight from a padded copy of
  // the group's channels, no columns unfolded.
  const bool taps_in_place = !per_channel && !packed && g->spatial == 1 && g->stride[2] == 1 && !direct && avx2_kernels() &&
                             osize >= 64 && mg >= 4;
  // A leaky ReLU of the image fused into the convolution: applied as the padded copy is made, or
  // to a copy of the image the other forms read.
  const Attribute* leak = ctx.node.attr("input_alpha");
  const float alpha = leak ? leak->f : 0.0f;
  const auto leaky = [alpha](float v) { return v >= 0 ? v : alpha * v; };
  Tensor leaked;
  if (leak && !taps_in_place) {
    leaked = Tensor::uninitialized(ElementType::Float, given.shape());
    const float* from = given.data<float>();
    float* to = leaked.mutable_data<float>();
    parallel_for(given.size(), kElementGrain, [&](int64_t e0, int64_t e1) { std::transform(from + e0, from + e1, to + e0, leaky); });
  }
  const Tensor& x = leak && !taps_in_place ? leaked : given;
  const ConvJob job{&*g, x, w, bias, dst, act, cg, mg, k, osize, spread, direct};
  if (per_channel) {
    job.by_planes();
  } else if (packed) {
    job.by_packed_product(addend, sum_strides);
  } else if (taps_in_place) {
    if (auto done = job.by_taps_in_place(out->shape(), leak != nullptr, alpha, sum, summed); !done) return done;
  } else if (const int64_t block = column_block(k);
             g->spatial == 1 && !direct && osize > block && k * osize > kWholeColumns) {
    job.by_long_blocks(block);
  } else if (auto done = job.by_columns(); !done) {
    return done;
  }
  ctx.out[0] = std::move(*out);
  return {};
}

Status conv(KernelContext& ctx) { return convolve(ctx, Activation::None); }

// Inputs x, w, bias (possibly absent) and, when the node has one, the addend of the transposed result.
Status conv_activation(KernelContext& ctx) {
  const int64_t act = ctx.node.attr_int("activation", 0);
  if (act < 0 || act > static_cast<int64_t>(Activation::GeluTanh)) return fail("unknown activation " + std::to_string(act));
  // A fifth input: a value added to the result (broadcast where its shape differs).
  const Tensor* sum = ctx.input(4);
  if (sum && sum->type() != ElementType::Float) return fail("operand types float and " + type_name(sum->type()) + " differ");
  bool summed = false;
  if (auto s = convolve(ctx, static_cast<Activation>(act), ctx.input(3), sum, &summed); !s || !sum || summed) return s;
  auto r = broadcast2<float, float, float>(ctx.out[0], *sum, [](float a, float b) { return a + b; });
  if (!r) return std::unexpected(r.error());
  ctx.out[0] = std::move(*r);
  return {};
}

constexpr OpEntry kOps[] = {
    {"", "Conv", conv, 2, true},
};

// Made by the fusions only: Conv followed by an activation ("activation" holds which).
constexpr OpEntry kConvActivation = {"vireth.fused", "ConvActivation", conv_activation, 2, true};

}  // namespace

std::span<const OpEntry> conv_ops() { return kOps; }
const OpEntry& conv_activation_op() { return kConvActivation; }

}  // namespace vonnx::detail
