// Matrix products, attention and convolutions against plain reference loops.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "op_check.h"
#include "tensor/vec.h"

namespace vt::test {
namespace {

class ProductOps : public OpCheck {};

const Type kWeightTypes[] = {Type::F32,  Type::F16,  Type::BF16, Type::Q4_0, Type::Q4_1, Type::Q5_0,
                             Type::Q5_1, Type::Q8_0, Type::Q4_K, Type::Q5_K, Type::Q6_K};

TEST_F(ProductOps, MulMatEveryWeightTypeNarrowAndWideWithBroadcast) {
  struct Case {
    int64_t k, m, n, a2, a3, b2, b3;
  };
  // Quantised weights take integer dots up to 64 columns, the others dot products below 8; wider
  // products go to BLAS (quantised, F16 and BF16 weights one tile of rows at a time, 512 rows at
  // k = 256, so 530 rows take two tiles; products of few tiles also in blocks of columns, as the
  // 66 columns there and the 150 of three batches over one weight).
  const Case cases[] = {{256, 16, 1, 1, 1, 1, 1}, {256, 9, 3, 1, 1, 2, 1},    {512, 33, 17, 2, 1, 4, 1},
                        {256, 8, 12, 1, 2, 1, 2}, {256, 530, 66, 1, 1, 1, 1}, {256, 20, 64, 1, 1, 2, 1},
                        {256, 40, 150, 1, 1, 3, 1}};
  for (Type type : kWeightTypes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type_name(type)) + " n=" + std::to_string(c.n) + " m=" + std::to_string(c.m));
      Tensor* a = rnd(type, {c.k, c.m, c.a2, c.a3});
      Tensor* b = rnd(Type::F32, {c.k, c.n, c.b2, c.b3});
      const std::vector<double> av = values(a);
      std::vector<double> bv = values(b);
      // Products of up to 64 columns with quantised weights round the activations to 8 bits per
      // block of 32 (scale = largest magnitude / 127) and multiply exactly.
      if (c.n <= 64 && has_y8_dot(type)) {
        for (size_t g = 0; g < bv.size(); g += 32) {
          double amax = 0;
          for (size_t i = g; i < g + 32; ++i) amax = std::max(amax, std::fabs(bv[i]));
          const float d = static_cast<float>(amax) / 127.0f;
          for (size_t i = g; i < g + 32; ++i)
            bv[i] = d > 0 ? d * std::nearbyint(static_cast<float>(bv[i]) * (1.0f / d)) : 0.0;
        }
      }
      check(mul_mat(ctx_, a, b), [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
        double s = 0;
        const size_t ar = at(a, 0, i0, i2 / (c.b2 / c.a2), i3 / (c.b3 / c.a3)), br = at(b, 0, i1, i2, i3);
        for (int64_t l = 0; l < c.k; ++l) s += av[ar + l] * bv[br + l];
        return s;
      }, 1e-4);
    }
  }
}

TEST_F(ProductOps, MulMatWithStridedOperands) {
  // Transposed F32 weight rows, a permuted F32 right side, and an F16 right side (the unfold path).
  for (int64_t n : {int64_t{2}, int64_t{19}}) {
    Tensor* at = transpose(ctx_, rnd(Type::F32, {20, 64}));  // [64, 20] with strided rows
    Tensor* bp = permute(ctx_, rnd(Type::F32, {n, 64, 2}), 1, 0, 2, 3);
    check(mul_mat(ctx_, at, bp), [&](int64_t i0, int64_t i1, int64_t i2, int64_t) {
      double s = 0;
      for (int64_t l = 0; l < 64; ++l) s += val(at, l, i0) * val(bp, l, i1, i2);
      return s;
    }, 1e-4);
    Tensor* a16 = rnd(Type::F16, {64, 7});
    Tensor* b16 = rnd(Type::F16, {64, n});
    Tensor* out = mul_mat(ctx_, a16, b16);
    mul_mat_set_prec(out, Prec::F32);
    check(out, [&](int64_t i0, int64_t i1, int64_t, int64_t) {
      double s = 0;
      for (int64_t l = 0; l < 64; ++l) s += val(a16, l, i0) * val(b16, l, i1);
      return s;
    }, 1e-4);
  }
  EXPECT_EQ(mul_mat(ctx_, rnd(Type::F32, {64, 4}), rnd(Type::F32, {32, 4})), nullptr);
  EXPECT_EQ(mul_mat(ctx_, transpose(ctx_, rnd(Type::Q8_0, {64, 32})), rnd(Type::F32, {32, 4})), nullptr);
  EXPECT_EQ(get_rows(ctx_, transpose(ctx_, rnd(Type::Q4_0, {64, 32})), ids(Type::I32, {2}, 0, 2)), nullptr);
  EXPECT_EQ(mul_mat(ctx_, rnd(Type::F32, {64, 4, 3}), rnd(Type::F32, {64, 4, 4})), nullptr);
}

