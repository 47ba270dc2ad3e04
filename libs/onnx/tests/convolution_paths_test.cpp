// The integer products and the long 1-D convolutions against plain loops: the 16-bit pair
// product on its own (ragged tiles, odd depths, sums of extreme values that no 16-bit or float
// sum would keep exact) under every kernel cap, ConvInteger (1-D with stride, dilation and pads,
// per-filter zero points, and 2-D) and MatMulInteger (per-row and per-column zero points, a
// broadcast batch) exactly, and the float Conv forms of long 1-D outputs (taps read in place,
// columns unfolded a block at a time, few positions for many filters) and the long 1-D
// ConvTranspose, each on 1 and 3 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "model_builder.h"
#include "ops/integer_gemm.h"
#include "ops/matvec.h"
#include "parallel.h"

namespace vonnx {
namespace {

using testing::ModelBuilder;
using testing::random_values;
using testing::set_ints;

// A model of one node whose inputs and output are declared without shapes.
ModelBuilder one_node(const std::string& op, const std::vector<std::pair<std::string, ElementType>>& inputs,
                      ElementType out_type) {
  ModelBuilder m;
  std::vector<std::string> names;
  for (const auto& [name, type] : inputs) {
    m.input(name, type, {});
    m.graph().mutable_input(m.graph().input_size() - 1)->mutable_type()->mutable_tensor_type()->clear_shape();
    names.push_back(name);
  }
  m.output("y", out_type, {});
  m.graph().mutable_output(0)->mutable_type()->mutable_tensor_type()->clear_shape();
  m.node(op, names, {"y"});
  return m;
}

// Puts the kernel cap back as it was when made.
struct CapAsBefore {
  detail::MatvecKernels before = detail::set_matvec_kernels(detail::MatvecKernels::Widest);
  ~CapAsBefore() { detail::set_matvec_kernels(before); }
};

TEST(IntegerProduct, EqualsThePlainSumOnRaggedShapesUnderEveryCap) {
  struct Case {
    const char* name;
    int64_t m, n, k;
    bool extreme;  // every value ±255: sums far past 16 bits and past float's exact integers
  };
  const Case cases[] = {
      {"one element", 1, 1, 1, false},        {"one whole tile", 6, 16, 2, false},
      {"ragged rows, columns and odd depth", 13, 70, 129, false},
      {"several column blocks", 7, 200, 33, false}, {"extreme values", 9, 40, 1001, true},
  };
  const CapAsBefore restore;
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    std::uniform_int_distribution<int> value(-255, 255);
    const int64_t stride = detail::integer_row_stride(c.k);
    std::vector<int16_t> a(static_cast<size_t>(c.m * stride), 0), b(static_cast<size_t>(c.k * c.n));
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t p = 0; p < c.k; ++p) a[static_cast<size_t>(i * stride + p)] = static_cast<int16_t>(c.extreme ? 255 : value(rng));
    }
    for (auto& v : b) v = static_cast<int16_t>(c.extreme ? ((&v - b.data()) % 3 ? 255 : -255) : value(rng));
    std::vector<int64_t> want(static_cast<size_t>(c.m * c.n), 0);
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t j = 0; j < c.n; ++j) {
        for (int64_t p = 0; p < c.k; ++p) {
          want[static_cast<size_t>(i * c.n + j)] += int64_t{a[static_cast<size_t>(i * stride + p)]} * b[static_cast<size_t>(p * c.n + j)];
        }
      }
    }
    for (auto cap : {detail::MatvecKernels::Widest, detail::MatvecKernels::Portable}) {
      detail::set_matvec_kernels(cap);
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(c.name) + (cap == detail::MatvecKernels::Portable ? ", portable" : ", vectors") + ", " +
                     std::to_string(threads) + " threads");
        detail::IntraOpPool pool(threads);
        detail::PoolScope scope(&pool);
        std::vector<int32_t> got(static_cast<size_t>(c.m * c.n), -1);
        detail::integer_gemm(c.m, c.n, c.k, a.data(),
                             [&](int64_t p, int64_t first, int64_t last, int16_t* row) {
                               std::copy(b.data() + p * c.n + first, b.data() + p * c.n + last, row);
                             },
                             got.data(), c.n);
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "element " << i;
      }
    }
  }
}

