// Views, copies and conversions, row gathers and scatters, concat, pad, fill, repeat and argmax
// against plain reference loops.
#include <cmath>

#include "op_check.h"
#include "tensor/fp16.h"

namespace vt::test {
namespace {

class DataOps : public OpCheck {};

TEST_F(DataOps, ViewsPermuteTransposeAndReshapeAddressTheSourceElements) {
  Tensor* a = rnd(Type::F32, {4, 3, 5, 2});
  Tensor* p = permute(ctx_, a, 2, 0, 3, 1);  // dim i of a becomes dim ax_i
  ASSERT_EQ(p->ne[0], 3);
  ASSERT_EQ(p->ne[1], 2);
  ASSERT_EQ(p->ne[2], 4);
  ASSERT_EQ(p->ne[3], 5);
  check(cont(ctx_, p), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) { return val(a, i2, i0, i3, i1); });
  Tensor* t = transpose(ctx_, a);
  check(cont(ctx_, t), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) { return val(a, i1, i0, i2, i3); });
  Tensor* r = reshape_2d(ctx_, a, 12, 10);
  check(cont(ctx_, r), [&](int64_t i0, int64_t i1, int64_t, int64_t) {
    const int64_t lin = i1 * 12 + i0;
    return val(a, lin % 4, lin / 4 % 3, lin / 12 % 5, lin / 60);
  });
  Tensor* v = view_3d(ctx_, a, 2, 3, 2, a->nb[1], a->nb[2], 1 * a->nb[0] + 2 * a->nb[2]);
  check(cont(ctx_, v), [&](int64_t i0, int64_t i1, int64_t i2, int64_t) { return val(a, i0 + 1, i1, i2 + 2, 0); });
  // Transposes large enough for the tiled copy: sizes that are not multiples of the tile, F32 and
  // F16, and a transpose of a view with a row stride.
  for (Type type : {Type::F32, Type::F16}) {
    Tensor* big = rnd(type, {45, 70, 3});
    Tensor* bt = transpose(ctx_, big);
    check(cont(ctx_, bt), [&](int64_t i0, int64_t i1, int64_t i2, int64_t) { return val(big, i1, i0, i2); });
    Tensor* part = view_2d(ctx_, big, 40, 33, big->nb[1], 2 * big->nb[0]);
    Tensor* pt = transpose(ctx_, part);
    check(cont(ctx_, pt), [&](int64_t i0, int64_t i1, int64_t, int64_t) { return val(big, i1 + 2, i0); });
  }
  EXPECT_EQ(reshape_2d(ctx_, t, 12, 10), nullptr);  // not contiguous
  EXPECT_EQ(view_1d(ctx_, a, 200, 0), nullptr);     // past the end
  EXPECT_EQ(permute(ctx_, a, 0, 0, 1, 2), nullptr);
}

TEST_F(DataOps, CopyConvertsBetweenFloatTypesIntoStridedViews) {
  struct Case {
    Type from, to;
  };
  for (const Case& c : {Case{Type::F32, Type::F16}, Case{Type::F16, Type::F32}, Case{Type::F32, Type::BF16},
                        Case{Type::F32, Type::F32}, Case{Type::BF16, Type::F32}}) {
    SCOPED_TRACE(std::string(type_name(c.from)) + "->" + std::string(type_name(c.to)));
    Tensor* src = rnd(c.from, {6, 4});
    Tensor* cache = rnd(c.to, {10, 8});
    // Rows of 6 at column 3, every second row of the cache.
    Tensor* dst = view_2d(ctx_, cache, 6, 4, 2 * cache->nb[1], 3 * cache->nb[0] + cache->nb[1]);
    auto round = [&](double x) {
      return c.to == Type::F16 ? fp16_to_fp32(fp32_to_fp16(static_cast<float>(x)))
             : c.to == Type::BF16 ? bf16_to_fp32(fp32_to_bf16(static_cast<float>(x))) : x;
    };
    check(cpy(ctx_, src, dst), [&](int64_t i0, int64_t i1, int64_t, int64_t) { return round(val(src, i0, i1)); }, 1e-7);
  }
}

TEST_F(DataOps, CopyBetweenShapesKeepsElementOrder) {
  Tensor* src = rnd(Type::F32, {8, 3});               // [D, tokens]
  Tensor* cache = new_tensor_1d(ctx_, Type::F16, 64);  // one-dimensional cache
  Tensor* dst = view_1d(ctx_, cache, 24, 16 * sizeof(uint16_t));
  Tensor* out = cpy(ctx_, src, dst);
  ASSERT_EQ(compute(out, 4), Status::Success);
  for (int64_t i = 0; i < 24; ++i)
    EXPECT_FLOAT_EQ(get_f32_nd(cache, 16 + i), fp16_to_fp32(fp32_to_fp16(static_cast<float>(val(src, i % 8, i / 8)))));
  // A transposed source into a contiguous tensor of another shape.
  Tensor* t = transpose(ctx_, rnd(Type::F32, {5, 4}));
  Tensor* flat = new_tensor_1d(ctx_, Type::F32, 20);
  check(cpy(ctx_, t, flat), [&](int64_t i0, int64_t, int64_t, int64_t) { return val(t, i0 % 4, i0 / 4); });
  EXPECT_EQ(cpy(ctx_, src, new_tensor_1d(ctx_, Type::F32, 23)), nullptr);
}

