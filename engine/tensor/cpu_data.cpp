// Kernels that move data: copies and conversions, row gathers and scatters, concat, pad, fill,
// repeat, argmax.
#include <algorithm>
#include <cstring>

#include "tensor/cpu_ops.h"
#include "tensor/fp16.h"
#include "tensor/op_params.h"
#include "tensor/types.h"
#include "tensor/vec.h"

namespace vt {
namespace {

using CopyRowFn = void (*)(const char* src, size_t snb, char* dst, size_t dnb, int64_t n);

template <Type S, Type D>
void copy_row(const char* src, size_t snb, char* dst, size_t dnb, int64_t n) {
  // Contiguous F32 <-> F16 rows use the vector conversions.
  if constexpr (S == Type::F32 && D == Type::F16) {
    if (snb == 4 && dnb == 2) return f32_to_f16_row(reinterpret_cast<const float*>(src), reinterpret_cast<uint16_t*>(dst), n);
  }
  if constexpr (S == Type::F16 && D == Type::F32) {
    if (snb == 2 && dnb == 4) return row_to_f32(Type::F16, src, reinterpret_cast<float*>(dst), n);
  }
  for (int64_t i = 0; i < n; ++i) {
    float v;
    if constexpr (S == Type::F32) {
      std::memcpy(&v, src + i * snb, 4);
    } else {
      uint16_t h;
      std::memcpy(&h, src + i * snb, 2);
      v = S == Type::F16 ? fp16_to_fp32(h) : bf16_to_fp32(h);
    }
    if constexpr (D == Type::F32) {
      std::memcpy(dst + i * dnb, &v, 4);
    } else {
      const uint16_t h = D == Type::F16 ? fp32_to_fp16(v) : fp32_to_bf16(v);
      std::memcpy(dst + i * dnb, &h, 2);
    }
  }
}

template <size_t kSize>
void copy_bytes_row(const char* src, size_t snb, char* dst, size_t dnb, int64_t n) {
  if (snb == kSize && dnb == kSize) {
    std::memcpy(dst, src, n * kSize);
    return;
  }
  for (int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dnb, src + i * snb, kSize);
}

int float_index(Type t) { return t == Type::F32 ? 0 : t == Type::F16 ? 1 : t == Type::BF16 ? 2 : -1; }

// The row copier between two types (same-type copies move bytes).
CopyRowFn row_copier(Type s, Type d) {
  if (s == d) {
    switch (type_size(s)) {
      case 1: return copy_bytes_row<1>;
      case 2: return copy_bytes_row<2>;
      case 4: return copy_bytes_row<4>;
      case 8: return copy_bytes_row<8>;
      default: return nullptr;
    }
  }
  static constexpr CopyRowFn kTable[3][3] = {
      {copy_row<Type::F32, Type::F32>, copy_row<Type::F32, Type::F16>, copy_row<Type::F32, Type::BF16>},
      {copy_row<Type::F16, Type::F32>, copy_row<Type::F16, Type::F16>, copy_row<Type::F16, Type::BF16>},
      {copy_row<Type::BF16, Type::F32>, copy_row<Type::BF16, Type::F16>, copy_row<Type::BF16, Type::BF16>}};
  const int a = float_index(s), b = float_index(d);
  return a < 0 || b < 0 ? nullptr : kTable[a][b];
}

struct RowIndex {
  int64_t i1, i2, i3;
};
inline RowIndex row_index(const Tensor* t, int64_t r) {
  return {r % t->ne[1], (r / t->ne[1]) % t->ne[2], r / (t->ne[1] * t->ne[2])};
}

int64_t load_index(const Tensor* ids, int64_t i0, int64_t i1, int64_t i2) {
  const char* p = element_ptr(ids, i0, i1, i2, 0);
  if (ids->type == Type::I64) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

namespace {

constexpr int64_t kTransposeTile = 32;

// A source whose dimension 1 is contiguous and dimension 0 strided (cont of a transpose) copied to
// a destination of the same type and shape with contiguous rows: element by element it would read
// one value per cache line, so it goes in 32 x 32 tiles, reading down the source's contiguous
// dimension and writing 32 destination rows at once.
bool is_blocked_transpose(const Tensor* s, const Tensor* dst) {
  const size_t es = type_size(s->type);
  return s->type == dst->type && (es == 4 || es == 2) && are_same_shape(s, dst) && dst->nb[0] == es &&
         s->nb[1] == es && s->nb[0] != es && s->ne[0] >= 8 && s->ne[1] >= 8;
}

template <typename T>
void copy_transposed_tiles(const ComputeParams& p, const Tensor* s, Tensor* dst) {
  const int64_t n0 = s->ne[0], n1 = s->ne[1];
  const int64_t strips = (n1 + kTransposeTile - 1) / kTransposeTile;
  p.for_chunks(strips * s->ne[2] * s->ne[3], [&](int64_t lo, int64_t hi) {
    for (int64_t job = lo; job < hi; ++job) {
      const int64_t plane = job / strips, i1_0 = (job % strips) * kTransposeTile;
      const int64_t i2 = plane % s->ne[2], i3 = plane / s->ne[2];
      const int64_t i1_1 = std::min(n1, i1_0 + kTransposeTile);
      const char* sp = static_cast<const char*>(s->data) + i2 * s->nb[2] + i3 * s->nb[3];
      char* dp = static_cast<char*>(dst->data) + i2 * dst->nb[2] + i3 * dst->nb[3];
      for (int64_t i0_0 = 0; i0_0 < n0; i0_0 += kTransposeTile) {
        const int64_t i0_1 = std::min(n0, i0_0 + kTransposeTile);
        for (int64_t i0 = i0_0; i0 < i0_1; ++i0) {
          const T* src = reinterpret_cast<const T*>(sp + i0 * s->nb[0]);
          for (int64_t i1 = i1_0; i1 < i1_1; ++i1) reinterpret_cast<T*>(dp + i1 * dst->nb[1])[i0] = src[i1];
        }
      }
    }
  }, 0, 1);  // one run of strips per thread: the strided reads are fastest in long runs
}

}  // namespace

void forward_copy(const ComputeParams& p, Tensor* dst) {
  const Tensor* s = dst->src[0];
  if (is_blocked_transpose(s, dst)) {
    return type_size(s->type) == 4 ? copy_transposed_tiles<uint32_t>(p, s, dst)
                                   : copy_transposed_tiles<uint16_t>(p, s, dst);
  }
  if (type_traits(s->type)->quantized) {  // contiguous, same type: bytes
    p.for_chunks(static_cast<int64_t>(nbytes(s)), [&](int64_t lo, int64_t hi) {
      std::memcpy(static_cast<char*>(dst->data) + lo, static_cast<const char*>(s->data) + lo, hi - lo);
    });
    return;
  }
  const CopyRowFn copy = row_copier(s->type, dst->type);
  if (!copy) return p.fail("cpy: no conversion from %s to %s", type_name(s->type).data(), type_name(dst->type).data());
  const bool same_shape = are_same_shape(s, dst);
  p.for_chunks(nrows(s), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(s, r);
      const char* srow = row_ptr(s, ri.i1, ri.i2, ri.i3);
      if (same_shape) {
        copy(srow, s->nb[0], row_ptr(dst, ri.i1, ri.i2, ri.i3), dst->nb[0], s->ne[0]);
        continue;
      }
      // Different shapes: element k of the source goes to element k of the destination.
      int64_t lin = r * s->ne[0];
      int64_t d[4];
      d[0] = lin % dst->ne[0];
      lin /= dst->ne[0];
      d[1] = lin % dst->ne[1];
      lin /= dst->ne[1];
      d[2] = lin % dst->ne[2];
      d[3] = lin / dst->ne[2];
      for (int64_t i0 = 0; i0 < s->ne[0];) {
        // Copy the run that stays inside one destination row.
        const int64_t run = std::min(s->ne[0] - i0, dst->ne[0] - d[0]);
        copy(srow + i0 * s->nb[0], s->nb[0], element_ptr(dst, d[0], d[1], d[2], d[3]), dst->nb[0], run);
        i0 += run;
        d[0] += run;
        if (d[0] == dst->ne[0]) {
          d[0] = 0;
          if (++d[1] == dst->ne[1]) {
            d[1] = 0;
            if (++d[2] == dst->ne[2]) {
              d[2] = 0;
              ++d[3];
            }
          }
        }
      }
    }
  });
}

void forward_get_rows(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* ids = dst->src[1];
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);  // (id index, ids dim 1, ids dim 2)
      const int64_t row = load_index(ids, ri.i1, ri.i2, ri.i3);
      if (row < 0 || row >= a->ne[1])
        return p.fail("get_rows: row %lld out of range [0, %lld) of \"%s\"", static_cast<long long>(row),
                      static_cast<long long>(a->ne[1]), a->name);
      const char* src = row_ptr(a, row, ri.i2, ri.i3);
      char* out = row_ptr(dst, ri.i1, ri.i2, ri.i3);
      if (a->type == Type::I32) {
        copy_bytes_row<4>(src, a->nb[0], out, dst->nb[0], a->ne[0]);
      } else if (is_contiguous_rows(a)) {
        row_to_f32(a->type, src, reinterpret_cast<float*>(out), a->ne[0]);
      } else {
        row_copier(a->type, Type::F32)(src, a->nb[0], out, dst->nb[0], a->ne[0]);
      }
    }
  });
}

