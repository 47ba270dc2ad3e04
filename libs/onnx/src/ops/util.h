// Helpers shared by the kernels: type dispatch, axis handling, reading index tensors.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../kernel.h"

// The row kernels are built twice, for AVX2 and for any x86-64, the better build chosen when the
// program loads. A thread-sanitised build keeps the one default build: that choice runs before
// the sanitizer's runtime has started, and instrumented, it crashes there.
#if defined(__SANITIZE_THREAD__)
#define VONNX_ROW_KERNEL_CLONES
#else
#define VONNX_ROW_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace vonnx::detail {

// Calls f(T{}) for the T among Ts whose element type is `type`; an error names unsupported types.
template <class... Ts, class F>
Status visit_types(ElementType type, F&& f) {
  Status result = fail("element type " + type_name(type) + " is not supported here");
  ((element_type_of<Ts>() == type ? (result = f(Ts{}), true) : false) || ...);
  return result;
}

template <class F> Status visit_numeric(ElementType type, F&& f) {
  return visit_types<float, int64_t, int32_t, int8_t, uint8_t>(type, std::forward<F>(f));
}
template <class F> Status visit_signed(ElementType type, F&& f) {
  return visit_types<float, int64_t, int32_t, int8_t>(type, std::forward<F>(f));
}

// `axis` in [-rank, rank) made non-negative.
inline Result<int64_t> normalize_axis(int64_t axis, int64_t rank) {
  if (axis < -rank || axis >= std::max<int64_t>(rank, 1)) {
    return fail("axis " + std::to_string(axis) + " is out of range for rank " + std::to_string(rank));
  }
  return axis < 0 ? axis + rank : axis;
}

// The values of an int32 or int64 tensor.
inline Result<std::vector<int64_t>> int_values(const Tensor& t) {
  std::vector<int64_t> v;
  if (t.type() == ElementType::Int64) {
    v.assign(t.data<int64_t>(), t.data<int64_t>() + t.size());
  } else if (t.type() == ElementType::Int32) {
    v.assign(t.data<int32_t>(), t.data<int32_t>() + t.size());
  } else {
    return fail("expected an int64 or int32 tensor, got " + type_name(t.type()));
  }
  return v;
}

// Row-major element strides.
inline std::vector<int64_t> strides_of(const Shape& shape) {
  std::vector<int64_t> s(shape.size(), 1);
  for (size_t i = shape.size(); i-- > 1;) s[i - 1] = s[i] * shape[i];
  return s;
}

// Product of shape[from, to).
inline int64_t span_size(const Shape& shape, size_t from, size_t to) {
  int64_t n = 1;
  for (size_t i = from; i < to && i < shape.size(); ++i) n *= shape[i];
  return n;
}

inline Status same_type(const Tensor& a, const Tensor& b) {
  if (a.type() != b.type()) return fail("operand types differ: " + type_name(a.type()) + " and " + type_name(b.type()));
  return {};
}

// The largest buffer a kernel allocates, so that a hostile model gets an error instead of
// exhausting memory.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 32;

// The product of `factors` elements of `bytes` each, or an error when negative or above the limit.
inline Result<int64_t> checked_count(std::initializer_list<int64_t> factors, size_t bytes) {
  const int64_t limit = kMaxBufferBytes / static_cast<int64_t>(std::max<size_t>(bytes, 1));
  for (int64_t d : factors) {
    if (d < 0) return fail("negative size");
  }
  const auto n = checked_element_count(std::span(factors.begin(), factors.size()));
  if (!n || *n > limit) return fail("buffer is too large");
  return *n;
}

// A new tensor for an output, refusing shapes beyond what can be allocated; zero-filled unless
// `zeroed` is false (for kernels that write every element).
inline Result<Tensor> make_tensor(ElementType type, Shape shape, bool zeroed = true) {
  const int64_t limit = kMaxBufferBytes / static_cast<int64_t>(std::max<size_t>(element_size(type), 1));
  for (int64_t d : shape) {
    if (d < 0) return fail("negative dimension in output shape " + shape_text(shape));
  }
  const auto n = checked_element_count(shape);
  if (!n || *n > limit) return fail("output shape " + shape_text(shape) + " is too large");
  return zeroed ? Tensor::zeros(type, std::move(shape)) : Tensor::uninitialized(type, std::move(shape));
}

// A buffer of floats, 64-byte aligned, that grows to the largest count asked of it and is kept
// between calls: a kernel's scratch, one per thread (thread_local). What it held is lost when it
// grows.
class ScratchBuffer {
 public:
  float* floats(size_t count) {
    if (capacity_ < count) {
      data_.reset(static_cast<float*>(std::aligned_alloc(64, (count * sizeof(float) + 63) / 64 * 64)));
      capacity_ = count;
    }
    return data_.get();
  }

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  std::unique_ptr<float, Free> data_;
  size_t capacity_ = 0;
};

// Tile t of a block of `rows` rows cut into tiles of at most Rows: its first row and its number of
// rows. The rows are shared out as evenly as Rows allows (9 rows in tiles of 4 make three tiles of
// 3, not 4 + 4 + 1), since a tile of a row or two waits on its few sums instead of filling the
// multipliers.
struct RowTile {
  int64_t first, count;
};
template <int64_t Rows> int64_t row_tile_count(int64_t rows) { return (rows + Rows - 1) / Rows; }
template <int64_t Rows> RowTile row_tile(int64_t rows, int64_t t) {
  const int64_t tiles = row_tile_count<Rows>(rows);
  const int64_t first = rows * t / tiles;
  return {first, rows * (t + 1) / tiles - first};
}

}  // namespace vonnx::detail