// The byte product against the plain sum: ragged tiles and blocks, depths that are not a multiple
// of four or that take several passes, the extreme bytes (every sum of four products past 16 bits)
// with and without the rows' offsets, on 1 and 3 threads. Only where the processor has the byte
// dot products (elsewhere the product is never called, and ConvInteger's cases cover its path).
TEST(ByteProduct, EqualsThePlainSumOnOddShapes) {
  if (!detail::byte_gemm_runs()) GTEST_SKIP() << "the processor has no 512-bit byte dot products";
  struct Case {
    const char* name;
    int64_t m, n, k;
    bool extreme;  // A all -128, B all 255
    bool offsets;
  };
  const Case cases[] = {
      {"one element", 1, 1, 1, false, false},           {"one whole tile", 8, 32, 4, false, true},
      {"ragged rows, columns and depth", 13, 70, 129, false, true},
      {"several blocks, depth past two passes", 17, 300, 1030, false, true},
      {"a pass and one step more", 9, 129, 516, false, false}, {"extreme values", 11, 45, 777, true, true},
      {"no depth: minus the offsets", 3, 20, 0, false, true},
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> left(-128, 127), right(0, 255), offset(-100000, 100000);
  for (const auto& c : cases) {
    const int64_t stride = detail::byte_row_stride(c.k);
    std::vector<int8_t> a(static_cast<size_t>(c.m * stride), 0);
    std::vector<uint8_t> b(static_cast<size_t>(c.k * c.n));
    std::vector<int32_t> offsets(static_cast<size_t>(c.m));
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t p = 0; p < c.k; ++p) a[static_cast<size_t>(i * stride + p)] = static_cast<int8_t>(c.extreme ? -128 : left(rng));
    }
    for (auto& v : b) v = static_cast<uint8_t>(c.extreme ? 255 : right(rng));
    for (auto& v : offsets) v = offset(rng);
    std::vector<int64_t> want(static_cast<size_t>(c.m * c.n), 0);
    for (int64_t i = 0; i < c.m; ++i) {
      for (int64_t j = 0; j < c.n; ++j) {
        int64_t sum = c.offsets ? -int64_t{offsets[static_cast<size_t>(i)]} : 0;
        for (int64_t p = 0; p < c.k; ++p) sum += int64_t{a[static_cast<size_t>(i * stride + p)]} * b[static_cast<size_t>(p * c.n + j)];
        want[static_cast<size_t>(i * c.n + j)] = sum;
      }
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      detail::IntraOpPool pool(threads);
      detail::PoolScope scope(&pool);
      std::vector<int32_t> got(static_cast<size_t>(c.m * c.n), -1);
      detail::byte_gemm(c.m, c.n, c.k, a.data(), c.offsets ? offsets.data() : nullptr,
                        [&](int64_t p, int64_t first, int64_t last, uint8_t* row) {
                          std::copy(b.data() + p * c.n + first, b.data() + p * c.n + last, row);
                        },
                        got.data(), c.n);
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "element " << i;
    }
  }
}

// Plain 1-D or 2-D convolution of x [1, C, H, W] (H = 1 for 1-D) with w [M, C, KH, KW], one
// group, symmetric pads; outside the image x reads `outside`.
struct Geometry {
  int64_t c, h, w, m, kh, kw, stride, dilation, pad;
  int64_t out_h() const { return (h + 2 * (kh > 1 ? pad : 0) - dilation * (kh - 1) - 1) / stride + 1; }
  int64_t out_w() const { return (w + 2 * pad - dilation * (kw - 1) - 1) / stride + 1; }
};