void forward_set_rows(const ComputeParams& p, Tensor* dst) {
  const Tensor* b = dst->src[0];
  const Tensor* ids = dst->src[1];
  const CopyRowFn copy = row_copier(b->type, dst->type);
  p.for_chunks(nrows(b), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(b, r);
      const int64_t row = load_index(ids, ri.i1, ri.i2 % ids->ne[1], ri.i3 % ids->ne[2]);
      if (row < 0 || row >= dst->ne[1])
        return p.fail("set_rows: row %lld out of range [0, %lld)", static_cast<long long>(row),
                      static_cast<long long>(dst->ne[1]));
      copy(row_ptr(b, ri.i1, ri.i2, ri.i3), b->nb[0], row_ptr(dst, row, ri.i2, ri.i3), dst->nb[0], b->ne[0]);
    }
  });
}

void forward_concat(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const Tensor* b = dst->src[1];
  const int dim = dst->op_params[0];
  const CopyRowFn copy = row_copier(a->type, dst->type);
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      char* out = row_ptr(dst, ri.i1, ri.i2, ri.i3);
      if (dim == 0) {
        copy(row_ptr(a, ri.i1, ri.i2, ri.i3), a->nb[0], out, dst->nb[0], a->ne[0]);
        copy(row_ptr(b, ri.i1, ri.i2, ri.i3), b->nb[0], out + a->ne[0] * dst->nb[0], dst->nb[0], b->ne[0]);
        continue;
      }
      int64_t c[4] = {0, ri.i1, ri.i2, ri.i3};
      const Tensor* from = a;
      if (c[dim] >= a->ne[dim]) {
        c[dim] -= a->ne[dim];
        from = b;
      }
      copy(row_ptr(from, c[1], c[2], c[3]), from->nb[0], out, dst->nb[0], from->ne[0]);
    }
  });
}