TEST_F(ProductOps, ChunkedWorkAfterViewNodesStillComputes) {
  // Narrow products take rows from a shared counter; views between them compute nothing and
  // must not leave a counter unreset for the next product.
  Tensor* w1 = rnd(Type::Q8_0, {64, 64});
  Tensor* w2 = rnd(Type::F16, {64, 32});
  Tensor* x = rnd(Type::F32, {64, 1});
  Tensor* y = mul_mat(ctx_, w1, x);                                       // [64, 1]
  Tensor* z = mul_mat(ctx_, w2, reshape_1d(ctx_, y, 64));  // one view between the products
  const std::vector<double> w1v = values(w1), w2v = values(w2), xv = values(x);
  std::vector<double> yv(64);
  for (int r = 0; r < 64; ++r) {
    // Q8_0 narrow products round x to 8 bits per block of 32.
    double s8 = 0;
    for (int g = 0; g < 64; g += 32) {
      double amax = 0;
      for (int l = g; l < g + 32; ++l) amax = std::max(amax, std::fabs(xv[l]));
      const float d = static_cast<float>(amax) / 127.0f;
      for (int l = g; l < g + 32; ++l) s8 += w1v[r * 64 + l] * d * std::nearbyint(static_cast<float>(xv[l]) * (1.0f / d));
    }
    yv[r] = s8;
  }
  check(z, [&](int64_t i0, int64_t, int64_t, int64_t) {
    double s = 0;
    for (int l = 0; l < 64; ++l) s += w2v[i0 * 64 + l] * yv[l];
    return s;
  }, 1e-3);
}

TEST_F(ProductOps, DotKernelsAgreeWithThePortableLoops) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  std::vector<float> y(1024);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (float& v : y) v = dist(rng_);
  for (Type type : kWeightTypes) {
    Tensor* a = rnd(type, {1024, 1});
    const float fast = dot_row(type, a->data, y.data(), 1024);
    const bool was = set_portable_kernels(true);
    const float slow = dot_row(type, a->data, y.data(), 1024);
    set_portable_kernels(was);
    EXPECT_NEAR(fast, slow, 1e-3 * (1 + std::fabs(slow))) << type_name(type);
    if (!has_y8_dot(type)) continue;
    std::vector<char> fast_y(y8_bytes(1024)), slow_y(y8_bytes(1024));
    quantize_y8(y.data(), fast_y.data(), 1024);
    set_portable_kernels(true);
    quantize_y8(y.data(), slow_y.data(), 1024);
    const float slow8 = dot_row_y8(type, a->data, y8_view(slow_y.data(), 1024), 1024);
    set_portable_kernels(was);
    const size_t used = y8_used_bytes(1024);  // values, scales and sums
    ASSERT_EQ(std::memcmp(fast_y.data(), slow_y.data(), used), 0);
    EXPECT_NEAR(dot_row_y8(type, a->data, y8_view(fast_y.data(), 1024), 1024), slow8, 1e-4 * (1 + std::fabs(slow8)))
        << type_name(type);
  }
}

// The float dots take long steps: rows whose length is not a multiple of the step end in shorter
// vector steps and single elements. Where an AVX-512 kernel takes a type over, the AVX2 one
// agrees with it exactly.
TEST_F(ProductOps, FloatDotsOnRowTails) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  std::uniform_real_distribution<float> dist(-1, 1);
  for (Type type : {Type::F32, Type::F16, Type::BF16}) {
    for (int64_t k : {int64_t{5}, int64_t{100}, int64_t{1003}, int64_t{4096}}) {
      SCOPED_TRACE(std::string(type_name(type)) + " k=" + std::to_string(k));
      std::vector<float> y(static_cast<size_t>(k));
      for (float& v : y) v = dist(rng_);
      Tensor* a = rnd(type, {k, 1});
      const float fast = dot_row(type, a->data, y.data(), k);
      const bool was = set_portable_kernels(true);
      const float slow = dot_row(type, a->data, y.data(), k);
      set_portable_kernels(was);
      EXPECT_NEAR(fast, slow, 1e-5 * (1 + std::fabs(slow)));
      EXPECT_EQ(avx2::dot_row(type, a->data, y.data(), k), fast);
    }
  }
}