std::vector<double> plain_conv(const Geometry& g, const std::vector<double>& x, const std::vector<double>& w, double outside) {
  const int64_t oh = g.out_h(), ow = g.out_w(), ph = g.kh > 1 ? g.pad : 0;
  std::vector<double> y(static_cast<size_t>(g.m * oh * ow), 0.0);
  for (int64_t m = 0; m < g.m; ++m) {
    for (int64_t i = 0; i < oh; ++i) {
      for (int64_t j = 0; j < ow; ++j) {
        double sum = 0;
        for (int64_t c = 0; c < g.c; ++c) {
          for (int64_t a = 0; a < g.kh; ++a) {
            for (int64_t b = 0; b < g.kw; ++b) {
              const int64_t r = i * g.stride + a * g.dilation - ph, q = j * g.stride + b * g.dilation - g.pad;
              const double v = r >= 0 && r < g.h && q >= 0 && q < g.w ? x[static_cast<size_t>((c * g.h + r) * g.w + q)] : outside;
              sum += v * w[static_cast<size_t>(((m * g.c + c) * g.kh + a) * g.kw + b)];
            }
          }
        }
        y[static_cast<size_t>((m * oh + i) * ow + j)] = sum;
      }
    }
  }
  return y;
}

void set_geometry(onnx::NodeProto& n, const Geometry& g) {
  const bool two = g.kh > 1;
  set_ints(n, "strides", two ? std::vector<int64_t>{g.stride, g.stride} : std::vector<int64_t>{g.stride});
  set_ints(n, "dilations", two ? std::vector<int64_t>{g.dilation, g.dilation} : std::vector<int64_t>{g.dilation});
  set_ints(n, "pads", two ? std::vector<int64_t>{g.pad, g.pad, g.pad, g.pad} : std::vector<int64_t>{g.pad, g.pad});
}

TEST(ConvInteger, EqualsThePlainSumWithZeroPointsPadsStridesAndTwoDimensions) {
  struct Case {
    const char* name;
    Geometry g;
    bool per_filter_zero;
    int weight_top;  // weights and their zero points in [0, weight_top]: 127 fits the byte product
  };
  const Case cases[] = {
      {"1-D, stride 2, dilation 2, per-filter zero points", {5, 1, 300, 13, 1, 3, 2, 2, 3}, true, 255},
      {"1-D, long, one zero point", {16, 1, 1500, 20, 1, 7, 1, 3, 9}, false, 255},
      {"2-D with pads", {3, 9, 11, 7, 3, 3, 1, 1, 1}, true, 255},
      {"1-D in bytes, odd depth, dilation 3, ragged filters", {37, 1, 700, 21, 1, 11, 1, 3, 15}, true, 127},
      {"1-D in bytes, depth over two passes, stride 2", {100, 1, 333, 9, 1, 7, 2, 1, 3}, true, 127},
      {"1-D in bytes, one filter of one tap", {1, 1, 50, 1, 1, 1, 1, 1, 0}, false, 127},
      {"1-D in bytes, one zero point, wide pads", {6, 1, 40, 8, 1, 5, 1, 5, 12}, false, 127},
  };
  const CapAsBefore restore;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const auto& c : cases) {
    const Geometry& g = c.g;
    std::uniform_int_distribution<int> weight(0, c.weight_top);
    std::vector<uint8_t> x(static_cast<size_t>(g.c * g.h * g.w)), w(static_cast<size_t>(g.m * g.c * g.kh * g.kw));
    for (auto& v : x) v = static_cast<uint8_t>(byte(rng));
    for (auto& v : w) v = static_cast<uint8_t>(weight(rng));
    std::vector<uint8_t> wz(c.per_filter_zero ? static_cast<size_t>(g.m) : 1);
    for (auto& v : wz) v = static_cast<uint8_t>(weight(rng));
    const uint8_t xz = 131;
    std::vector<double> dx(x.begin(), x.end()), dw(w.size());
    for (auto& v : dx) v -= xz;
    const int64_t per = g.c * g.kh * g.kw;
    for (size_t i = 0; i < w.size(); ++i) dw[i] = static_cast<double>(w[i]) - wz[wz.size() == 1 ? 0 : i / static_cast<size_t>(per)];
    const auto want = plain_conv(g, dx, dw, 0.0);  // outside the image: the zero point, 0 once taken off
    const bool two = g.kh > 1;
    ModelBuilder m = one_node("ConvInteger", {{"x", ElementType::UInt8}, {"w", ElementType::UInt8}, {"xz", ElementType::UInt8},
                                              {"wz", ElementType::UInt8}}, ElementType::Int32);
    set_geometry(*m.graph().mutable_node(0), g);
    const Shape xs = two ? Shape{1, g.c, g.h, g.w} : Shape{1, g.c, g.w};
    const Shape ws = two ? Shape{g.m, g.c, g.kh, g.kw} : Shape{g.m, g.c, g.kw};
    for (auto [cap, threads] : {std::pair{detail::MatvecKernels::Widest, 1}, std::pair{detail::MatvecKernels::Widest, 3},
                                std::pair{detail::MatvecKernels::Avx2, 3}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads" +
                   (cap == detail::MatvecKernels::Avx2 ? ", 16-bit pairs" : ""));
      detail::set_matvec_kernels(cap);
      auto s = m.session(threads);
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, xs)}, {"w", Tensor::from(w, ws)}, {"xz", Tensor::scalar(xz)},
                       {"wz", c.per_filter_zero ? Tensor::from(wz, {g.m}) : Tensor::scalar(wz[0])}});
      ASSERT_TRUE(r) << r.error().message;
      const auto got = r->at(0).value.values<int32_t>();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "element " << i;
    }
  }
}

