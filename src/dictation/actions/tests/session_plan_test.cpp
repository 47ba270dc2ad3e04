// Tests of the capture path, the session plan with its guard, the plan at rest and the speed
// records, with their log lines.
#include <gtest/gtest.h>

#include "dictation/actions/capture_path.h"
#include "dictation/actions/session_cut_plan.h"
#include "dictation/actions/speed_records.h"
#include "core/logging/log.h"
#include "dictation/actions/tests/plan_fixture.h"

namespace vireth::actions {
namespace {

using namespace testing;
using log::Level;

std::vector<std::string> messages(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records(kLogTarget)) out.push_back(r.message);
  return out;
}

class Plans : public ::testing::Test {
 protected:
  void SetUp() override { reset_switches(); }
  void TearDown() override { reset_switches(); }
};

TEST_F(Plans, StableOfflineFigure) {
  EXPECT_EQ(stable_offline_rtf(std::vector<double>{0, -1, 3, std::nan(""), 5}), 4.0);
  EXPECT_EQ(stable_offline_rtf(std::vector<double>{7, 1, 3}), 3.0);
  EXPECT_EQ(stable_offline_rtf(std::vector<double>{0, INFINITY}), std::nullopt);
}

TEST_F(Plans, SpeedRecordByBackend) {
  const std::vector speeds = {speed(kOther, "CPU", 2.0, 10.0), speed(kOther, "MTL0", 3.0, 30.0),
                              speed(kOther, "CPU", 4.0, 40.0)};
  EXPECT_EQ(speed_figures_for(speeds, kOther, "CPU").stream, 2.0);    // the first (oldest) match
  EXPECT_EQ(speed_figures_for(speeds, kOther, std::nullopt).stream, 4.0);  // the last (newest)
  EXPECT_EQ(speed_figures_for(speeds, kOther, "Vulkan0").stream, std::nullopt);
  const std::vector sampled = {speed(kOther, "CPU", std::nullopt, 9.0, {2, 4})};
  EXPECT_EQ(speed_figures_for(sampled, kOther, "CPU").offline, 3.0);
}

TEST_F(Plans, CapturePathAndItsLogLine) {
  const struct {
    std::string model;
    std::optional<double> stream, offline;
    bool streams;
    std::optional<std::string> backend;
    CapturePath path;
    std::string line;
  } cases[] = {
      {kOther, std::nullopt, std::nullopt, true, "CPU", CapturePath::Rolling,
       "Capture path Rolling: model streams=true, backend CPU, measured stream none, offline none"},
      {kUnified, std::nullopt, std::nullopt, true, "CPU", CapturePath::Rolling,
       "Capture path Rolling: model streams=true, backend CPU, measured stream none, offline none"},
      {kUnified, std::nullopt, 12.0, true, "CPU", CapturePath::Windows,
       "Capture path Windows: model streams=true, backend CPU, measured stream none, offline 12.00x"},
      {kOther, std::nullopt, 12.0, true, "CPU", CapturePath::Stream,
       "Capture path Stream: model streams=true, backend CPU, measured stream none, offline 12.00x"},
      {kOther, 1.2, 20.0, true, "CPU", CapturePath::Rolling,
       "Capture path Rolling: model streams=true, backend CPU, measured stream 1.20x, offline 20.00x"},
      {kUnified, 3.456, 2.0, true, "CPU", CapturePath::Stream,
       "Capture path Stream: model streams=true, backend CPU, measured stream 3.46x, offline 2.00x"},
      {kOther, 3.0, 30.0, false, std::nullopt, CapturePath::Rolling,
       "Capture path Rolling: model streams=false, backend not loaded yet, measured stream 3.00x, offline 30.00x"},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    const auto s = with_speeds(c.model, {speed(c.model, c.backend.value_or("CPU"), c.stream, c.offline)});
    EngineView engine;
    engine.model_streams = c.streams;
    engine.backend = c.backend;
    EXPECT_EQ(choose_capture_path(s, engine), c.path) << c.line;
    EXPECT_EQ(messages(capture), std::vector<std::string>{c.line});
  }
}

TEST_F(Plans, LivePreviewOfWindows) {
  settings::AppSettings s;
  s.overlay_style = settings::OverlayStyle::Live;
  EXPECT_TRUE(live_preview(s, {std::nullopt, 11.0}));
  EXPECT_FALSE(live_preview(s, {std::nullopt, 10.0}));
  EXPECT_TRUE(live_preview(s, {1.5, std::nullopt}));
  EXPECT_FALSE(live_preview(s, {std::nullopt, std::nullopt}));
  s.overlay_style = settings::OverlayStyle::Minimal;
  EXPECT_FALSE(live_preview(s, {std::nullopt, 11.0}));
}

TEST_F(Plans, SessionPathAndPlan) {
  log::Capture capture;
  auto s = with_speeds(kUnified, {speed(kUnified, "CPU", std::nullopt, 10.0, {20, 30})});
  EngineView engine{false, "CPU", 0, 12, 6};
  decode_config::DecodeCostTable table;
  table.model_id = kUnified;
  table.configs = {config("CPU", 4, 1.0, 2.16), config("CPU", 8, 0.8, 2.0)};
  table.chosen = 0;
  DECODE_COST_CACHE().replace(table);

  auto plan = build_session_plan(s, engine, CapturePath::Rolling);
  ASSERT_TRUE(plan.pieces_session && plan.guard && plan.stats);
  EXPECT_FALSE(plan.c_session);
  EXPECT_TRUE(plan.pieces_session->abort);
  const auto& g = *plan.guard;
  EXPECT_EQ(g.kind, GuardKind::Pieces);
  EXPECT_EQ(g.reference_s, 12.0);
  EXPECT_EQ(g.stable_offline, 25.0);
  ASSERT_TRUE(g.cost_line);
  EXPECT_EQ(g.cost_line->threads, 4);
  // cost(12) = 0.2 + 0.1 × 12 = 1.4 s; (12 ÷ 1.4) ÷ 10 = 0.857
  EXPECT_NEAR(g.pace, 12.0 / 1.4 / 10.0, 1e-12);
  EXPECT_EQ(g.threads, 6u);  // 8 processors at most, then the cap of 6
  EXPECT_EQ(messages(capture), (std::vector<std::string>{"Session path: pieces by this machine's decision",
                                                          "Stored-audio final text: the rolling pieces"}));

  table.c_path = true;
  DECODE_COST_CACHE().replace(table);
  capture.clear();
  plan = build_session_plan(s, engine, CapturePath::Rolling);
  ASSERT_TRUE(plan.c_session && plan.guard);
  EXPECT_EQ(plan.guard->reference_s, 19.6);
  EXPECT_EQ(plan.guard->kind, GuardKind::C);
  EXPECT_EQ(messages(capture),
            (std::vector<std::string>{
                "Session path: C by this machine's decision (its dictations and cost lines, +1.0 s rule)",
                "Stored-audio final text: W12 windows"}));

  capture.clear();
  plan = build_session_plan(s, engine, CapturePath::Windows);  // W12 as before: no line
  EXPECT_TRUE(messages(capture).empty());
  EXPECT_EQ(plan.guard->kind, GuardKind::Neither);

  s.selected_model = kOther;
  EXPECT_EQ(choose_session_path(kOther).reason, "pieces (C is gated on Parakeet Unified EN only)");
  plan = build_session_plan(s, EngineView{}, CapturePath::Stream);
  EXPECT_FALSE(plan.guard || plan.stats);
  EXPECT_FALSE(STORED_AUDIO_MODE.w12 || STORED_AUDIO_MODE.pieces);

  SESSION_PLANS().insert("transcribe", plan);
  plan.path = CapturePath::Windows;
  SESSION_PLANS().insert("transcribe", plan);
  const auto taken = SESSION_PLANS().take("transcribe");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->path, CapturePath::Windows);
  EXPECT_FALSE(SESSION_PLANS().take("transcribe"));
}

