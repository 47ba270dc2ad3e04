// The whole-recording pass over a scripted engine: the three cuts, progress and its events, the
// language options and the waiting run.
#include "transcription/whole_pass/whole_pass.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/events/events.h"
#include "core/logging/log.h"
#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"
#include "transcription/stitcher/tests/scripted_recording.h"
#include "transcription/whole_pass/decode_progress.h"
#include "transcription/whole_pass/language_options.h"

namespace vireth::whole_pass {
namespace {

using stitcher::testing::ScriptedRecording;

std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  std::string w;
  while (in >> w) keys.push_back(sentence_marks::word_key(w));
  return keys;
}

WholePassInput input_for(ScriptedRecording& rec, const std::vector<float>& samples) {
  WholePassInput in;
  in.run = [&rec](std::span<const float> s, const RunParameters&) -> std::expected<stitcher::Decoded, RunError> {
    auto d = rec.decode(s);
    if (!d) return std::unexpected(RunError{d.error(), false});
    return *d;
  };
  in.language = "en";
  in.model_languages = {"en"};
  in.samples = samples;
  return in;
}

TEST(WholePass, TheThreeCutsGiveTheSameWords) {
  settings::set_english_dictation(false);
  ScriptedRecording rec = ScriptedRecording::evenly(180, 300, 200);  // 90 s
  const auto samples = rec.samples();
  std::vector<std::vector<std::string>> results;
  for (int mode = 0; mode < 3; ++mode) {
    WholePassInput in = input_for(rec, samples);
    in.w12_windows = mode == 1;
    in.rolling_pieces = mode == 2;
    in.dropout_repair = true;
    in.end_decode_span = 96000;
    auto text = whole_recording_pass(in);
    ASSERT_TRUE(text) << text.error();
    results.push_back(keys_of(*text));
  }
  EXPECT_EQ(results[0], keys_of(rec.transcript()));
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST(WholePass, LongRecordingsGoToPieces) {
  log::Capture capture;
  for (const std::uint64_t n : {std::uint64_t{2880000}, std::uint64_t{2880001}}) {
    ScriptedRecording rec({{"hello", 16000, 20000}}, n);
    const auto samples = rec.samples();
    WholePassInput in = input_for(rec, samples);
    ASSERT_TRUE(whole_recording_pass(in));
    EXPECT_EQ(rec.calls > 1, n > 2880000) << n;
  }
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::whole_pass", "Whole-recording decode: 180.0s is over 180s; decoding in pieces"));
}

TEST(WholePass, FailuresCarryThePrefix) {
  ScriptedRecording rec = ScriptedRecording::evenly(10, 300, 200);
  rec.fail_calls = {0};
  const auto samples = rec.samples();
  EXPECT_EQ(whole_recording_pass(input_for(rec, samples)).error(), "transcribe transcription failed: scripted failure");
}

TEST(WholePass, ProgressInWindowsModeStopsAtTheCapUntilSuccess) {
  ScriptedRecording rec = ScriptedRecording::evenly(100, 300, 200);  // several windows and repairs
  const auto samples = rec.samples();
  std::vector<double> reports;
  WholePassInput in = input_for(rec, samples);
  in.w12_windows = true;
  ASSERT_TRUE(with_decode_progress([&](double f) { reports.push_back(f); }, [&] { return whole_recording_pass(in); }));
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), 0.0);
  EXPECT_EQ(reports.back(), 1.0);
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_LE(reports[i], 0.99);
  report_decode_progress(0.5);  // removed after the pass
  EXPECT_EQ(reports.back(), 1.0);
}

