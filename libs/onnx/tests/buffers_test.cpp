// The buffers a session keeps from run to run: reused by size, zeroed when asked, bounded by what
// the runs held at once, kept for every size a repeated run needs, and safe to hold past the cache.
#include <gtest/gtest.h>

#include <optional>

#include "buffers.h"
#include "vonnx/tensor.h"

namespace vonnx::detail {
namespace {

constexpr int64_t kLarge = 100000;  // floats: well above what is worth keeping

TEST(Buffers, AFreedBufferServesTheNextRequestOfItsSizeAndIsZeroedWhenAsked) {
  BufferCache cache;
  CacheScope scope(&cache);
  const void* first = nullptr;
  {
    Tensor t = Tensor::uninitialized(ElementType::Float, {kLarge});
    first = t.raw();
    std::fill_n(t.mutable_data<float>(), kLarge, 7.0f);
  }
  EXPECT_GE(cache.cached_bytes(), static_cast<size_t>(kLarge) * 4);
  // A slightly smaller request falls in the same size class.
  Tensor z = Tensor::zeros(ElementType::Float, {kLarge - 100});
  EXPECT_EQ(z.raw(), first);
  for (float v : z.values<float>()) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(cache.cached_bytes(), 0u);
  // Small tensors and threads without a cache use the allocator.
  Tensor small = Tensor::zeros(ElementType::Float, {16});
  EXPECT_EQ(cache.cached_bytes(), 0u);
}

TEST(Buffers, KeepsNoMoreThanTheRunsHeldAtOnce) {
  BufferCache cache;
  CacheScope scope(&cache);
  {
    Tensor a = Tensor::uninitialized(ElementType::Float, {kLarge});
  }
  const size_t one = cache.cached_bytes();
  // Ever larger shapes, one at a time: the cache never holds more than the largest of them.
  for (int64_t n = 2; n <= 10; ++n) {
    Tensor t = Tensor::uninitialized(ElementType::Float, {kLarge * n});
    t = Tensor();
    EXPECT_LE(cache.cached_bytes(), one * static_cast<size_t>(n) * 5 / 4) << n;
  }
}

TEST(Buffers, ARepeatedRunKeepsValuesOfMoreSizesThanItHoldsAtOnce) {
  BufferCache cache;
  CacheScope scope(&cache);
  // Three sizes, at most two alive at once: the run holds 6 units at its peak, its values take 7.
  for (int round = 0; round < 4; ++round) {
    Tensor a = Tensor::uninitialized(ElementType::Float, {kLarge});
    Tensor b = Tensor::uninitialized(ElementType::Float, {4 * kLarge});
    a = Tensor();
    Tensor c = Tensor::uninitialized(ElementType::Float, {2 * kLarge});
    b = Tensor();
    c = Tensor();
    if (round > 0) {
      EXPECT_GE(cache.cached_bytes(), static_cast<size_t>(7 * kLarge) * 4) << round;
    }
  }
}

TEST(Buffers, ABufferMayOutliveItsCache) {
  std::optional<Tensor> kept;
  {
    BufferCache cache;
    CacheScope scope(&cache);
    kept = Tensor::zeros(ElementType::Float, {kLarge});
  }
  kept->mutable_data<float>()[kLarge - 1] = 3.0f;  // still owned (checked by the sanitizer build)
  EXPECT_EQ(kept->data<float>()[kLarge - 1], 3.0f);
  kept.reset();  // returns the buffer to the cache's state, which then goes
  Tensor plain = Tensor::zeros(ElementType::Float, {kLarge});
  EXPECT_EQ(plain.data<float>()[0], 0.0f);
}

}  // namespace
}  // namespace vonnx::detail
