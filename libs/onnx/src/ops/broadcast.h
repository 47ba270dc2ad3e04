// The broadcasting kernel shared by every elementwise operator with more than one operand:
// numpy-style shape alignment, dimensions merged where the operands allow, and a walk over the
// output in contiguous rows.
#pragma once

#include <array>

#include "../parallel.h"
#include "util.h"

namespace vonnx::detail {

// Elements per thread below which an elementwise loop stays on one thread.
constexpr int64_t kElementGrain = 16384;

template <size_t K>
class Broadcast {
 public:
  static Result<Broadcast> make(const std::array<const Shape*, K>& shapes) {
    Broadcast b;
    size_t rank = 0;
    for (const Shape* s : shapes) rank = std::max(rank, s->size());
    b.out_.assign(rank, 1);
    for (size_t d = 0; d < rank; ++d) {
      int64_t dim = 1;
      for (const Shape* s : shapes) {
        const size_t pad = rank - s->size();
        const int64_t v = d < pad ? 1 : (*s)[d - pad];
        if (v == dim || v == 1) continue;
        if (dim != 1) return fail("shapes " + list(shapes) + " cannot be broadcast");
        dim = v;
      }
      b.out_[d] = dim;
    }
    for (int64_t d : b.out_) {
      if (d < 0) return fail("negative dimension in " + shape_text(b.out_));
    }
    const auto total = checked_element_count(b.out_);
    if (!total || *total > kMaxBufferBytes) return fail("output shape " + shape_text(b.out_) + " is too large");
    // Per-operand strides over the output's dimensions (0 where the operand is broadcast).
    std::array<std::vector<int64_t>, K> strides;
    for (size_t k = 0; k < K; ++k) {
      const Shape& s = *shapes[k];
      const size_t pad = rank - s.size();
      strides[k].assign(rank, 0);
      int64_t stride = 1;
      for (size_t d = rank; d-- > pad;) {
        const int64_t v = s[d - pad];
        strides[k][d] = (v == 1 && b.out_[d] != 1) ? 0 : stride;
        stride *= v;
      }
    }
    // Merge neighbouring dimensions that every operand walks contiguously.
    for (size_t d = 0; d < rank; ++d) {
      if (b.out_[d] == 1) continue;
      if (!b.dims_.empty()) {
        bool merge = true;
        for (size_t k = 0; k < K; ++k) merge = merge && b.strides_[k].back() == strides[k][d] * b.out_[d];
        if (merge) {
          b.dims_.back() *= b.out_[d];
          for (size_t k = 0; k < K; ++k) b.strides_[k].back() = strides[k][d];
          continue;
        }
      }
      b.dims_.push_back(b.out_[d]);
      for (size_t k = 0; k < K; ++k) b.strides_[k].push_back(strides[k][d]);
    }
    return b;
  }

  const Shape& shape() const { return out_; }

  // Elements of each contiguous output row, and the number of rows.
  int64_t row_length() const { return dims_.empty() ? 1 : dims_.back(); }
  int64_t row_count() const {
    const int64_t n = row_length();
    return n == 0 ? 0 : element_count(out_) / n;
  }

  // Calls f(offsets, n, inner_strides, out_offset) for each contiguous output row of n elements;
  // element i of the row reads operand k at offsets[k] + i * inner_strides[k].
  template <class F> void rows(F&& f) const { rows(0, row_count(), std::forward<F>(f)); }

  // The same for rows [first, last) only.
  template <class F> void rows(int64_t first, int64_t last, F&& f) const {
    std::array<int64_t, K> off{};
    std::array<int64_t, K> inner{};
    if (element_count(out_) == 0 || first >= last) return;
    if (dims_.empty()) {
      f(off.data(), int64_t{1}, inner.data(), int64_t{0});
      return;
    }
    const size_t r = dims_.size();
    const int64_t n = dims_[r - 1];
    for (size_t k = 0; k < K; ++k) inner[k] = strides_[k][r - 1];
    std::vector<int64_t> idx(r - 1, 0);
    for (int64_t rest = first, d = static_cast<int64_t>(r) - 2; d >= 0; --d) {  // the indices of row `first`
      idx[static_cast<size_t>(d)] = rest % dims_[static_cast<size_t>(d)];
      rest /= dims_[static_cast<size_t>(d)];
      for (size_t k = 0; k < K; ++k) off[k] += idx[static_cast<size_t>(d)] * strides_[k][static_cast<size_t>(d)];
    }
    for (int64_t o = first; o < last; ++o) {
      f(off.data(), n, inner.data(), o * n);
      for (size_t d = r - 1; d-- > 0;) {
        ++idx[d];
        for (size_t k = 0; k < K; ++k) off[k] += strides_[k][d];
        if (idx[d] < dims_[d]) break;
        for (size_t k = 0; k < K; ++k) off[k] -= strides_[k][d] * dims_[d];
        idx[d] = 0;
      }
    }
  }

  // rows() split over the session's threads in bands of at least `grain` elements.
  template <class F> void parallel_rows(int64_t grain, F&& f) const {
    const int64_t n = std::max<int64_t>(row_length(), 1);
    parallel_for(row_count(), std::max<int64_t>(grain / n, 1), [&](int64_t first, int64_t last) { rows(first, last, f); });
  }

 private:
  static std::string list(const std::array<const Shape*, K>& shapes) {
    std::string s;
    for (const Shape* p : shapes) s += (s.empty() ? "" : " and ") + shape_text(*p);
    return s;
  }

  Shape out_;
  Shape dims_;
  std::array<std::vector<int64_t>, K> strides_;
};

// out[i] = f(a[i], b[i]) over the broadcast shape of a and b.
template <class R, class A, class B, class F>
Result<Tensor> broadcast2(const Tensor& a, const Tensor& b, F&& f) {
  auto bc = Broadcast<2>::make({&a.shape(), &b.shape()});
  if (!bc) return std::unexpected(bc.error());
  auto out = make_tensor(element_type_of<R>(), bc->shape(), false);
  if (!out) return out;
  const A* pa = a.data<A>();
  const B* pb = b.data<B>();
  R* po = out->template mutable_data<R>();
  bc->parallel_rows(kElementGrain, [&](const int64_t* off, int64_t n, const int64_t* st, int64_t o) {
    const A* ra = pa + off[0];
    const B* rb = pb + off[1];
    R* ro = po + o;
    if (st[0] == 1 && st[1] == 1) {
      for (int64_t i = 0; i < n; ++i) ro[i] = f(ra[i], rb[i]);
    } else if (st[0] == 1 && st[1] == 0) {  // one value of b for the row (a channel's scale)
      const B v = rb[0];
      for (int64_t i = 0; i < n; ++i) ro[i] = f(ra[i], v);
    } else if (st[0] == 0 && st[1] == 1) {
      const A v = ra[0];
      for (int64_t i = 0; i < n; ++i) ro[i] = f(v, rb[i]);
    } else {
      for (int64_t i = 0; i < n; ++i) ro[i] = f(ra[i * st[0]], rb[i * st[1]]);
    }
  });
  return out;
}

}  // namespace vonnx::detail