TEST_F(DataOps, CastAndCont) {
  Tensor* a = permute(ctx_, rnd(Type::F32, {5, 3, 2}), 1, 2, 0, 3);
  check(cast(ctx_, a, Type::F16), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
    return fp16_to_fp32(fp32_to_fp16(static_cast<float>(val(a, i0, i1, i2, i3))));
  }, 1e-7);
  Tensor* h = rnd(Type::F16, {7, 2});
  check(cast(ctx_, h, Type::F32), [&](int64_t i0, int64_t i1, int64_t, int64_t) { return val(h, i0, i1); }, 0);
  Tensor* q = rnd(Type::Q8_0, {64, 3});
  Tensor* qc = cont(ctx_, q);
  ASSERT_EQ(compute(qc, 4), Status::Success);
  EXPECT_EQ(std::memcmp(q->data, qc->data, nbytes(q)), 0);
  EXPECT_EQ(cast(ctx_, q, Type::F32), nullptr);
}

TEST_F(DataOps, GetRowsFromEveryTableType) {
  const Type types[] = {Type::F32, Type::F16, Type::BF16, Type::Q4_0, Type::Q4_1, Type::Q5_0, Type::Q5_1,
                        Type::Q8_0, Type::Q4_K, Type::Q5_K, Type::Q6_K, Type::I32};
  for (Type type : types) {
    SCOPED_TRACE(std::string(type_name(type)));
    Tensor* table = type == Type::I32 ? ids(Type::I32, {256, 9, 2}, -50, 50) : rnd(type, {256, 9, 2});
    Tensor* which = ids(Type::I32, {5, 2}, 0, 9);  // 5 rows from each of the 2 tables
    Tensor* out = get_rows(ctx_, table, which);
    ASSERT_EQ(out->type, type == Type::I32 ? Type::I32 : Type::F32);
    check(out, [&](int64_t i0, int64_t i1, int64_t i2, int64_t) {
      return val(table, i0, static_cast<int64_t>(val(which, i1, i2)), i2);
    }, 0);
  }
}

TEST_F(DataOps, GetRowsRejectsAnIdOutsideTheTable) {
  Tensor* table = rnd(Type::F32, {4, 3});
  Tensor* which = ids(Type::I32, {2}, 0, 3);
  set_f32_nd(which, 3, 1);
  EXPECT_EQ(compute(get_rows(ctx_, table, which), 4), Status::Failed);
  set_f32_nd(which, -1, 1);
  EXPECT_EQ(compute(get_rows(ctx_, table, which), 1), Status::Failed);
}

TEST_F(DataOps, SetRowsWritesRowsOfEachSequence) {
  for (Type cache_type : {Type::F32, Type::F16}) {
    for (Type id_type : {Type::I64, Type::I32}) {
      SCOPED_TRACE(std::string(type_name(cache_type)) + std::string(type_name(id_type)));
      // Cache [D, n_ctx, B] and one new row per sequence at its own index.
      Tensor* cache = rnd(cache_type, {8, 6, 3});
      std::vector<float> before(static_cast<size_t>(nelements(cache)));
      for (int64_t i = 0; i < nelements(cache); ++i) before[i] = get_f32_nd(cache, i % 8, i / 8 % 6, i / 48);
      Tensor* rows = rnd(Type::F32, {8, 1, 3});
      Tensor* at = new_tensor_2d(ctx_, id_type, 1, 3);
      const int64_t where[] = {4, 0, 5};
      for (int s = 0; s < 3; ++s) set_f32_nd(at, static_cast<float>(where[s]), 0, s);
      Tensor* out = set_rows(ctx_, cache, rows, at);
      check(out, [&](int64_t i0, int64_t i1, int64_t i2, int64_t) {
        const double v = i1 == where[i2] ? val(rows, i0, 0, i2) : before[(i2 * 6 + i1) * 8 + i0];
        return cache_type == Type::F16 ? fp16_to_fp32(fp32_to_fp16(static_cast<float>(v))) : v;
      }, 1e-7);
    }
  }
  // Rows of layer 1 of a one-dimensional F16 cache of 3 layers x 5 rows x 4 values, through a view.
  Tensor* flat = rnd(Type::F16, {60});
  std::vector<float> before(60);
  for (int64_t i = 0; i < 60; ++i) before[i] = get_f32_nd(flat, i);
  Tensor* layer = view_2d(ctx_, flat, 4, 5, 4 * sizeof(uint16_t), 20 * sizeof(uint16_t));
  Tensor* row = rnd(Type::F32, {4, 1});
  Tensor* pos = new_tensor_1d(ctx_, Type::I64, 1);
  set_f32_nd(pos, 3, 0);
  ASSERT_EQ(compute(set_rows(ctx_, layer, row, pos), 4), Status::Success);
  for (int64_t i = 0; i < 60; ++i) {
    const bool written = i >= 20 + 12 && i < 20 + 16;
    EXPECT_EQ(get_f32_nd(flat, i), written ? fp16_to_fp32(fp32_to_fp16(static_cast<float>(val(row, i - 32)))) : before[i]) << i;
  }

  Tensor* cache = rnd(Type::F32, {4, 2});
  Tensor* at = new_tensor_1d(ctx_, Type::I64, 1);
  set_f32_nd(at, 2, 0);
  EXPECT_EQ(compute(set_rows(ctx_, cache, rnd(Type::F32, {4, 1}), at), 4), Status::Failed);
}

