// Tests of the engine choice, decode threads, fastest configuration, descriptions, percentiles
// and the decode-cost records' wire forms.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/decode_config/decode_config.h"

namespace vireth::decode_config {
namespace {

using catalog::SpeechEngineChoice;

TEST(AutomaticEngine, PicksByLanguage) {
  const struct {
    std::string_view language;
    std::string_view model;
  } cases[] = {{"en-GB", kEnglishModel}, {"EN", kEnglishModel},     {"auto", kEnglishModel},
               {"", kEnglishModel},      {"de-CH", kStreamingModel}, {"nb", kStreamingModel},
               {"ca", kExtendedModel}};
  for (const auto& c : cases) {
    EXPECT_EQ(model_id_for_speech_engine(SpeechEngineChoice::Automatic, c.language), std::string(c.model)) << c.language;
  }
  EXPECT_EQ(model_id_for_speech_engine(SpeechEngineChoice::EnglishLight, "de"), std::string(kEnglishLightModel));
  EXPECT_EQ(model_id_for_speech_engine(SpeechEngineChoice::Custom, "en"), std::nullopt);
  EXPECT_FALSE(engine_supports_language(1, "de"));
  EXPECT_TRUE(engine_supports_language(3, "DE_at"));
  EXPECT_EQ(language_base("PT_br"), "pt");
}

TEST(DecodeThreads, SparesOneOnSmallMachines) {
  EXPECT_EQ(default_decode_threads(4, 4), 3u);
  EXPECT_EQ(default_decode_threads(10, 10), 10u);
  EXPECT_EQ(default_decode_threads(16, 8), 8u);
  EXPECT_EQ(default_decode_threads(8, 0), 8u);
  EXPECT_EQ(default_decode_threads(1, std::nullopt), 1u);
  EXPECT_EQ(default_decode_threads(0, std::nullopt), 1u);
}

DecodeCost row(double short_s, std::int32_t threads = 4, bool cpu = false, double long_s = 2.0) {
  return {"CPU", cpu, threads, short_s, long_s};
}

TEST(FastestCost, PrefersTheDefaultUnlessFivePercentFaster) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(0), row(nan)}, 4), std::nullopt);
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(1.00, 4), row(0.96, 8)}, 4), 0u);
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(1.00, 4), row(0.94, 8)}, 4), 1u);
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(1.00, 4, true), row(0.96, 8)}, 4), 1u);  // cpu rows are no default
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(0.5, 8), row(0.5, 2)}, 4), 0u);
  EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(1.00, 4), row(0.95, 8)}, 4), 1u);  // exactly 5 % faster
  // A default row without a usable time never wins over a timed row.
  for (const double unusable : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(pick_fastest_decode_cost(std::vector{row(unusable, 4), row(0.5, 8)}, 4), 1u) << unusable;
}

TEST(DescribeCosts, RowsAndChosenLabel) {
  DecodeCostTable table{"m", 0, 4, {row(1.0, 4, false, 2.16), row(2.0, 2, false, 1.0)}, 0, false, std::nullopt};
  EXPECT_EQ(describe_decode_costs(table),
            "CPU 4 threads 1.00/2.16 s (0.200 s + 0.1000 s/s), CPU 2 threads 2.00/1.00 s (2.000 s + 0.0000 s/s); "
            "chosen CPU 4 threads");
  table.chosen = 2;
  EXPECT_TRUE(describe_decode_costs(table).ends_with("; chosen none"));
  EXPECT_DOUBLE_EQ(cost_model(row(2.0, 2, false, 1.0)).fixed, 2.0);
}

TEST(ChosenDecodeThreads, TheChosenRowOnTheSameBackEndElseTheEngineChooses) {
  DecodeCost vulkan = row(0.5, 6);
  vulkan.backend = "Vulkan0";
  const std::vector<DecodeCostTable> tables = {
      {"a", 0, 4, {row(1.0, 4), row(0.7, 8), vulkan}, 1, false, std::nullopt},
      {"b", 0, 4, {row(1.0, 4)}, 3, false, std::nullopt},  // the choice is no row
      {"c", 0, 4, {row(1.0, 4), vulkan}, 1, false, std::nullopt},
  };
  struct Case {
    std::string_view model, backend;
    std::int32_t threads;
  };
  for (const auto& c : std::vector<Case>{{"a", "CPU", 8}, {"a", "Vulkan0", 0}, {"b", "CPU", 0}, {"c", "Vulkan0", 6},
                                         {"c", "CPU", 0}, {"unmeasured", "CPU", 0}})
    EXPECT_EQ(chosen_decode_threads(tables, c.model, c.backend), c.threads) << c.model << " " << c.backend;
}

TEST(MedianAndP90, OddAndEven) {
  EXPECT_EQ(median_and_p90(std::vector<double>{3, 1, 2}), (std::pair<double, double>{2, 3}));
  EXPECT_EQ(median_and_p90(std::vector<double>{1, 2, 3, 4}), (std::pair<double, double>{2.5, 4}));
  EXPECT_EQ(median_and_p90(std::vector<double>{7}), (std::pair<double, double>{7, 7}));
}

TEST(CostRecords, ReadRules) {
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[],"chosen":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[],"chosen":0})", "ok"},
      {R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[["CPU",true,4,1,2,3]],"chosen":0})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[["CPU",true,4,1]],"chosen":0})",
       "invalid length 4, expected struct DecodeCost with 5 elements"},
      {R"(["m",1,4,[],0])", "ok"},
      {R"(["m",1,4])", "invalid length 3, expected struct DecodeCostTable with 7 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct DecodeCostTable"},
  };
  for (const auto& c : cases) {
    DecodeCostTable t;
    auto s = read_value(wire::Json::parse(c.text), t);
    EXPECT_EQ(s ? std::string("ok") : s.error(), c.expected) << c.text;
  }
  DecodeCostTable t;
  ASSERT_TRUE(read_value(wire::Json::parse(R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[],"chosen":0})"), t));
  EXPECT_FALSE(t.c_path);
  EXPECT_EQ(t.fingerprint, std::nullopt);
  EXPECT_EQ(write_value(t, wire::FloatForm::page).dump(),
            R"({"model_id":"m","measured_at":1,"default_threads":4,"configs":[],"chosen":0,"c_path":false,"fingerprint":null})");
  DictationCuts cuts;
  EXPECT_EQ(read_value(wire::Json::parse(R"({"secs":1})"), cuts).error(), "missing field `cuts`");
}

}  // namespace
}  // namespace vireth::decode_config