// The integer dots take blocks in groups: rows whose block count is not a multiple of the group,
// and the largest products (every level at its top, every activation +-127) that the kernels must
// sum without overflow.
TEST_F(ProductOps, IntegerDotsOnPartialGroupsAndLargestProducts) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this CPU";
  std::uniform_real_distribution<float> dist(-1, 1);
  struct Layout {
    Type type;
    size_t block_bytes, keep_front, keep_back;  // the scale fields kept when filling with 0xFF
  };
  const Layout layouts[] = {
      {Type::Q8_0, sizeof(BlockQ8_0), 0, 0},  {Type::Q4_0, sizeof(BlockQ4_0), 2, 0},
      {Type::Q4_1, sizeof(BlockQ4_1), 4, 0},  {Type::Q5_0, sizeof(BlockQ5_0), 2, 0},
      {Type::Q5_1, sizeof(BlockQ5_1), 4, 0},  {Type::Q4_K, sizeof(BlockQ4_K), 4, 0},
      {Type::Q5_K, sizeof(BlockQ5_K), 4, 0},  {Type::Q6_K, sizeof(BlockQ6_K), 0, 2},
  };
  for (const Layout& lay : layouts) {
    const Type type = lay.type;
    const int64_t bs = type_traits(type)->block_size;
    for (int64_t nblocks : {int64_t{1}, int64_t{3}, int64_t{9}, int64_t{16}}) {
      const int64_t k = nblocks * bs;
      for (bool largest : {false, true}) {
        SCOPED_TRACE(std::string(type_name(type)) + " k=" + std::to_string(k) + (largest ? " largest" : ""));
        std::vector<float> y(static_cast<size_t>(k));
        for (float& v : y) v = largest ? 1.0f : dist(rng_);
        if (largest) y[0] = -1.0f;  // a negative sum somewhere; the block still rounds to +-127
        Tensor* a = rnd(type, {k, 1});
        if (largest && type != Type::Q8_0) {
          char* row = static_cast<char*>(a->data);
          for (int64_t b = 0; b < nblocks; ++b)  // top levels (and, for K types, top scales)
            std::memset(row + b * lay.block_bytes + lay.keep_front, 0xFF,
                        lay.block_bytes - lay.keep_front - lay.keep_back);
        }
        std::vector<char> fast_y(y8_bytes(k)), slow_y(y8_bytes(k));
        quantize_y8(y.data(), fast_y.data(), k);
        const bool was = set_portable_kernels(true);
        quantize_y8(y.data(), slow_y.data(), k);
        const float slow = dot_row_y8(type, a->data, y8_view(slow_y.data(), k), k);
        set_portable_kernels(was);
        ASSERT_EQ(std::memcmp(fast_y.data(), slow_y.data(), y8_used_bytes(k)), 0);
        const float fast = dot_row_y8(type, a->data, y8_view(fast_y.data(), k), k);
        EXPECT_NEAR(fast, slow, 1e-5 * (1 + std::fabs(slow)));
        // Where AVX-512 kernels take some types over, the AVX2 ones still agree with them exactly.
        EXPECT_EQ(avx2::dot_row_y8(type, a->data, y8_view(fast_y.data(), k), k), fast);
        // Several columns at once (eight at a time, then four, then the rest: one to three): each
        // gets its own dot exactly.
        for (const int64_t cols : {13, 14, 15}) {
          SCOPED_TRACE(std::to_string(cols) + " columns");
          const size_t col_bytes = y8_bytes(k);
          std::vector<char> many_y(cols * col_bytes);
          std::vector<float> yc(y.size()), many(cols);
          for (int64_t c = 0; c < cols; ++c) {
            for (size_t i = 0; i < y.size(); ++i) yc[i] = c == 0 ? y[i] : dist(rng_);
            quantize_y8(yc.data(), many_y.data() + c * col_bytes, k);
          }
          std::vector<char> prepared = many_y;
          for (int64_t c = 0; c < cols; ++c) y8_prepare_columns(type, prepared.data() + c * col_bytes, k);
          dot_row_y8_columns(type, a->data, prepared.data(), col_bytes, cols, k, many.data());
          EXPECT_EQ(many[0], fast);
          for (int64_t c = 1; c < cols; ++c)
            EXPECT_EQ(many[c], dot_row_y8(type, a->data, y8_view(many_y.data() + c * col_bytes, k), k)) << "column " << c;
          // Where AVX-512 kernels take the several-column dots over, the AVX2 ones agree exactly.
          std::vector<float> wide(cols);
          avx2::dot_row_y8_columns(type, a->data, prepared.data(), col_bytes, cols, k, wide.data());
          for (int64_t c = 0; c < cols; ++c) EXPECT_EQ(wide[c], many[c]) << "AVX2, column " << c;
        }
      }
    }
  }
}

