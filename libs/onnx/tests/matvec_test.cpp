// The matrix-vector products of one-row steps against double-precision loops, in their vector
// kernels (512- and 256-bit) and their portable loops, on 1 and 4 threads: rows and depths across the vector and
// block edges, a sum of two matrices (as given and packed side by side), a bias that is the output
// itself, a row vector times a matrix with wider rows than its columns, and the same on packed
// panels; a matrix times a few columns; block transposes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "model_builder.h"
#include "ops/gemm.h"
#include "ops/matvec.h"
#include "ops/movement.h"
#include "parallel.h"

namespace vonnx {
namespace {

using testing::random_values;

struct Variant {
  detail::MatvecKernels kernels;
  const char* name;
  int threads;
};
const Variant kVariants[] = {{detail::MatvecKernels::Widest, "widest vectors", 1},
                             {detail::MatvecKernels::Widest, "widest vectors", 4},
                             {detail::MatvecKernels::Avx2, "256-bit vectors", 1},
                             {detail::MatvecKernels::Portable, "portable", 1},
                             {detail::MatvecKernels::Portable, "portable", 4}};

// Runs f under each variant, the kernels chosen and the pool installed.
template <class F> void each_variant(const F& f) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::string(v.name) + ", " + std::to_string(v.threads) + " threads");
    detail::IntraOpPool pool(v.threads);
    detail::PoolScope scope(&pool);
    const detail::MatvecKernels before = detail::set_matvec_kernels(v.kernels);
    f();
    detail::set_matvec_kernels(before);
  }
}

void expect_close(const std::vector<float>& got, const std::vector<double>& want, int64_t depth) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_NEAR(got[i], want[i], 1e-5 * (std::sqrt(static_cast<double>(depth)) + std::abs(want[i]))) << "element " << i;
  }
}

TEST(Matvec, RowsOfOneOrTwoMatricesMatchPlainLoops) {
  struct Case {
    int64_t rows, k1, k2;  // k2 = 0: one matrix
    int64_t lda_extra;     // rows wider than the product reads
    bool bias, in_place;   // bias given; the bias is the output array itself
  };
  const Case cases[] = {
      {1, 1, 0, 0, false, false},       // a single product
      {7, 15, 0, 3, true, false},       // short of the row block and of a vector
      {9, 17, 0, 0, false, false},      // one past both
      {2560, 640, 640, 0, true, false},  // an LSTM step: two matrices, split over the threads
      {333, 100, 37, 5, true, true},    // depths of different tails, bias read where y is written
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, depths " + std::to_string(c.k1) + " + " + std::to_string(c.k2));
    const int64_t lda1 = c.k1 + c.lda_extra, lda2 = c.k2 + c.lda_extra;
    const std::vector<float> a1 = random_values(c.rows * lda1, rng), a2 = random_values(c.rows * lda2, rng);
    const std::vector<float> x1 = random_values(c.k1, rng), x2 = random_values(c.k2, rng), bias = random_values(c.rows, rng);
    std::vector<double> want(static_cast<size_t>(c.rows));
    for (int64_t i = 0; i < c.rows; ++i) {
      double s = c.bias ? bias[static_cast<size_t>(i)] : 0.0;
      for (int64_t p = 0; p < c.k1; ++p) s += static_cast<double>(a1[static_cast<size_t>(i * lda1 + p)]) * x1[static_cast<size_t>(p)];
      for (int64_t p = 0; p < c.k2; ++p) s += static_cast<double>(a2[static_cast<size_t>(i * lda2 + p)]) * x2[static_cast<size_t>(p)];
      want[static_cast<size_t>(i)] = s;
    }
    const detail::MatvecTerm terms[] = {{a1.data(), lda1, c.k1, x1.data()}, {a2.data(), lda2, c.k2, x2.data()}};
    // The same matrices packed side by side, meeting both vectors one after the other.
    const int64_t depth = c.k1 + c.k2;
    std::vector<float> packed = random_values(detail::packed_rows_size(c.rows, depth), rng);
    const detail::MatrixColumns parts[] = {{a1.data(), lda1, c.k1}, {a2.data(), lda2, c.k2}};
    detail::pack_rows(c.rows, std::span(parts, c.k2 ? 2 : 1), packed.data());
    std::vector<float> x = x1;
    x.insert(x.end(), x2.begin(), x2.begin() + c.k2);
    each_variant([&] {
      std::vector<float> y = c.in_place ? bias : random_values(c.rows, rng);
      detail::matvec(c.rows, std::span(terms, c.k2 ? 2 : 1), c.bias ? (c.in_place ? y.data() : bias.data()) : nullptr, y.data());
      expect_close(y, want, depth);
      y = c.in_place ? bias : random_values(c.rows, rng);
      detail::matvec_packed(c.rows, depth, packed.data(), x.data(), c.bias ? (c.in_place ? y.data() : bias.data()) : nullptr, y.data());
      expect_close(y, want, depth);
    });
    // Unpacked again, each part is its matrix.
    std::vector<float> back(static_cast<size_t>(c.rows * c.k1));
    detail::unpack_rows(c.rows, depth, packed.data(), 0, c.k1, back.data());
    for (int64_t i = 0; i < c.rows; ++i) {
      for (int64_t p = 0; p < c.k1; ++p) ASSERT_EQ(back[static_cast<size_t>(i * c.k1 + p)], a1[static_cast<size_t>(i * lda1 + p)]);
    }
    back.resize(static_cast<size_t>(c.rows * c.k2));
    detail::unpack_rows(c.rows, depth, packed.data(), c.k1, c.k2, back.data());
    for (int64_t i = 0; i < c.rows; ++i) {
      for (int64_t p = 0; p < c.k2; ++p) ASSERT_EQ(back[static_cast<size_t>(i * c.k2 + p)], a2[static_cast<size_t>(i * lda2 + p)]);
    }
  }
}

