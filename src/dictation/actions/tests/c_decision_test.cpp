// Tests of the wait model, the C verdict and its description, the cost-line scale and the
// re-check over a real settings store.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dictation/actions/c_decision.h"
#include "core/app/app_handle.h"
#include "core/logging/log.h"
#include "platform/sim.h"
#include "dictation/actions/tests/plan_fixture.h"

namespace vireth::actions {
namespace {

using namespace testing;
using decode_config::DictationCuts;

const auto kLine = config("CPU", 4, 1.0, 2.16);  // k = 0.1, q = 0.2

TEST(WaitModel, PartExamples) {
  EXPECT_NEAR(pieces_wait(kLine, {20, {8, 16}}), 0.88, 1e-9);
  EXPECT_NEAR(c_wait(kLine, {20, {8, 16}}), 1.28, 1e-9);
  EXPECT_NEAR(pieces_wait(kLine, {30, {8, 16, 24}}), 1.08, 1e-9);
  EXPECT_NEAR(c_wait(kLine, {30, {8, 16, 24}}), 1.13, 1e-9);
  EXPECT_NEAR(c_wait(config("onnx", 4, 1.0, 2.16), {30, {8, 16, 24}}), 1.40, 1e-9);
  // Cuts outside (0, T) are skipped; no cut at all is one piece at stop.
  EXPECT_NEAR(pieces_wait(kLine, {10, {0, 10, 12}}), 0.2 + 1.0 + 0.08, 1e-9);
  // Below 14 s no window completes: the whole recording is the tail.
  EXPECT_NEAR(c_wait(kLine, {13.9, {}}), 0.2 + 1.39 + 0.08, 1e-9);
}

TEST(WaitModel, PiecesAbortOfAPieceInFlight) {
  // A slow line: the second piece is still decoding at the stop, so aborting it and decoding
  // from its start wins on an abortable back end.
  const auto slow = config("CPU", 4, 4.0, 15.6);  // k = 1, q = -4
  const DictationCuts d{17, {8, 16}};
  // piece 1 ends at 8 + 4 = 12; piece 2 (2 s context + 8 s) ends at 16 + 6 = 22 > 17 (in flight).
  // wait = 5 + cost(2 + 1) + 0.08 = 5.08; abort = cost(2 + 9) + 0.13 = 7.13: waiting wins.
  EXPECT_NEAR(pieces_wait(slow, d), 5.08, 1e-9);
  const DictationCuts e{16.5, {8, 16}};
  // wait = 5.5 + cost(2.5) + 0.08 (0 after the max) = 5.58; abort = cost(10.5) + 0.13 = 6.63.
  EXPECT_NEAR(pieces_wait(slow, e), 5.58, 1e-9);
}

std::vector<DictationCuts> dictations(std::size_t n) {
  std::vector<DictationCuts> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({20, {8, 16}});
  return out;
}

TEST(CDecision, VerdictsAndDescription) {
  const std::vector configs = {kLine};
  const auto d = c_decision_from_cuts(dictations(5), configs, "CPU");
  EXPECT_EQ(d.verdict, CVerdict::C);
  EXPECT_EQ(d.c_index, 0u);
  EXPECT_EQ(describe_c_decision(d, configs),
            "C over 5 dictations: best pieces wait median 0.88 s, p90 0.88 s; C (a dropout re-decode after every "
            "window) on CPU 4 threads median 1.28 s, p90 1.28 s (+0.40 / +0.40 s, limit +1.0 s)");
  EXPECT_EQ(c_decision_from_cuts(dictations(2), configs, "CPU").verdict, CVerdict::Undecided);
  EXPECT_EQ(c_decision_from_cuts(dictations(3), {}, "CPU").verdict, CVerdict::Undecided);
  const auto none = c_decision_from_cuts(dictations(3), configs, "MTL0");
  EXPECT_EQ(none.verdict, CVerdict::Undecided);
  EXPECT_NE(describe_c_decision(none, configs).find("on none median"), std::string::npos);
}

TEST(CDecision, MedianWithinButP90BeyondTheLimitIsPieces) {
  // Nine 20 s dictations and one of 26 s: C's median is 0.40 s worse, its p90 (the 26 s one,
  // whose second window is decoded after the stop) 1.05 s worse.
  auto ds = dictations(9);
  ds.push_back({26, {8, 16, 24}});
  const std::vector configs = {kLine};
  const auto d = c_decision_from_cuts(ds, configs, std::nullopt);
  EXPECT_NEAR(d.c_median - d.pieces_median, 0.40, 1e-9);
  EXPECT_NEAR(d.c_p90 - d.pieces_p90, 1.05, 1e-9);
  EXPECT_EQ(d.verdict, CVerdict::Pieces);
  EXPECT_EQ(d.dictations, 10u);
}

TEST(CDecision, BestCandidatesAcrossBackends) {
  // The pieces figures may come from another back end; equal C medians go to the lower p90.
  const std::vector configs = {config("MTL0", 0, 0.1, 0.2), config("CPU", 4, 1.0, 2.16), config("CPU", 8, 1.0, 2.16)};
  const auto d = c_decision_from_cuts(dictations(4), configs, "CPU");
  EXPECT_NEAR(d.pieces_median, pieces_wait(configs[0], {20, {8, 16}}), 1e-12);
  EXPECT_EQ(d.c_index, 1u);  // equal figures: the first stays
  const auto any = c_decision_from_cuts(dictations(4), configs, std::nullopt);
  EXPECT_EQ(any.c_index, 0u);  // with the back end unknown every configuration is a candidate

  // Both lines cost 1.2 s for 10 s, so the 20 s dictations wait alike (median 1.28 s); the 26 s
  // one waits less on the flatter line, whose p90 is lower.
  auto ds = dictations(9);
  ds.push_back({26, {8, 16, 24}});
  const std::vector tie = {kLine, config("CPU", 8, 1.1, 1.68)};
  const auto d2 = c_decision_from_cuts(ds, tie, "CPU");
  EXPECT_EQ(d2.c_index, 1u);
  EXPECT_NEAR(d2.c_p90, 1.63, 1e-9);
  const std::vector reversed = {tie[1], tie[0]};
  EXPECT_EQ(c_decision_from_cuts(ds, reversed, "CPU").c_index, 0u);
}

TEST(CostLineScale, FactorAndScaledCosts) {
  reset_switches();
  auto s = with_speeds(kUnified, {speed(kUnified, "CPU", std::nullopt, 5.0)});
  // cost(12) = 1.4: (12 ÷ 1.4) ÷ 5 = 1.714
  EXPECT_NEAR(cost_line_scale(s, "CPU", false, 1.0, 2.16), 12.0 / 1.4 / 5.0, 1e-12);
  // cost(19.6) = 2.16: (19.6 ÷ 2.16) ÷ 5 = 1.815
  EXPECT_NEAR(cost_line_scale(s, "CPU", true, 1.0, 2.16), 19.6 / 2.16 / 5.0, 1e-12);
  EXPECT_EQ(cost_line_scale(s, "CPU", false, 0.01, 0.01), 2.0);
  EXPECT_EQ(cost_line_scale(s, "MTL0", false, 1.0, 2.16), 1.0);
  EXPECT_EQ(cost_line_scale(s, "CPU", false, -1.0, -1.0), 1.0);
  EXPECT_EQ(scale_cost_lines(std::vector{kLine}, 2.0), (std::vector{config("CPU", 4, 2.0, 4.32)}));

  EXPECT_EQ(scaled_decode_costs(s, "CPU"), std::nullopt);
  decode_config::DecodeCostTable table;
  table.model_id = kUnified;
  table.configs = {config("MTL0", 0, 0.5, 1.0), kLine};
  table.chosen = 0;
  DECODE_COST_CACHE().replace(table);
  EXPECT_EQ(scaled_decode_costs(s, std::nullopt), std::nullopt);
  const auto scaled = scaled_decode_costs(s, "CPU");
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->cost.backend, "CPU");
  EXPECT_EQ(scaled->cost.threads, 4);
  EXPECT_NEAR(scaled->factor, 12.0 / 1.4 / 5.0, 1e-12);
  EXPECT_NEAR(scaled->cost.short_s, scaled->factor, 1e-12);
  EXPECT_NEAR(scaled->cost.long_s, 2.16 * scaled->factor, 1e-12);
  reset_switches();
}

TEST(CPathEligible, OnlyUnifiedWithoutLiveStream) {
  auto s = with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, std::nullopt)});
  EXPECT_FALSE(c_path_eligible(s, EngineView{true, "CPU"}));
  EXPECT_TRUE(c_path_eligible(s, EngineView{false, "CPU"}));
  s.selected_model = kOther;
  EXPECT_FALSE(c_path_eligible(s, EngineView{false, "CPU"}));
}