// The portable kernels (CPUs without AVX2) compute what the checked AVX2 ones compute, on one
// thread and on several.
TEST_F(ProductOps, PortableKernelsGiveTheSameResults) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "the portable kernels are the ones checked everywhere else";
  Tensor* q = rnd(Type::F32, {64, 20, 2});
  Tensor* kv = rnd(Type::F16, {64, 70, 2});
  Tensor* m = rnd(Type::F16, {70, 20}, -2, 2);
  // Three key tiles, a last block of queries that is not full, and every other query hidden
  // from the whole first tile.
  Tensor* q37 = rnd(Type::F32, {64, 37, 2});
  Tensor* kv300 = rnd(Type::F16, {64, 300, 2});
  Tensor* hidden = rnd(Type::F16, {300, 37}, -2, 2);
  for (int64_t i = 1; i < 37; i += 2)
    for (int64_t j = 0; j < 200; ++j) set_f32_nd(hidden, -INFINITY, j, i);
  Tensor* x = rnd(Type::F32, {256, 3});
  Tensor* outs[] = {flash_attn_ext(ctx_, q, kv, kv, m, 0.125f, 0.0f, 0.0f),
                    flash_attn_ext(ctx_, q37, kv300, kv300, hidden, 0.125f, 0.0f, 0.0f),
                    mul_mat(ctx_, rnd(Type::Q4_K, {256, 9}), x),
                    mul_mat(ctx_, rnd(Type::Q4_0, {256, 9}), x), mul_mat(ctx_, rnd(Type::Q8_0, {256, 9}), x),
                    gelu_erf(ctx_, x), silu(ctx_, x), soft_max(ctx_, x), cast(ctx_, x, Type::F16)};
  for (Tensor* out : outs) {
    for (int threads : {1, 3, 4}) {
      ASSERT_EQ(compute(out, threads), Status::Success);
      const std::vector<double> fast = values(out);
      const bool was = set_portable_kernels(true);
      const Status st = compute(out, threads);
      set_portable_kernels(was);
      ASSERT_EQ(st, Status::Success);
      const std::vector<double> slow = values(out);
      for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_NEAR(fast[i], slow[i], 1e-4 * (1 + std::fabs(slow[i])))
            << op_name(out->op) << " at " << i << ", " << threads << " threads";
    }
  }
}

struct AttnCase {
  int64_t d, dv, nq, nkv, h, hkv, b;
  Type kv_type;
  bool mask;
  std::vector<int64_t> mask_ne23;  // broadcast dims of the mask
  float softcap;
  Type mask_type = Type::F16;
  bool transposed = false;  // k, v and the mask as transposed views (rows not contiguous)
  bool hide_first_tile = false;  // every other query sees none of the first 130 keys
  bool by_position = false;  // k and v as [d, n, h] views of rows [d, h] per position (a cache)
};