TEST(Matvec, RowVectorTimesMatrixOrPanelsMatchesPlainLoops) {
  struct Case {
    int64_t n, k, ldb_extra;
    bool bias;
  };
  const Case cases[] = {
      {1, 1, 0, false},     // one column, one product
      {31, 5, 2, true},     // short of a panel and of a block
      {65, 33, 0, false},   // one past a block of columns and two panels
      {640, 640, 7, true},  // a projection of a decoder step, split over the threads
  };
  std::mt19937 rng(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " columns, " + std::to_string(c.k) + " deep");
    const int64_t ldb = c.n + c.ldb_extra;
    const std::vector<float> x = random_values(c.k, rng), b = random_values(c.k * ldb, rng), bias = random_values(c.n, rng);
    std::vector<double> want(static_cast<size_t>(c.n));
    std::vector<float> dense(static_cast<size_t>(c.k * c.n));  // b without the wider rows, for packing
    for (int64_t j = 0; j < c.n; ++j) {
      double s = c.bias ? bias[static_cast<size_t>(j)] : 0.0;
      for (int64_t p = 0; p < c.k; ++p) {
        s += static_cast<double>(x[static_cast<size_t>(p)]) * b[static_cast<size_t>(p * ldb + j)];
        dense[static_cast<size_t>(p * c.n + j)] = b[static_cast<size_t>(p * ldb + j)];
      }
      want[static_cast<size_t>(j)] = s;
    }
    std::vector<float> panels(static_cast<size_t>(detail::packed_panels_size(c.k, c.n)));
    if (detail::packed_sgemm_available()) detail::pack_panels(dense.data(), c.k, c.n, panels.data());
    each_variant([&] {
      std::vector<float> y = random_values(c.n, rng);
      detail::vecmat(c.n, c.k, x.data(), b.data(), ldb, c.bias ? bias.data() : nullptr, y.data());
      expect_close(y, want, c.k);
      if (!detail::packed_sgemm_available()) return;  // panels are packed with the 512-bit vectors
      y = random_values(c.n, rng);
      detail::vecmat_panels(c.n, c.k, x.data(), panels.data(), c.bias ? bias.data() : nullptr, y.data());
      expect_close(y, want, c.k);
    });
  }
}

