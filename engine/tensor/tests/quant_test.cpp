// Element types: 16-bit conversions and quantise/dequantise round trips within each block
// format's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tensor/fp16.h"
#include "tensor/quant.h"
#include "tensor/vec.h"

namespace vt {
namespace {

TEST(Fp16, EveryHalfSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float f = fp16_to_fp32(static_cast<uint16_t>(h));
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(fp16_to_fp32(fp32_to_fp16(f))));
      continue;
    }
    ASSERT_EQ(fp32_to_fp16(f), h) << std::hex << h;
  }
}

TEST(Fp16, RoundsToNearestEvenAndSaturatesToInfinity) {
  struct Case {
    float in;
    uint16_t out;
  };
  const Case cases[] = {{1.0f, 0x3C00},         {-2.0f, 0xC000},       {65504.0f, 0x7BFF},
                        {65520.0f, 0x7C00},     {1e9f, 0x7C00},        {5.9604645e-8f, 0x0001},
                        {2.9802322e-8f, 0x0000}, {1.0f + 1.0f / 2048, 0x3C00},  // tie to even
                        {1.0f + 3.0f / 2048, 0x3C02},                           // tie to even, upward
                        {0.33333334f, 0x3555},  {-0.0f, 0x8000},       {INFINITY, 0x7C00}};
  for (const Case& c : cases) EXPECT_EQ(fp32_to_fp16(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(fp16_to_fp32(fp32_to_fp16(NAN))));
}

TEST(Fp16, RowConversionMatchesTheScalarOne) {
  // Every half's value, the midpoints between neighbours (ties), and values out of range.
  std::vector<float> x;
  for (uint32_t h = 0; h < 0x7c00; ++h) {
    const float a = fp16_to_fp32(static_cast<uint16_t>(h)), b = fp16_to_fp32(static_cast<uint16_t>(h + 1));
    x.insert(x.end(), {a, -a, (a + b) / 2, -(a + b) / 2});
  }
  x.insert(x.end(), {1e6f, -1e6f, INFINITY, -INFINITY, 1e-10f});
  std::vector<uint16_t> fast(x.size());
  f32_to_f16_row(x.data(), fast.data(), static_cast<int64_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(fast[i], fp32_to_fp16(x[i])) << x[i];
}

TEST(Bf16, RoundsToNearestEvenAndKeepsNan) {
  EXPECT_EQ(fp32_to_bf16(1.0f), 0x3F80);
  EXPECT_EQ(bf16_to_fp32(0x3F80), 1.0f);
  EXPECT_EQ(fp32_to_bf16(1.0f + 1.0f / 256), 0x3F80);      // tie to even
  EXPECT_EQ(fp32_to_bf16(1.0f + 3.0f / 256), 0x3F82);      // tie to even, upward
  EXPECT_TRUE(std::isnan(bf16_to_fp32(fp32_to_bf16(NAN))));
}

TEST(TypeTraits, ComputeTypesConvertAndSizeOnlyTypesDoNot) {
  const Type compute[] = {Type::F32, Type::F16, Type::BF16, Type::Q4_0, Type::Q4_1, Type::Q5_0,
                          Type::Q5_1, Type::Q8_0, Type::Q4_K, Type::Q5_K, Type::Q6_K};
  for (Type t : compute) {
    EXPECT_NE(get_type_traits(t)->to_float, nullptr) << type_name(t);
    EXPECT_EQ(get_type_traits(t)->traits->type, t);
  }
  for (Type t : {Type::Q2_K, Type::Q3_K, Type::Q8_K, Type::I32, Type::I64}) {
    EXPECT_EQ(get_type_traits(t)->to_float, nullptr) << type_name(t);
    EXPECT_NE(get_type_traits(t)->traits, nullptr);
  }
  EXPECT_EQ(get_type_traits(static_cast<Type>(99))->traits, nullptr);
  EXPECT_EQ(type_name(Type::Q8_0), "q8_0");
  EXPECT_EQ(type_name(Type::F16), "f16");
}

// Largest error a format may make on a block: `levels_per_unit` steps over the block's spread.
struct Format {
  Type type;
  int64_t group;      // elements sharing a scale
  double step;        // error bound as a fraction of the group's spread (max - min, or 2*amax)
};

// The F16 scales of tiny blocks are subnormal: rounding one costs up to half the smallest
// subnormal step times the largest level (127 for Q8_0).
constexpr double kScaleRounding = 128 * 2.9802322e-8;

TEST(Quantise, RoundTripStaysWithinTheBlockFormatError) {
  const Format formats[] = {
      {Type::F16, 1, 0}, {Type::BF16, 1, 0},
      {Type::Q8_0, 32, 1.0 / 254},  {Type::Q4_0, 32, 1.0 / 15.5}, {Type::Q5_0, 32, 1.0 / 31.5},
      {Type::Q4_1, 32, 1.0 / 29},   {Type::Q5_1, 32, 1.0 / 61},   {Type::Q4_K, 32, 1.0 / 14},
      {Type::Q5_K, 32, 1.0 / 28},   {Type::Q6_K, 16, 1.0 / 30}};
  std::mt19937 rng(7);
  struct Data {
    const char* name;
    std::function<float()> gen;
  };
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> pos(0.5f, 2.0f);
  const Data data[] = {{"normal", [&] { return normal(rng); }},
                       {"positive", [&] { return pos(rng); }},
                       {"tiny", [&] { return normal(rng) * 1e-4f; }}};
  for (const Data& d : data) {
    std::vector<float> x(4096);
    for (float& v : x) v = d.gen();
    x[100] = 0.0f;
    for (const Format& f : formats) {
      SCOPED_TRACE(std::string(d.name) + " " + std::string(type_name(f.type)));
      const TypeConversions* tc = get_type_traits(f.type);
      std::vector<uint8_t> q(row_size(f.type, 4096));
      std::vector<float> y(4096);
      tc->from_float(x.data(), q.data(), 4096);
      tc->to_float(q.data(), y.data(), 4096);
      for (int64_t g = 0; g < 4096; g += f.group) {
        const auto [lo, hi] = std::minmax_element(x.begin() + g, x.begin() + g + f.group);
        const double amax = std::max(std::fabs(*lo), std::fabs(*hi));
        const double spread = std::max<double>(*hi - std::min(*lo, 0.0f), 2 * amax);
        for (int64_t i = g; i < g + f.group; ++i) {
          const double bound = f.group == 1 ? std::fabs(x[i]) * (f.type == Type::F16 ? 1e-3 : 8e-3) + 1e-7
                                            : spread * f.step + 1e-6 * amax + kScaleRounding;
          ASSERT_LE(std::fabs(y[i] - x[i]), bound) << "element " << i << " of " << x[i];
        }
      }
    }
  }
}

TEST(Quantise, ZeroBlocksStayZero) {
  std::vector<float> x(512, 0.0f), y(512, 1.0f);
  for (Type t : {Type::Q4_0, Type::Q4_1, Type::Q5_0, Type::Q5_1, Type::Q8_0, Type::Q4_K, Type::Q5_K, Type::Q6_K}) {
    std::vector<uint8_t> q(row_size(t, 512));
    get_type_traits(t)->from_float(x.data(), q.data(), 512);
    get_type_traits(t)->to_float(q.data(), y.data(), 512);
    for (float v : y) ASSERT_EQ(v, 0.0f) << type_name(t);
  }
}

}  // namespace
}  // namespace vt