TEST_F(ProductOps, FlashAttentionMatchesSoftmaxAttention) {
  const AttnCase cases[] = {
      {64, 64, 70, 150, 4, 2, 2, Type::F16, true, {1, 2}, 0.0f},     // 4-D batched mask, grouped heads
      {64, 64, 1, 33, 8, 8, 1, Type::F32, false, {1, 1}, 0.0f},      // one-token step, no mask
      {32, 48, 5, 200, 2, 1, 3, Type::F16, true, {2, 3}, 0.0f},      // per-head masks, Dv != D
      {16, 16, 9, 9, 1, 1, 1, Type::F32, true, {1, 1}, 20.0f, Type::F32},  // soft-capped, F32 mask
      // The layout the softmax path uses (values transposed), with transposed keys and mask too.
      {32, 32, 12, 40, 2, 2, 1, Type::F16, true, {1, 1}, 0.0f, Type::F16, true},
      {32, 32, 12, 40, 2, 1, 1, Type::F32, true, {2, 1}, 0.0f, Type::F32, true},
      // Queries whose running maximum stays -inf through a whole key tile.
      {64, 64, 37, 300, 2, 2, 1, Type::F16, true, {1, 1}, 0.0f, Type::F16, false, true},
      // F32 keys and values read in place from per-position rows: steps, key tiles, grouped heads.
      {52, 52, 1, 415, 8, 8, 1, Type::F32, false, {1, 1}, 0.0f, Type::F16, false, false, true},
      {52, 52, 70, 150, 4, 2, 2, Type::F32, true, {1, 2}, 0.0f, Type::F16, false, false, true},
      {32, 48, 3, 200, 2, 1, 1, Type::F32, true, {2, 1}, 0.0f, Type::F32, false, false, true},
      // Steps over many keys, cut into spans whose shares are merged: a speech window's keys of
      // F16 rows per position with a last span of one key, spans hidden whole from every other
      // query, F32 keys read in place with a span of one key after the first.
      {64, 64, 1, 1501, 6, 6, 1, Type::F16, true, {1, 1}, 0.0f, Type::F16, false, false, true},
      {64, 64, 3, 333, 6, 2, 2, Type::F16, true, {1, 2}, 0.0f, Type::F16, false, true},
      {48, 32, 2, 65, 3, 3, 1, Type::F32, false, {1, 1}, 0.0f, Type::F16, false, false, true},
  };
  for (const AttnCase& c : cases) {
    SCOPED_TRACE(c.nq * 1000 + c.nkv);
    Tensor* q = rnd(Type::F32, {c.d, c.nq, c.h, c.b});
    auto made = [&](Type type, int64_t n0, int64_t n1, int64_t n2, int64_t n3, float lo, float hi) {
      return c.transposed ? transpose(ctx_, rnd(type, {n1, n0, n2, n3}, lo, hi)) : rnd(type, {n0, n1, n2, n3}, lo, hi);
    };
    auto cached_rows = [&](int64_t n0) {
      return c.by_position ? permute(ctx_, rnd(c.kv_type, {n0, c.hkv, c.nkv, c.b}), 0, 2, 1, 3)
                           : made(c.kv_type, n0, c.nkv, c.hkv, c.b, -1, 1);
    };
    Tensor* k = cached_rows(c.d);
    Tensor* v = cached_rows(c.dv);
    Tensor* m = nullptr;
    if (c.mask) {
      // Positional scores in [-3, 3) with a causal pattern of hidden keys; rows padded past nq.
      m = made(c.mask_type, c.nkv, c.nq + 3, c.mask_ne23[0], c.mask_ne23[1], -3, 3);
      for (int64_t i3 = 0; i3 < m->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < m->ne[2]; ++i2)
          for (int64_t i = 0; i < c.nq; ++i)
            for (int64_t j = 0; j < c.nkv; ++j)
              if (j > i + c.nkv - c.nq || (c.hide_first_tile && i % 2 == 1 && j < 130))
                set_f32_nd(m, -INFINITY, j, i, i2, i3);
    }
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.d));
    Tensor* out = flash_attn_ext(ctx_, q, k, v, m, scale, 0.0f, c.softcap);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->ne[0], c.dv);
    ASSERT_EQ(out->ne[1], c.h);
    ASSERT_EQ(out->ne[2], c.nq);
    const std::vector<double> qv = values(q), kv = values(k), vv = values(v);
    const std::vector<double> mv = m ? values(m) : std::vector<double>{};
    // Softmax weights of one (head, query, sequence), computed once for all output values.
    std::vector<double> p;
    int64_t cached = -1;
    check(out, [&](int64_t i0, int64_t ih, int64_t iq, int64_t ib) {
      const int64_t hk = ih / (c.h / c.hkv);
      const int64_t key = (ib * c.nq + iq) * c.h + ih;
      if (key != cached) {
        cached = key;
        p.assign(static_cast<size_t>(c.nkv), 0.0);
        double mx = -INFINITY, sum = 0;
        for (int64_t j = 0; j < c.nkv; ++j) {
          double dot = 0;
          for (int64_t l = 0; l < c.d; ++l) dot += qv[at(q, l, iq, ih, ib)] * kv[at(k, l, j, hk, ib)];
          dot *= scale;
          if (c.softcap != 0) dot = c.softcap * std::tanh(dot / c.softcap);
          if (m) dot += mv[at(m, j, iq, ih % m->ne[2], ib % m->ne[3])];
          p[j] = dot;
          mx = std::max(mx, dot);
        }
        for (double& e : p) sum += (e = std::exp(e - mx));
        for (double& e : p) e /= sum;
      }
      double acc = 0;
      for (int64_t j = 0; j < c.nkv; ++j) acc += p[j] * vv[at(v, i0, j, hk, ib)];
      return acc;
    }, 2e-4);
  }
  Tensor* q = rnd(Type::F32, {64, 4, 2});
  EXPECT_EQ(flash_attn_ext(ctx_, q, rnd(Type::F16, {32, 8, 2}), rnd(Type::F16, {32, 8, 2}), nullptr, 1, 0, 0), nullptr);
  EXPECT_EQ(flash_attn_ext(ctx_, q, rnd(Type::F16, {64, 8, 2}), rnd(Type::F16, {64, 8, 2}),
                           rnd(Type::F16, {8, 3}), 1, 0, 0), nullptr);
}