TEST_F(Plans, GuardPaceWithoutCostLine) {
  const auto s = with_speeds(kOther, {speed(kOther, "CPU", std::nullopt, 10.0, {40})});
  EngineView engine{false, std::nullopt, 3, 0, 0};
  const auto plan = build_session_plan(s, engine, CapturePath::Rolling);
  EXPECT_EQ(plan.guard->pace, 2.0);  // 40 ÷ 10 clamped
  EXPECT_EQ(plan.guard->threads, 3u);
  EXPECT_FALSE(plan.pieces_session->abort);
}

TEST_F(Plans, CutPlanAtRest) {
  const struct {
    std::string name;
    settings::AppSettings settings;
    bool streams;
    bool w12, pieces;
    std::uint64_t tail;
    bool repair;
    std::vector<std::string> lines;
  } cases[] = {
      {"no records", with_speeds(kOther, {}), true, false, true, 0, false,
       {"Stored-audio final text: the rolling pieces"}},
      {"s = 40", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {30, 40, 50})}), true, true, false, 0, true,
       {"Stored-audio final text: W12 windows", "Punctuation dropout repair: on"}},
      {"s = 60", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {60})}), true, true, false, 64000, true,
       {"Stored-audio final text: W12 windows",
        "End decode for the last word's ending: 4.0 s + 2 s of silence (stable offline speed 60.00x)",
        "Punctuation dropout repair: on"}},
      {"s = 50", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {50})}), true, true, false, 48000, true,
       {"Stored-audio final text: W12 windows",
        "End decode for the last word's ending: 3.0 s + 2 s of silence (stable offline speed 50.00x)",
        "Punctuation dropout repair: on"}},
      {"s = 100", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {100})}), true, true, false, 96000, true,
       {"Stored-audio final text: W12 windows",
        "End decode for the last word's ending: 6.0 s + 2 s of silence (stable offline speed 100.00x)",
        "Punctuation dropout repair: on"}},
      {"s = 49.99", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {49.99})}), true, true, false, 0, true,
       {"Stored-audio final text: W12 windows", "Punctuation dropout repair: on"}},
      {"s = 4", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 1.0, {4.0})}), true, true, false, 0, false,
       {"Stored-audio final text: W12 windows"}},
      {"offline 2", with_speeds(kUnified, {speed(kUnified, "CPU", 2.0, 2.0)}), true, false, false, 0, false, {}},
      {"other model live", with_speeds(kOther, {speed(kOther, "CPU", 2.0, 2.0)}), true, false, false, 0, false, {}},
  };
  for (const auto& c : cases) {
    reset_switches();
    log::Capture capture;
    session_cut_plan(c.settings, EngineView{c.streams, "CPU", 0, 0, 0});
    EXPECT_EQ(STORED_AUDIO_MODE.w12.load(), c.w12) << c.name;
    EXPECT_EQ(STORED_AUDIO_MODE.pieces.load(), c.pieces) << c.name;
    EXPECT_EQ(END_DECODE_TAIL.load(), c.tail) << c.name;
    EXPECT_EQ(PUNCTUATION_REPAIR.load(), c.repair) << c.name;
    EXPECT_EQ(messages(capture), c.lines) << c.name;
    capture.clear();
    session_cut_plan(c.settings, EngineView{c.streams, "CPU", 0, 0, 0});
    EXPECT_TRUE(messages(capture).empty()) << c.name << ": an unchanged plan logs nothing";
  }
}