void forward_pad(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const int32_t* pd = dst->op_params;  // lp0, rp0, lp1, rp1, ...
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      float* out = reinterpret_cast<float*>(row_ptr(dst, ri.i1, ri.i2, ri.i3));
      std::fill(out, out + dst->ne[0], 0.0f);
      const int64_t s1 = ri.i1 - pd[2], s2 = ri.i2 - pd[4], s3 = ri.i3 - pd[6];
      if (s1 < 0 || s1 >= a->ne[1] || s2 < 0 || s2 >= a->ne[2] || s3 < 0 || s3 >= a->ne[3]) continue;
      copy_row<Type::F32, Type::F32>(row_ptr(a, s1, s2, s3), a->nb[0], reinterpret_cast<char*>(out + pd[0]), 4,
                                     a->ne[0]);
    }
  });
}

void forward_fill(const ComputeParams& p, Tensor* dst) {
  const float c = param_f32(dst, 0);
  float* out = static_cast<float*>(dst->data);
  p.for_chunks(nelements(dst), [&](int64_t lo, int64_t hi) { std::fill(out + lo, out + hi, c); });
}

void forward_repeat(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  const size_t es = type_size(a->type);
  p.for_chunks(nrows(dst), [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const RowIndex ri = row_index(dst, r);
      const char* src = row_ptr(a, ri.i1 % a->ne[1], ri.i2 % a->ne[2], ri.i3 % a->ne[3]);
      char* out = row_ptr(dst, ri.i1, ri.i2, ri.i3);
      for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0) std::memcpy(out + i0 * es, src + (i0 % a->ne[0]) * a->nb[0], es);
    }
  });
}

void forward_argmax(const ComputeParams& p, Tensor* dst) {
  const Tensor* a = dst->src[0];
  p.for_chunks(a->ne[1], [&](int64_t lo, int64_t hi) {
    for (int64_t r = lo; r < hi; ++r) {
      const char* row = row_ptr(a, r, 0, 0);
      int32_t best = 0;
      float best_v = load_elem(Type::F32, row, a->nb[0], 0);
      for (int64_t i = 1; i < a->ne[0]; ++i) {
        const float v = load_elem(Type::F32, row, a->nb[0], i);
        if (v > best_v) {
          best_v = v;
          best = static_cast<int32_t>(i);
        }
      }
      static_cast<int32_t*>(dst->data)[r] = best;
    }
  });
}

}  // namespace vt