// A step of a few queries over an F16 cache reads the keys and values where they are; it must give
// what the same attention gives on an F32 copy of them (which it reads by the converted path's
// kernels), whatever the head sizes, key counts, head groups and hidden keys. Query i sees
// `visible` + i keys (0: all of them), as a step over a block of cache rows longer than the text.
TEST_F(ProductOps, FlashAttentionStepOnF16CacheEqualsItsF32Copy) {
  struct Case {
    int64_t d, dv, nq, nkv, h, hkv, b, visible;
  };
  const Case cases[] = {
      {64, 64, 1, 1, 9, 3, 1, 0},      // the first step: one key
      {64, 64, 1, 256, 9, 3, 1, 37},   // a block of 256 rows of which 37 are written
      {64, 64, 1, 415, 15, 5, 1, 300},  // several key tiles, the last ones hidden
      {40, 24, 3, 129, 6, 2, 2, 0},    // widths with tails of 8, Dv != D, two sequences
      {72, 72, 7, 77, 5, 5, 1, 50},    // the most queries such a step takes
      {36, 36, 2, 300, 4, 1, 1, 1},    // one key seen by the first query, all heads on one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("d " + std::to_string(c.d) + " nq " + std::to_string(c.nq) + " nkv " + std::to_string(c.nkv) +
                 " heads " + std::to_string(c.h) + "/" + std::to_string(c.hkv));
    Tensor* q = rnd(Type::F32, {c.d, c.nq, c.h, c.b});
    // Cache rows [d, hkv] per position, seen as [d, nkv, hkv, b]; the copy holds the same values.
    auto cache = [&](int64_t n0, Tensor*& f32) {
      Tensor* rows = rnd(Type::F16, {n0, c.hkv, c.nkv, c.b});
      Tensor* copy = rnd(Type::F32, {n0, c.hkv, c.nkv, c.b});
      for (int64_t i3 = 0; i3 < c.b; ++i3)
        for (int64_t i2 = 0; i2 < c.nkv; ++i2)
          for (int64_t i1 = 0; i1 < c.hkv; ++i1)
            for (int64_t i0 = 0; i0 < n0; ++i0) set_f32_nd(copy, get_f32_nd(rows, i0, i1, i2, i3), i0, i1, i2, i3);
      f32 = permute(ctx_, copy, 0, 2, 1, 3);
      return permute(ctx_, rows, 0, 2, 1, 3);
    };
    Tensor *k32 = nullptr, *v32 = nullptr;
    Tensor* k16 = cache(c.d, k32);
    Tensor* v16 = cache(c.dv, v32);
    Tensor* m = rnd(Type::F16, {c.nkv, c.nq + 3}, -3, 3);
    if (c.visible > 0)
      for (int64_t i = 0; i < c.nq; ++i)
        for (int64_t j = c.visible + i; j < c.nkv; ++j) set_f32_nd(m, -INFINITY, j, i);
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.d));
    Tensor* want = flash_attn_ext(ctx_, q, k32, v32, m, scale, 0.0f, 0.0f);
    ASSERT_EQ(compute(want, 1), Status::Success);
    check(flash_attn_ext(ctx_, q, k16, v16, m, scale, 0.0f, 0.0f),
          [&](int64_t i0, int64_t i1, int64_t i2, int64_t i3) { return get_f32_nd(want, i0, i1, i2, i3); }, 1e-6);
  }
}

// Softmax attention in doubles for every head and query: q(l, i, h) is element l of query i of
// head h, keys and values are [d, n, h]; the result is laid out as flash attention's [d, h, n].
std::vector<double> attention_loops(const std::function<double(int64_t, int64_t, int64_t)>& q,
                                    const std::vector<double>& k, const std::vector<double>& v, int64_t d,
                                    int64_t n, int64_t h, double scale) {
  std::vector<double> out(static_cast<size_t>(d * h * n)), p(static_cast<size_t>(n));
  for (int64_t ih = 0; ih < h; ++ih)
    for (int64_t i = 0; i < n; ++i) {
      double mx = -INFINITY, sum = 0;
      for (int64_t j = 0; j < n; ++j) {
        double s = 0;
        for (int64_t l = 0; l < d; ++l) s += q(l, i, ih) * k[(ih * n + j) * d + l];
        p[j] = s * scale;
        mx = std::max(mx, p[j]);
      }
      for (double& e : p) sum += (e = std::exp(e - mx));
      for (int64_t c = 0; c < d; ++c) {
        double acc = 0;
        for (int64_t j = 0; j < n; ++j) acc += p[j] * v[(ih * n + j) * d + c];
        out[(i * h + ih) * d + c] = acc / sum;
      }
    }
  return out;
}