TEST_F(Plans, CutPlanPublishesTheTableAndClearsPiecesRepair) {
  auto s = with_speeds(kUnified, {});
  decode_config::DecodeCostTable other, mine;
  other.model_id = kOther;
  mine.model_id = kUnified;
  mine.c_path = true;
  s.decode_costs = {other, mine};
  PIECES_PUNCTUATION_REPAIR = true;
  log::Capture capture;
  session_cut_plan(s, EngineView{});
  EXPECT_EQ(DECODE_COST_CACHE().copy(), mine);
  EXPECT_FALSE(PIECES_PUNCTUATION_REPAIR);
  EXPECT_TRUE(STORED_AUDIO_MODE.w12);  // not live, C by the table
  EXPECT_EQ(messages(capture),
            (std::vector<std::string>{"Stored-audio final text: W12 windows", "Punctuation dropout repair: on",
                                      "Pieces punctuation dropout repair: off (stable offline speed unmeasured)"}));
}

TEST(SpeedRecords, UpdateMeasuredSpeeds) {
  using List = std::vector<settings::MeasuredTranscriptionSpeed>;
  EXPECT_EQ(update_measured_speeds({}, "m", "CPU", true, 1, 2.99, 1, true), std::nullopt);
  EXPECT_EQ(update_measured_speeds({}, "", "CPU", true, 1, 10, 1, true), std::nullopt);
  EXPECT_EQ(update_measured_speeds({}, "m", "", true, 1, 10, 1, true), std::nullopt);
  EXPECT_EQ(update_measured_speeds({}, "m", "CPU", true, 1, 10, 0, true), std::nullopt);
  EXPECT_EQ(update_measured_speeds({}, "m", "CPU", true, 1, 10, 1e-320, true), std::nullopt);

  List list;
  for (int i = 0; i < 9; ++i) list = *update_measured_speeds(list, "m" + std::to_string(i), "CPU", false, 7, 10, 2, false);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front().model_id, "m1");
  EXPECT_EQ(list.back().stream_rtf, 5.0);
  EXPECT_EQ(list.back().measured_at, 7);

  list.front().fingerprint = "kept";
  for (int i = 1; i <= 6; ++i) list = *update_measured_speeds(list, "m1", "CPU", true, 9, 10.0 * i, 1, true);
  EXPECT_EQ(list.back().model_id, "m1");
  EXPECT_EQ(list.back().offline_samples, (std::vector<double>{20, 30, 40, 50, 60}));
  EXPECT_EQ(list.back().offline_rtf, 60.0);
  EXPECT_EQ(list.back().stream_rtf, 5.0);
  EXPECT_EQ(list.back().fingerprint, "kept");
  list = *update_measured_speeds(list, "m1", "CPU", true, 10, 70, 1, false);
  EXPECT_EQ(list.back().offline_samples.size(), 5u);
  EXPECT_EQ(list.back().offline_rtf, 70.0);
}

TEST(SpeedRecords, StreamSample) {
  EXPECT_EQ(stream_speed_sample({0, 5, "m"}), std::nullopt);
  EXPECT_EQ(stream_speed_sample({16000, 0, "m"}), std::nullopt);
  EXPECT_EQ(stream_speed_sample({32000, 500'000'000, std::nullopt}),
            (SpeedRecord{"", std::nullopt, 2.0, 0.5, SpeedKind::Stream}));
  EXPECT_EQ(speed_kind_name(SpeedKind::Offline), "Offline");
}

}  // namespace
}  // namespace vireth::actions