class Recheck : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_switches();
    dir_ = std::filesystem::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{dir_, {}, 8, nullptr});
    app_ = std::make_unique<app::AppHandle>(*store_, facts_);
  }
  void TearDown() override { reset_switches(); }

  std::vector<float> speech(double seconds) {
    // Alternating 3 s of tone and 1 s of silence, so the segmenter finds quiet cuts.
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const bool loud = (i / 16000) % 4 != 3;
      out[i] = loud ? 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05)) : 0.0f;
    }
    return out;
  }

  // Stores a record whose selected model has this one decode-cost table (default threads 4).
  decode_config::DecodeCostTable store_table(const std::string& model, std::vector<decode_config::DecodeCost> configs,
                                             std::uint64_t chosen, bool c_path, std::vector<DictationCuts> recent) {
    auto s = *store_->get_settings();
    s.selected_model = model;
    decode_config::DecodeCostTable table;
    table.model_id = model;
    table.default_threads = 4;
    table.configs = std::move(configs);
    table.chosen = chosen;
    table.c_path = c_path;
    s.decode_costs = {table};
    s.recent_dictations = std::move(recent);
    EXPECT_TRUE(store_->write_settings(s));
    return table;
  }

  platform::SimPlatform sim_;
  machine_facts::ComputerFacts facts_{sim_.platform().machine(), "0.1.0"};
  std::filesystem::path dir_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<app::AppHandle> app_;
};