TEST_F(ProductOps, AttentionOnTheOutputOfAttentionThroughAView) {
  // Two stacked attention layers over 7 tokens with 4 heads of 4, as in the speech blocks: the
  // second takes its queries from the first one's output through a permuted view and computes its
  // scores by flash attention or by a narrow product and soft_max. Both kernels take their work
  // from the node's counter in chunks; the view in between is a node that computes nothing.
  constexpr int64_t d = 4, n = 7, h = 4;
  const float scale = 0.5f;
  Tensor* q1 = rnd(Type::F32, {d, n, h});
  Tensor* k1 = rnd(Type::F32, {d, n, h});
  Tensor* v1 = rnd(Type::F32, {d, n, h});
  Tensor* k2 = rnd(Type::F32, {d, n, h});
  Tensor* v2 = rnd(Type::F32, {d, n, h});
  const std::vector<double> q1v = values(q1);
  const std::vector<double> first = attention_loops(
      [&](int64_t l, int64_t i, int64_t ih) { return q1v[at(q1, l, i, ih)]; }, values(k1), values(v1), d, n, h, scale);
  const std::vector<double> want = attention_loops(
      [&](int64_t l, int64_t i, int64_t ih) { return first[(i * h + ih) * d + l]; }, values(k2), values(v2), d, n, h,
      scale);
  for (bool flash : {true, false}) {
    SCOPED_TRACE(flash ? "flash attention" : "soft_max and products");
    Tensor* q2 = permute(ctx_, flash_attn_ext(ctx_, q1, k1, v1, nullptr, scale, 0, 0), 0, 2, 1, 3);  // [d, n, h]
    Tensor* out;
    if (flash) {
      out = flash_attn_ext(ctx_, q2, k2, v2, nullptr, scale, 0, 0);
    } else {
      Tensor* probs = soft_max_ext(ctx_, mul_mat(ctx_, k2, q2), nullptr, scale, 0);     // [n, n, h]
      Tensor* kqv = mul_mat(ctx_, cont(ctx_, permute(ctx_, v2, 1, 0, 2, 3)), probs);    // [d, n, h]
      out = cont(ctx_, permute(ctx_, kqv, 0, 2, 1, 3));
    }
    check(out, [&](int64_t c, int64_t ih, int64_t i, int64_t) { return want[(i * h + ih) * d + c]; }, 2e-4);
  }
}