TEST_F(DataOps, ConcatAlongEachDimension) {
  for (int dim = 0; dim < 4; ++dim) {
    const Type type = dim == 1 ? Type::F16 : Type::F32;
    std::vector<int64_t> na = {3, 4, 2, 2}, nb = na;
    nb[dim] = 5;
    Tensor* a = dim == 2 ? ids(Type::I32, na, -9, 9) : rnd(type, na);
    Tensor* b = dim == 2 ? ids(Type::I32, nb, -9, 9) : rnd(type, nb);
    check(concat(ctx_, a, b, dim), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
      int64_t c[] = {i0, i1, i2, i3};
      if (c[dim] < a->ne[dim]) return val(a, i0, i1, i2, i3);
      c[dim] -= a->ne[dim];
      return val(b, c[0], c[1], c[2], c[3]);
    }, 0);
  }
  EXPECT_EQ(concat(ctx_, rnd(Type::F32, {3, 4}), rnd(Type::F32, {3, 5}), 0), nullptr);
}

TEST_F(DataOps, PadSymmetricAndAsymmetric) {
  Tensor* a = rnd(Type::F32, {3, 2, 2, 1});
  check(pad(ctx_, a, 2, 1, 0, 1), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
    return i0 < 3 && i1 < 2 && i2 < 2 && i3 < 1 ? val(a, i0, i1, i2, i3) : 0.0;
  }, 0);
  check(pad_ext(ctx_, a, 2, 1, 1, 0, 0, 2, 1, 1), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
    const int64_t s0 = i0 - 2, s1 = i1 - 1, s2 = i2, s3 = i3 - 1;
    const bool in = s0 >= 0 && s0 < 3 && s1 >= 0 && s1 < 2 && s2 < 2 && s3 == 0;
    return in ? val(a, s0, s1, s2, s3) : 0.0;
  }, 0);
}

TEST_F(DataOps, FillAndRepeat) {
  Tensor* a = rnd(Type::F32, {4, 3});
  check(fill(ctx_, a, 2.5f), [](int64_t, int64_t, int64_t, int64_t) { return 2.5; }, 0);
  for (Type type : {Type::F32, Type::F16}) {
    Tensor* kv = rnd(type, {4, 3, 1, 2});  // [head_dim, len, 1, n_kv_head]
    Tensor* shape = new_tensor_4d(ctx_, type, 4, 3, 3, 2);
    check(repeat(ctx_, kv, shape), [&](int64_t i0, int64_t i1, int64_t, int64_t i3) { return val(kv, i0, i1, 0, i3); }, 0);
  }
  EXPECT_EQ(repeat(ctx_, rnd(Type::F32, {4, 3}), new_tensor_2d(ctx_, Type::F32, 4, 4)), nullptr);
}

TEST_F(DataOps, ArgmaxTakesTheFirstLargest) {
  Tensor* a = rnd(Type::F32, {50, 6});
  set_f32_nd(a, 5.0f, 7, 2);
  set_f32_nd(a, 5.0f, 9, 2);
  Tensor* out = argmax(ctx_, a);
  check(out, [&](int64_t i0, int64_t, int64_t, int64_t) {
    int64_t best = 0;
    for (int64_t j = 1; j < 50; ++j)
      if (val(a, j, i0) > val(a, best, i0)) best = j;
    return static_cast<double>(best);
  }, 0);
  EXPECT_EQ(get_f32_nd(out, 2), 7.0f);
  EXPECT_EQ(argmax(ctx_, new_tensor_2d(ctx_, Type::F32, 0, 3)), nullptr);
}

}  // namespace
}  // namespace vt::test
