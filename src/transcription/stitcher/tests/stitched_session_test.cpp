// The stitched session over a scripted recording: seams, the gate, untimed models, re-decodes.
#include "transcription/stitcher/stitched_session.h"

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "core/settings/english.h"
#include "transcription/stitcher/tests/scripted_recording.h"

namespace vireth::stitcher {
namespace {

using testing::ScriptedRecording;

// Feeds the recording to the session as segments ending at `cuts` (samples), then finishes.
std::string stitch(StitchedSession& session, ScriptedRecording& rec, const std::vector<std::uint64_t>& cuts) {
  const std::vector<float> all = rec.samples();
  std::uint64_t from = 0;
  for (std::uint64_t cut : cuts) {
    EXPECT_TRUE(session.stitch_segments(std::span(all).subspan(from, cut - from), rec.decoder()));
    from = cut;
  }
  EXPECT_TRUE(session.stitch_segments(std::span(all).subspan(from), rec.decoder()));
  EXPECT_TRUE(session.stitch_rolling_result(rec.decoder()));
  return session.rolling_text();
}

class Stitched : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_english_dictation(false); }
};

TEST_F(Stitched, NoDoubledOrLostWordAtAnySeam) {
  struct Case {
    std::string name;
    std::uint64_t word_ms, gap_ms;
    std::vector<std::uint64_t> cuts;
  };
  const std::vector<Case> cases = {
      {"cuts in gaps", 300, 200, {64000, 130000, 200000}},
      {"cuts through words", 400, 100, {64100, 129000, 198500}},
      {"dense speech", 250, 50, {70000, 140000}},
      {"sparse speech, empty overlaps", 300, 2500, {64000, 150000}},
      {"short segments", 300, 150, {64000, 80000, 90000, 150000}},
  };
  for (const Case& c : cases) {
    ScriptedRecording rec = ScriptedRecording::evenly(40, c.word_ms, c.gap_ms);
    std::vector<std::uint64_t> cuts;
    for (auto cut : c.cuts)
      if (cut < rec.length()) cuts.push_back(cut);
    StitchedSession session(nullptr, false);
    EXPECT_EQ(stitch(session, rec, cuts), rec.transcript()) << c.name << ": " << session.rolling_summary();
  }
}

TEST_F(Stitched, FirstSeamAndSummary) {
  log::Capture capture;
  ScriptedRecording rec = ScriptedRecording::evenly(20, 300, 200);
  StitchedSession session(nullptr, true);
  stitch(session, rec, {64000});
  EXPECT_EQ(session.stitch().pieces.size(), 2u);
  EXPECT_NE(session.rolling_summary().find("; 0 dropout re-decodes (0 endings, 0 capitals)"), std::string::npos);
  std::size_t seam_lines = 0;
  for (const auto& r : capture.records("vireth_app_lib::stitcher"))
    if (r.message.starts_with("Rolling seam at 4000 ms (2000 ms of context): ")) ++seam_lines;
  EXPECT_EQ(seam_lines, 1u);
  EXPECT_EQ(session.carry_samples(), kCarrySamples);
}

TEST_F(Stitched, ShortSegmentLeavesShortCarry) {
  ScriptedRecording rec = ScriptedRecording::evenly(4, 300, 200);
  StitchedSession session(nullptr, false);
  const auto all = rec.samples();
  ASSERT_TRUE(session.stitch_segments(std::span(all).subspan(0, 20000), rec.decoder()));
  EXPECT_EQ(session.carry_samples(), 20000u);
}

TEST_F(Stitched, UntimedModelSwitchesOverlapOff) {
  log::Capture capture;
  ScriptedRecording rec = ScriptedRecording::evenly(30, 300, 700);
  rec.timed = false;
  StitchedSession session(nullptr, false);
  // Cuts in the silences between words.
  EXPECT_EQ(stitch(session, rec, {64000 + 8000, 160000 + 8000}), rec.transcript());
  EXPECT_FALSE(session.overlap_on());
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::stitcher",
                               "Rolling transcription: the model returned no word times, so segments are joined as they are, "
                               "without overlap, for the rest of this session"));
  EXPECT_NE(session.rolling_summary().find("2 without overlap"), std::string::npos);
}