TEST(WholePass, DecodeProgressEvents) {
  auto bus = std::make_shared<events::EventBus>();
  auto sink = std::make_shared<events::RecordingSink>();
  bus->add_sink(sink);
  DecodeProgressEmitter emit(bus, "retry:42");
  for (double f : {0.004, 0.006, 0.011, 0.99, 0.99, 1.0}) emit(f);
  const auto events = sink->named("decode-progress");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload.dump(), R"({"key":"retry:42","percent":0})");
  EXPECT_EQ(events[1].payload["percent"], 1);
  EXPECT_EQ(events[2].payload["percent"], 99);
  EXPECT_EQ(events[3].payload["percent"], 100);
  // A failed pass leaves the last percentage standing: no final 100.
  sink->clear();
  ScriptedRecording rec = ScriptedRecording::evenly(100, 300, 200);
  rec.fail_calls = {2};
  const auto samples = rec.samples();
  WholePassInput in = input_for(rec, samples);
  in.w12_windows = true;
  EXPECT_FALSE(with_decode_progress(DecodeProgressEmitter(bus, "recovery:7"), [&] { return whole_recording_pass(in); }));
  const auto failed = sink->named("decode-progress");
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.front().payload["percent"], 0);
  EXPECT_EQ(failed.front().payload["key"], "recovery:7");
  for (const auto& e : failed) EXPECT_LT(e.payload["percent"].get<int>(), 100);
}

TEST(WholePass, LanguageOptions) {
  struct Case {
    bool translate;
    std::string language;
    std::vector<std::string> languages;
    bool translates;
    LanguageOptions want;
  };
  const std::vector<Case> cases = {
      {false, "auto", {"auto", "en"}, false, {}},
      {false, "zh-Hant", {"zh"}, false, {"zh", std::nullopt, false}},
      {false, "zh-Hant", {"zh-Hant"}, false, {}},
      {false, "de", {"en"}, false, {}},
      {false, "", {"en"}, false, {}},
      {false, "", {""}, false, {"", std::nullopt, false}},
      {true, "en", {"en"}, true, {"en", std::nullopt, false}},
      {true, "auto", {"en"}, true, {std::nullopt, "en", true}},
      {true, "de", {"de"}, false, {"de", std::nullopt, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_language_options(c.translate, c.language, c.languages, c.translates), c.want) << c.language;
  WholePassInput in;
  in.custom_words = {"Vireth", "Nikola"};
  in.language = "de";
  in.model_languages = {"en"};
  in.translate_to_english = true;
  in.model_translates = true;
  RunParameters p = pass_run_parameters(in);
  EXPECT_FALSE(p.initial_prompt);
  EXPECT_EQ(p.task, RunTask::Translate);
  EXPECT_EQ(p.target_language, "en");
  EXPECT_FALSE(p.language);
  in.model_is_whisper = true;
  EXPECT_EQ(pass_run_parameters(in).initial_prompt, "Vireth, Nikola");
}

TEST(WholePass, WaitingRun) {
  const auto start = std::chrono::steady_clock::now();
  int attempts = 0;
  EngineRun busy_for_a_while = [&](std::span<const float>, const RunParameters&) -> std::expected<stitcher::Decoded, RunError> {
    ++attempts;
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(120)) return std::unexpected(RunError{"stream active", true});
    return stitcher::Decoded{"done", std::nullopt};
  };
  auto r = run_waiting_for_live_stream(busy_for_a_while, {}, {}, std::chrono::seconds(5));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "done");
  EXPECT_EQ(attempts, 3);  // after pauses of 50 and 100 ms
  EngineRun always_busy = [](std::span<const float>, const RunParameters&) -> std::expected<stitcher::Decoded, RunError> {
    return std::unexpected(RunError{"stream active", true});
  };
  EXPECT_EQ(run_waiting_for_live_stream(always_busy, {}, {}, std::chrono::milliseconds(300)).error(),
            "A live transcription on this model was still finishing after 0s; try again once it completes");
  EngineRun broken = [](std::span<const float>, const RunParameters&) -> std::expected<stitcher::Decoded, RunError> {
    return std::unexpected(RunError{"backend: boom", false});
  };
  EXPECT_EQ(run_waiting_for_live_stream(broken, {}, {}, std::chrono::seconds(1)).error(), "transcribe transcription failed: backend: boom");
  EXPECT_EQ(decode_timeout(10).count(), 60000);
  EXPECT_EQ(decode_timeout(30).count(), 120000);
}

TEST(WholePass, CutIntoPiecesCoversTheRecording) {
  EXPECT_TRUE(cut_into_pieces({}).empty());
  std::vector<float> samples(400000, 0.1f);
  const auto pieces = cut_into_pieces(samples);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.front().first, 0u);
  EXPECT_EQ(pieces.back().second, samples.size());
  for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].first, pieces[i - 1].second);
}

}  // namespace
}  // namespace vireth::whole_pass
