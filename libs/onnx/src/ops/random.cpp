// Random tensors shaped like their input: RandomNormalLike and RandomUniformLike. With a "seed"
// attribute every run draws the same values (the generator starts from the seed each run);
// without one each run draws from a fresh seed.
#include <bit>
#include <random>

#include "cast.h"
#include "util.h"

namespace vonnx::detail {
namespace {

// The element type asked for by "dtype" (the input's type when absent): float or float16.
Result<ElementType> random_type(const KernelContext& ctx) {
  const auto type = static_cast<ElementType>(ctx.node.attr_int("dtype", static_cast<int64_t>(ctx.in[0]->type())));
  if (type != ElementType::Float && type != ElementType::Float16) {
    return fail("random values of type " + type_name(type) + " are not supported");
  }
  return type;
}

std::mt19937 generator(const Node& node) {
  if (const Attribute* seed = node.attr("seed")) return std::mt19937(std::bit_cast<uint32_t>(seed->f));
  return std::mt19937(std::random_device{}());
}

// Fills a tensor of the input's shape with draws of `dist`, then narrows it to the asked type.
template <class Dist> Status fill_random(KernelContext& ctx, Dist dist) {
  auto type = random_type(ctx);
  if (!type) return std::unexpected(type.error());
  auto out = make_tensor(ElementType::Float, ctx.in[0]->shape(), false);
  if (!out) return std::unexpected(out.error());
  std::mt19937 rng = generator(ctx.node);
  float* v = out->mutable_data<float>();
  for (int64_t i = 0; i < out->size(); ++i) v[i] = dist(rng);
  ctx.out[0] = *type == ElementType::Float ? std::move(*out) : cast_tensor(*out, *type);
  return {};
}

Status random_normal_like(KernelContext& ctx) {
  const float scale = ctx.node.attr_float("scale", 1.0f);
  if (!(scale >= 0.0f)) return fail("scale must not be negative");
  return fill_random(ctx, std::normal_distribution<float>(ctx.node.attr_float("mean", 0.0f), scale));
}

Status random_uniform_like(KernelContext& ctx) {
  const float low = ctx.node.attr_float("low", 0.0f), high = ctx.node.attr_float("high", 1.0f);
  if (!(low <= high)) return fail("low must not exceed high");
  return fill_random(ctx, std::uniform_real_distribution<float>(low, high));
}

// Not foldable: a model may leave the seed out and expect new values each run.
constexpr OpEntry kOps[] = {
    {"", "RandomNormalLike", random_normal_like, 1, false, false},
    {"", "RandomUniformLike", random_uniform_like, 1, false, false},
};

}  // namespace

std::span<const OpEntry> random_ops() { return kOps; }

}  // namespace vonnx::detail