// Self-attention over the 1500 positions of a 30 s speech window, the scores spread over many
// keys: the weights and the weighted values are sums over every key, and flash attention keeps
// them as close to the exact result as the softmax path does (values around 0, and values around
// 1, where a sum carried through all the keys in one chain loses the most).
TEST_F(ProductOps, FlashAttentionOverAWholeWindowIsAsExactAsSoftmaxAttention) {
  constexpr int64_t d = 64, n = 1500, h = 1;
  const float scale = 0.125f;
  const struct {
    float q_range, v_lo, v_hi;
  } cases[] = {{1.0f, -1.0f, 1.0f}, {1.0f, 0.0f, 2.0f}, {3.0f, 0.0f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scores from queries in +-" << c.q_range << ", values in [" << c.v_lo << ", "
                                    << c.v_hi << ")");
    Tensor* q = rnd(Type::F32, {d, n, h}, -c.q_range, c.q_range);
    Tensor* k = rnd(Type::F32, {d, n, h}, -c.q_range, c.q_range);
    Tensor* v = rnd(Type::F32, {d, n, h}, c.v_lo, c.v_hi);
    const std::vector<double> qv = values(q);
    const std::vector<double> want = attention_loops(
        [&](int64_t l, int64_t i, int64_t ih) { return qv[at(q, l, i, ih)]; }, values(k), values(v), d, n, h, scale);
    for (bool portable : {false, true}) {
      SCOPED_TRACE(portable ? "portable kernels" : "vector kernels");
      const bool was = set_portable_kernels(portable);
      double worst[2] = {0, 0};
      for (bool flash : {true, false}) {
        Tensor* out;
        if (flash) {
          out = flash_attn_ext(ctx_, q, k, v, nullptr, scale, 0, 0);
        } else {
          Tensor* probs = soft_max_ext(ctx_, mul_mat(ctx_, k, q), nullptr, scale, 0);
          out = cont(ctx_, permute(ctx_, mul_mat(ctx_, cont(ctx_, permute(ctx_, v, 1, 0, 2, 3)), probs), 0, 2, 1, 3));
        }
        ASSERT_EQ(compute(out, 4), Status::Success);
        for (int64_t i = 0; i < n; ++i)
          for (int64_t x = 0; x < d; ++x)
            worst[flash] = std::max(worst[flash], std::fabs(get_f32_nd(out, x, 0, i) - want[i * d + x]));
      }
      set_portable_kernels(was);
      EXPECT_LE(worst[1], 1.5 * worst[0] + 1e-8) << "flash attention " << worst[1] << ", softmax attention " << worst[0];
    }
  }
}

double conv_in(const Tensor* b, int64_t x, int64_t y, int64_t c, int64_t n) {
  if (x < 0 || x >= b->ne[0] || y < 0 || y >= b->ne[1]) return 0.0;
  return OpCheck::val(b, x, y, c, n);
}

TEST_F(ProductOps, Im2colOneAndTwoDimensional) {
  for (Type dst_type : {Type::F32, Type::F16}) {
    // 1-D: kernel [K, C, OC], input [L, C, N].
    Tensor* k1 = rnd(Type::F32, {3, 4, 2});
    Tensor* in1 = rnd(Type::F32, {11, 4, 2});
    check(im2col(ctx_, k1, in1, 2, 0, 1, 0, 2, 0, false, dst_type), [&](int64_t col, int64_t ox, int64_t n, int64_t) {
      const int64_t c = col / 3, kx = col % 3, x = ox * 2 + kx * 2 - 1;
      return x < 0 || x >= 11 ? 0.0 : val(in1, x, c, n);
    }, 1e-3);
    // 2-D: kernel [KW, KH, C, OC], input [W, H, C, N].
    Tensor* k2 = rnd(Type::F32, {3, 2, 3, 4});
    Tensor* in2 = rnd(Type::F32, {9, 7, 3, 2});
    check(im2col(ctx_, k2, in2, 2, 1, 1, 0, 1, 2, true, dst_type), [&](int64_t col, int64_t ox, int64_t oy, int64_t n) {
      const int64_t c = col / 6, ky = col / 3 % 2, kx = col % 3;
      return conv_in(in2, ox * 2 + kx - 1, oy + ky * 2, c, n);
    }, 1e-3);
  }
}

TEST_F(ProductOps, Conv2dAndDepthwiseConv2dDirect) {
  struct Case {
    int s0, s1, p0, p1, d0, d1;
  };
  // Inputs [W, H, C, N]: up to 7 input channels of a 3x3 kernel are computed directly (one row in
  // blocks of 256 positions when wide), more by an unfold and a product.
  struct Input {
    int64_t w, h, c, n;
  };
  const Input inputs[] = {{10, 8, 1, 1}, {10, 8, 2, 2}, {10, 8, 8, 1}, {9, 7, 8, 2}, {530, 3, 1, 1}};
  for (const Case& c : {Case{1, 1, 0, 0, 1, 1}, Case{2, 2, 1, 1, 1, 1}, Case{1, 2, 2, 0, 2, 1}}) {
    for (Type kt : {Type::F32, Type::F16}) {
      for (const Input& ii : inputs) {
        SCOPED_TRACE("input " + std::to_string(ii.w) + "x" + std::to_string(ii.h) + "x" + std::to_string(ii.c) + "x" +
                     std::to_string(ii.n));
        Tensor* kern = rnd(kt, {3, 3, ii.c, 5});
        Tensor* in = rnd(Type::F32, {ii.w, ii.h, ii.c, ii.n});
        check(conv_2d(ctx_, kern, in, c.s0, c.s1, c.p0, c.p1, c.d0, c.d1), [&](int64_t ox, int64_t oy, int64_t oc, int64_t n) {
          double s = 0;
          for (int64_t ic = 0; ic < ii.c; ++ic)
            for (int64_t ky = 0; ky < 3; ++ky)
              for (int64_t kx = 0; kx < 3; ++kx)
                s += val(kern, kx, ky, ic, oc) *
                     conv_in(in, ox * c.s0 + kx * c.d0 - c.p0, oy * c.s1 + ky * c.d1 - c.p1, ic, n);
          return s;
        }, kt == Type::F16 ? 2e-3 : 1e-4);
      }
      Tensor* dw = rnd(kt, {3, 2, 1, 4});
      // Contiguous rows, and a transposed view whose rows are strided.
      for (Tensor* x : {rnd(Type::F32, {12, 6, 4, 2}), transpose(ctx_, rnd(Type::F32, {6, 12, 4, 2}))})
        check(conv_2d_dw_direct(ctx_, dw, x, c.s0, c.s1, c.p0, c.p1, c.d0, c.d1),
              [&](int64_t ox, int64_t oy, int64_t ch, int64_t n) {
                double s = 0;
                for (int64_t ky = 0; ky < 2; ++ky)
                  for (int64_t kx = 0; kx < 3; ++kx)
                    s += val(dw, kx, ky, 0, ch) *
                         conv_in(x, ox * c.s0 + kx * c.d0 - c.p0, oy * c.s1 + ky * c.d1 - c.p1, ch, n);
                return s;
              }, 1e-4);
    }
  }
  EXPECT_EQ(conv_2d_dw_direct(ctx_, rnd(Type::F32, {3, 1, 1, 5}), rnd(Type::F32, {9, 1, 4, 1}), 1, 1, 0, 0, 1, 1),
            nullptr);
  for (int64_t channels : {2, 8})  // the direct and the unfolded convolution refuse a channel mismatch
    EXPECT_EQ(conv_2d(ctx_, rnd(Type::F32, {3, 3, channels, 5}), rnd(Type::F32, {9, 9, 3, 1}), 1, 1, 0, 0, 1, 1),
              nullptr);
}

}  // namespace
}  // namespace vt::test