TEST(MatMulInteger, EqualsThePlainSumWithRowAndColumnZeroPointsAndABatch) {
  // a [2, 29, 131] uint8 with one zero point per row, b [131, 77] int8 with one per column.
  const int64_t batch = 2, m = 29, k = 131, n = 77;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255), signed_byte(-128, 127);
  std::vector<uint8_t> a(static_cast<size_t>(batch * m * k)), az(static_cast<size_t>(m));
  std::vector<int8_t> b(static_cast<size_t>(k * n)), bz(static_cast<size_t>(n));
  for (auto& v : a) v = static_cast<uint8_t>(byte(rng));
  for (auto& v : az) v = static_cast<uint8_t>(byte(rng));
  for (auto& v : b) v = static_cast<int8_t>(signed_byte(rng));
  for (auto& v : bz) v = static_cast<int8_t>(signed_byte(rng));
  std::vector<int64_t> want(static_cast<size_t>(batch * m * n), 0);
  for (int64_t t = 0; t < batch; ++t) {
    for (int64_t i = 0; i < m; ++i) {
      for (int64_t j = 0; j < n; ++j) {
        int64_t sum = 0;
        for (int64_t p = 0; p < k; ++p) {
          sum += (int64_t{a[static_cast<size_t>((t * m + i) * k + p)]} - az[static_cast<size_t>(i)]) *
                 (int64_t{b[static_cast<size_t>(p * n + j)]} - bz[static_cast<size_t>(j)]);
        }
        want[static_cast<size_t>((t * m + i) * n + j)] = sum;
      }
    }
  }
  ModelBuilder model = one_node("MatMulInteger", {{"a", ElementType::UInt8}, {"b", ElementType::Int8},
                                                  {"az", ElementType::UInt8}, {"bz", ElementType::Int8}}, ElementType::Int32);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto s = model.session(threads);
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{"a", Tensor::from(a, {batch, m, k})}, {"b", Tensor::from(b, {k, n})}, {"az", Tensor::from(az, {m})},
                     {"bz", Tensor::from(bz, {n})}});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->at(0).value.shape(), (Shape{batch, m, n}));
    const auto got = r->at(0).value.values<int32_t>();
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "element " << i;
  }
}