TEST(Matvec, FewColumnsMatchPlainLoops) {
  struct Case {
    int64_t m, n, k, lda_extra;
    float alpha, beta;  // beta 0: C is not read (it starts as NaN)
  };
  const Case cases[] = {
      {1, 1, 1, 0, 1.0f, 0.0f},        // a single product
      {9, 1, 33, 2, 1.0f, 1.0f},       // one column: one past a block of rows, a tail of depth
      {7, 4, 17, 3, 0.5f, 2.0f},       // four columns: short of the second block of rows
      {333, 3, 100, 0, 1.0f, 1.0f},    // three: rows ending inside a block
      {258, 2, 256, 0, -1.0f, 0.0f},   // two, whole vectors deep
      {5000, 4, 200, 0, 1.0f, -1.0f},  // enough rows to be split over the threads
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << " x " << c.k << " times " << c.n << " columns");
    const int64_t lda = c.k + c.lda_extra, ldc = c.n + 1;
    const std::vector<float> a = random_values(c.m * lda, rng), bt = random_values(c.n * c.k, rng);
    const std::vector<float> c0 = random_values(c.m * ldc, rng);
    std::vector<double> want(static_cast<size_t>(c.m * c.n));
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t j = 0; j < c.n; ++j) {
        double s = 0;
        for (int64_t p = 0; p < c.k; ++p) s += static_cast<double>(a[static_cast<size_t>(i * lda + p)]) * bt[static_cast<size_t>(j * c.k + p)];
        want[static_cast<size_t>(i * c.n + j)] = c.alpha * s + (c.beta == 0.0f ? 0.0 : c.beta * c0[static_cast<size_t>(i * ldc + j)]);
      }
    }
    each_variant([&] {
      std::vector<float> out = c0;
      if (c.beta == 0.0f) std::fill(out.begin(), out.end(), NAN);
      detail::matmul_few_columns(c.m, c.n, c.k, c.alpha, a.data(), lda, bt.data(), c.k, c.beta, out.data(), ldc);
      std::vector<float> got;
      for (int64_t i = 0; i < c.m; ++i) got.insert(got.end(), out.begin() + i * ldc, out.begin() + i * ldc + c.n);
      expect_close(got, want, c.k);
    });
  }
}

// Permutations whose planes are copied in blocks transposed in registers (16 x 16, or four of
// 8 x 8 under the 256-bit cap), with partial blocks at the edges and 2- and 8-byte elements beside.
TEST(BlockTransposeTest, AgreesWithTheElementCopyUnderEachCap) {
  struct Case {
    Shape shape;
    std::vector<int64_t> perm;
    ElementType type;
  } cases[] = {
      {{16, 16}, {1, 0}, ElementType::Float},
      {{3, 40, 37}, {0, 2, 1}, ElementType::Float},
      {{2, 33, 3, 48}, {0, 3, 2, 1}, ElementType::Int32},
      {{40, 24}, {1, 0}, ElementType::Float16},
      {{17, 32}, {1, 0}, ElementType::Int64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shape_text(c.shape) + " " + type_name(c.type));
    Tensor x = Tensor::zeros(c.type, c.shape);
    auto* bytes = static_cast<unsigned char*>(x.mutable_raw());
    for (size_t i = 0; i < x.byte_size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    // The expected result, element by element.
    const size_t es = element_size(c.type), r = c.shape.size();
    Shape out_shape(r);
    for (size_t d = 0; d < r; ++d) out_shape[d] = c.shape[static_cast<size_t>(c.perm[d])];
    std::vector<unsigned char> want(x.byte_size());
    std::vector<int64_t> index(r, 0);
    for (int64_t e = 0; e < x.size(); ++e) {
      int64_t rest = e;
      for (size_t d = r; d-- > 0;) {
        index[d] = rest % out_shape[d];
        rest /= out_shape[d];
      }
      int64_t from = 0;
      for (size_t d = 0; d < r; ++d) {
        int64_t stride = 1;
        for (size_t q = static_cast<size_t>(c.perm[d]) + 1; q < r; ++q) stride *= c.shape[q];
        from += index[d] * stride;
      }
      std::copy_n(bytes + from * static_cast<int64_t>(es), es, want.data() + e * static_cast<int64_t>(es));
    }
    each_variant([&] {
      auto y = detail::permute(x, c.perm);
      ASSERT_TRUE(y) << y.error().message;
      EXPECT_EQ(y->shape(), out_shape);
      const auto* got = static_cast<const unsigned char*>(y->raw());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), got));
    });
  }
}

}  // namespace
}  // namespace vonnx