TEST_F(Stitched, GateQueuesAfterTheLimitAndAbortAtStop) {
  ScriptedRecording rec = ScriptedRecording::evenly(40, 300, 200);
  const auto all = rec.samples();
  auto gate = std::make_shared<RollingGate>();
  gate->live_limit = 2;
  auto progress = std::make_shared<RollingProgress>();
  StitchedSession session(progress, false);
  session.set_gate(gate);
  const std::vector<std::uint64_t> cuts = {64000, 130000, 200000, 260000, rec.length()};
  std::uint64_t from = 0;
  for (auto cut : cuts) {
    ASSERT_TRUE(session.stitch_segments(std::span(all).subspan(from, cut - from), rec.decoder()));
    from = cut;
  }
  EXPECT_TRUE(session.queueing());
  EXPECT_EQ(session.pending_samples(), rec.length() - 130000);
  EXPECT_EQ(progress->samples_consumed.load(), rec.length());
  ASSERT_TRUE(session.stitch_rolling_result(rec.decoder()));
  EXPECT_EQ(session.rolling_text(), rec.transcript());
  EXPECT_EQ(session.stitch().pieces.size(), 3u);

  // A decode that fails while the stop flag is raised is queued, not an error.
  StitchedSession stopped(nullptr, false);
  auto gate2 = std::make_shared<RollingGate>();
  stopped.set_gate(gate2);
  ScriptedRecording rec2 = ScriptedRecording::evenly(40, 300, 200);
  rec2.fail_calls = {1};
  rec2.on_call = [&] {
    if (rec2.calls == 2) gate2->abort->store(true);
  };
  const auto all2 = rec2.samples();
  ASSERT_TRUE(stopped.stitch_segments(std::span(all2).subspan(0, 64000), rec2.decoder()));
  ASSERT_TRUE(stopped.stitch_segments(std::span(all2).subspan(64000, 66000), rec2.decoder()));
  ASSERT_TRUE(stopped.stitch_segments(std::span(all2).subspan(130000), rec2.decoder()));
  EXPECT_EQ(stopped.pending_samples(), rec2.length() - 64000);
  ASSERT_TRUE(stopped.stitch_rolling_result(rec2.decoder()));
  EXPECT_EQ(stopped.rolling_text(), rec2.transcript());
  // Without the stop flag the error reaches the caller.
  StitchedSession failing(nullptr, false);
  ScriptedRecording rec3 = ScriptedRecording::evenly(4, 300, 200);
  rec3.fail_calls = {0};
  EXPECT_EQ(failing.stitch_segments(rec3.samples(), rec3.decoder()).error(), "scripted failure");
}

TEST_F(Stitched, TheAbortBindingEndsWithEveryDecode) {
  ScriptedRecording rec = ScriptedRecording::evenly(20, 300, 200);
  auto gate = std::make_shared<RollingGate>();
  gate->bind_abort = true;
  StitchedSession session(nullptr, false);
  session.set_gate(gate);
  engine_abort::AbortFlag seen;
  rec.on_call = [&] { seen = engine_abort::thread_abort_flag(); };
  rec.fail_calls = {1};
  const auto all = rec.samples();
  ASSERT_TRUE(session.stitch_segments(std::span(all).subspan(0, 64000), rec.decoder()));
  EXPECT_EQ(seen, gate->abort);
  EXPECT_FALSE(engine_abort::thread_abort_flag());
  EXPECT_FALSE(session.stitch_segments(std::span(all).subspan(64000), rec.decoder()));  // fails, not stopped
  EXPECT_FALSE(engine_abort::thread_abort_flag());
  rec.on_call = [&] { seen = engine_abort::thread_abort_flag(); };
  ASSERT_TRUE(session.stitch_rolling_result(rec.decoder()));
}

TEST_F(Stitched, DropoutRedecodeRunsOnLongUnmarkedRuns) {
  // 40 words without sentence marks in segments long enough for a re-decode window.
  ScriptedRecording rec = ScriptedRecording::evenly(60, 300, 100);
  StitchedSession session(nullptr, true);
  stitch(session, rec, {200000});
  EXPECT_GE(session.redecodes_run(), 1u);
  EXPECT_EQ(session.rolling_text(), rec.transcript());
}

TEST_F(Stitched, TextBeforeAndAfterFinish) {
  settings::set_english_dictation(true);
  ScriptedRecording rec = ScriptedRecording::evenly(10, 300, 200);
  StitchedSession session(nullptr, false);
  ASSERT_TRUE(session.stitch_segments(rec.samples(), rec.decoder()));
  EXPECT_EQ(session.rolling_text(), rec.transcript());
  ASSERT_TRUE(session.stitch_rolling_result(rec.decoder()));
  EXPECT_EQ(session.rolling_text(), rec.transcript() + ".");
  EXPECT_EQ(session.rolling_text(), rec.transcript() + ".");
}

}  // namespace
}  // namespace vireth::stitcher

#include "transcription/name_check/tests/scripted_scorer.h"

namespace vireth::stitcher {
namespace {

TEST_F(Stitched, NameFixesFromPiecesReachTheJoinedText) {
  name_check::set_name_list(std::make_shared<name_check::NameList>(name_check::NameList{{name_check::make_name_entry("Nikola")}, {}}));
  name_check::install_known_word_filter([](std::string_view w) { return w != "Nicola"; });
  name_check::reset_scoring_rate();
  std::vector<testing::ScriptedWord> words;
  for (std::uint64_t i = 0; i < 30; ++i) words.push_back({i == 20 ? "Nicola" : std::string("w").append(std::to_string(i)), (200 + i * 500) * 16, (500 + i * 500) * 16});
  ScriptedRecording rec(words, 16 * 16000);
  int captures = 0;
  const Decoder decoder = [&](std::span<const float> s) {
    auto d = rec.decode(s);
    if (d && d->words && name_check::name_check_armed()) {
      name_check::testing::store_one_token_capture(*d->words, "Nicola", "Nikola");
      ++captures;
    }
    return d;
  };
  StitchedSession session(nullptr, false);
  const auto all = rec.samples();
  ASSERT_TRUE(session.stitch_segments(std::span(all).subspan(0, 128000), decoder));
  ASSERT_TRUE(session.stitch_segments(std::span(all).subspan(128000), decoder));
  ASSERT_TRUE(session.stitch_rolling_result(decoder));
  EXPECT_EQ(captures, 2);
  std::string want = rec.transcript();
  want.replace(want.find("Nicola"), 6, "Nikola");
  EXPECT_EQ(session.rolling_text(), want);
  EXPECT_GE(session.name_check().suspicious_words, 1u);
  name_check::install_known_word_filter(nullptr);
  name_check::set_name_list(nullptr);
}

}  // namespace
}  // namespace vireth::stitcher