TEST(Conv, LongOneDimensionalOutputsMatchThePlainSum) {
  struct Case {
    const char* name;
    Geometry g;
    bool relu = false;  // a Relu after it, fused into the convolution
  };
  const Case cases[] = {
      // stride 1: taps read in place from a padded copy; filters not a multiple of the tile
      {"stride 1, dilation 3", {8, 1, 3000, 13, 1, 5, 1, 3, 6}},
      // few positions for many filters: the filters are cut into parts for the threads
      {"few positions, many filters", {24, 1, 90, 40, 1, 3, 1, 1, 1}},
      // stride 2 and a column matrix past a cache's worth: unfolded a block at a time into the
      // panels of the product with the filters' weights (blocks of 192 positions, the last short)
      {"stride 2, long", {40, 1, 16000, 6, 1, 9, 2, 1, 4}},
      {"stride 2, long, filters not whole row tiles, activated", {64, 1, 3001, 37, 1, 3, 2, 1, 1}, true},
      // fewer filters than a tile: the column matrix's own product
      {"stride 2, long, 3 filters", {40, 1, 16000, 3, 1, 9, 2, 1, 4}},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    const Geometry& g = c.g;
    const auto x = random_values(g.c * g.w, rng), w = random_values(g.m * g.c * g.kw, rng), bias = random_values(g.m, rng);
    auto want = plain_conv(g, std::vector<double>(x.begin(), x.end()), std::vector<double>(w.begin(), w.end()), 0.0);
    const int64_t ow = g.out_w();
    for (int64_t m = 0; m < g.m; ++m) {
      for (int64_t j = 0; j < ow; ++j) {
        double& v = want[static_cast<size_t>(m * ow + j)];
        v += bias[static_cast<size_t>(m)];
        if (c.relu) v = std::max(v, 0.0);
      }
    }
    ModelBuilder model = one_node("Conv", {{"x", ElementType::Float}, {"w", ElementType::Float}, {"b", ElementType::Float}},
                                  ElementType::Float);
    set_geometry(*model.graph().mutable_node(0), g);
    if (c.relu) {
      model.graph().mutable_node(0)->set_output(0, "p");
      model.node("Relu", {"p"}, {"y"});
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      auto s = model.session(threads);
      ASSERT_TRUE(s) << s.error().message;
      auto r = s->run({{"x", Tensor::from(x, {1, g.c, g.w})}, {"w", Tensor::from(w, {g.m, g.c, g.kw})}, {"b", Tensor::from(bias, {g.m})}});
      ASSERT_TRUE(r) << r.error().message;
      ASSERT_EQ(r->at(0).value.shape(), (Shape{1, g.m, ow}));
      const auto got = r->at(0).value.values<float>();
      for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::abs(want[i]))) << "element " << i;
    }
  }
}

TEST(ConvTranspose, LongOneDimensionalInputMatchesThePlainSum) {
  // x [1, 20, 4000] through w [20, 9, 8] with stride 4 and pads 2: columns of 72 x 4000, past a
  // cache's worth, made a few channels and a block of positions at a time.
  const int64_t c = 20, in = 4000, m = 9, taps = 8, stride = 4, pad = 2;
  const int64_t out = stride * (in - 1) + taps - 2 * pad;
  std::mt19937 rng(9);
  const auto x = random_values(c * in, rng), w = random_values(c * m * taps, rng), bias = random_values(m, rng);
  std::vector<double> want(static_cast<size_t>(m * out), 0.0);
  for (int64_t o = 0; o < m; ++o) {
    for (int64_t j = 0; j < out; ++j) want[static_cast<size_t>(o * out + j)] = bias[static_cast<size_t>(o)];
  }
  for (int64_t ch = 0; ch < c; ++ch) {
    for (int64_t i = 0; i < in; ++i) {
      for (int64_t o = 0; o < m; ++o) {
        for (int64_t t = 0; t < taps; ++t) {
          const int64_t j = i * stride + t - pad;
          if (j >= 0 && j < out) {
            want[static_cast<size_t>(o * out + j)] +=
                double{x[static_cast<size_t>(ch * in + i)]} * w[static_cast<size_t>((ch * m + o) * taps + t)];
          }
        }
      }
    }
  }
  ModelBuilder model = one_node("ConvTranspose", {{"x", ElementType::Float}, {"w", ElementType::Float}, {"b", ElementType::Float}},
                                ElementType::Float);
  set_ints(*model.graph().mutable_node(0), "strides", {stride});
  set_ints(*model.graph().mutable_node(0), "pads", {pad, pad});
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto s = model.session(threads);
    ASSERT_TRUE(s) << s.error().message;
    auto r = s->run({{"x", Tensor::from(x, {1, c, in})}, {"w", Tensor::from(w, {c, m, taps})}, {"b", Tensor::from(bias, {m})}});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->at(0).value.shape(), (Shape{1, m, out}));
    const auto got = r->at(0).value.values<float>();
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4 * (1 + std::abs(want[i]))) << "element " << i;
  }
}

}  // namespace
}  // namespace vonnx