TEST_F(Recheck, ShortRecordingChangesNothing) {
  recheck_c_decision(*app_, speech(14.99), EngineView{false, "CPU"});
  EXPECT_TRUE(store_->get_settings()->recent_dictations.empty());
}

TEST_F(Recheck, RecordsCutsDecidesAndPublishes) {
  const auto table = store_table(kUnified, {kLine, config("CPU", 8, 0.9, 2.0)}, 1, false, dictations(19));

  log::Capture capture;
  const auto samples = speech(15.0);
  recheck_c_decision(*app_, samples, EngineView{false, "CPU"});
  const auto after = *store_->get_settings();
  ASSERT_EQ(after.recent_dictations.size(), 20u);
  const auto& last = after.recent_dictations.back();
  EXPECT_EQ(last.secs, 15.0);
  EXPECT_FALSE(last.cuts.empty());
  EXPECT_EQ(last.cuts, pieces_cut_times(samples));
  for (double c : last.cuts) EXPECT_EQ(c, std::round(c * 100) / 100);
  ASSERT_EQ(after.decode_costs.size(), 1u);
  EXPECT_TRUE(after.decode_costs[0].c_path);
  EXPECT_EQ(after.decode_costs[0].configs, table.configs);  // the unscaled lines stay
  EXPECT_TRUE(STORED_AUDIO_MODE.w12);                       // published at rest
  bool logged = false;
  for (const auto& r : capture.records(kLogTarget)) {
    if (r.message.starts_with("C decision re-checked (cost lines x1.00 for the recent session speed): C over 20 dictations")) {
      logged = true;
      EXPECT_TRUE(r.message.ends_with(" (changed)")) << r.message;
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(Recheck, IneligibleModelGoesBackToTheFastestWithoutALogLine) {
  store_table(kOther, {kLine, config("CPU", 8, 0.5, 1.0)}, 0, true, dictations(5));
  log::Capture capture;
  recheck_c_decision(*app_, speech(16), EngineView{false, "CPU"});
  const auto after = *store_->get_settings();
  EXPECT_FALSE(after.decode_costs[0].c_path);
  EXPECT_EQ(after.decode_costs[0].chosen, 1u);
  for (const auto& r : capture.records(kLogTarget)) EXPECT_FALSE(r.message.starts_with("C decision")) << r.message;
}

}  // namespace
}  // namespace vireth::actions
