// The windowed session over a simulated recording: stored audio, live chunks, the rest piece of
// the C capture path, the step-down to pieces, third decodes and the summary.
#include "transcription/window_join/windowed_session.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/logging/log.h"
#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"
#include "transcription/stitcher/tests/scripted_recording.h"

namespace vireth::window_join {
namespace {

using stitcher::testing::ScriptedRecording;

// The words of a text by their keys: long runs may be split into sentences, which changes
// marks and capitals but never the words.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  std::string w;
  while (in >> w) keys.push_back(sentence_marks::word_key(w));
  return keys;
}

// Replays the recording in chunks of `chunk` samples (0: all at once), then finishes.
std::string replay(WindowedSession& s, ScriptedRecording& rec, std::size_t chunk) {
  const auto all = rec.samples();
  if (chunk == 0) chunk = all.size();
  for (std::size_t from = 0; from < all.size(); from += chunk) {
    auto r = s.add_audio(std::span(all).subspan(from, std::min(chunk, all.size() - from)), rec.decoder());
    EXPECT_TRUE(r) << (r ? "" : r.error());
  }
  auto r = s.finish(rec.decoder());
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return s.text();
}

class Windowed : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_english_dictation(false); }
};

TEST_F(Windowed, NoDoubledOrLostWordOverWindowsAndChunks) {
  struct Case {
    std::string name;
    std::size_t words;
    std::uint64_t word_ms, gap_ms;
    std::size_t chunk;
  };
  const std::vector<Case> cases = {
      {"stored audio, one chunk", 120, 300, 200, 0},
      {"live, 30 ms chunks", 120, 300, 200, 480},
      {"live, 1 s chunks, dense", 200, 250, 50, 16000},
      {"sparse", 30, 300, 1700, 16000},
      {"shorter than one window", 10, 300, 200, 16000},
      {"exactly two windows", 0, 0, 0, 16000},
  };
  for (const Case& c : cases) {
    ScriptedRecording rec = c.words ? ScriptedRecording::evenly(c.words, c.word_ms, c.gap_ms)
                                    : ScriptedRecording({{"one", 16000, 20000}, {"two", 200000, 205000}}, 384000);
    WindowedSession s(WindowedSessionOptions{nullptr, nullptr, nullptr, kEndDecodeSpan, true, c.chunk == 0});
    EXPECT_EQ(keys_of(replay(s, rec, c.chunk)), keys_of(rec.transcript())) << c.name << ": " << s.seam_summary();
    EXPECT_EQ(s.windows.size(), std::max<std::uint64_t>(1, (rec.length() + kWindowSamples - 1) / kWindowSamples)) << c.name;
    for (std::size_t i = 0; i < s.windows.size(); ++i) EXPECT_EQ(s.windows[i].index, i);
  }
}

TEST_F(Windowed, WindowsAreDecodedOnceTheirLookAheadIsThere) {
  ScriptedRecording rec = ScriptedRecording::evenly(40, 300, 200);
  const auto all = rec.samples();
  WindowedSession s(WindowedSessionOptions{});
  ASSERT_TRUE(s.add_audio(std::span(all).subspan(0, 223999), rec.decoder()));
  EXPECT_EQ(s.next_window, 0u);
  ASSERT_TRUE(s.add_audio(std::span(all).subspan(223999, 1), rec.decoder()));
  EXPECT_EQ(s.next_window, 1u);
  EXPECT_EQ(s.held_start, 0u);
  EXPECT_EQ(s.levels.size(), 224000u / 480);
  ASSERT_TRUE(s.finish(rec.decoder()));
  EXPECT_EQ(s.add_audio(all, rec.decoder()).error(), "windowed text: audio after finish");
  const std::string text = s.text();
  EXPECT_TRUE(s.finish(rec.decoder()));
  EXPECT_EQ(s.text(), text);
}

TEST_F(Windowed, FreshSummaryHasNoTail) {
  WindowedSession s(WindowedSessionOptions{});
  EXPECT_EQ(s.seam_summary(),
            "0 windows (0 at stop), 0 extra decodes (0 at stop); 0 de-duplicated, 0 repeats kept, 0 stall repairs, 0 lead repairs, 0 "
            "split words, 0 endings and 0 capitals at joins, 0 third decodes (0 inserted), 0 untimed, 0 end endings, 0 dropout "
            "re-decodes (0 endings, 0 capitals), 0 silent tails (0 at finish)");
}

TEST_F(Windowed, CapturePathDecodesTheRestAsOnePiece) {
  ScriptedRecording rec = ScriptedRecording::evenly(70, 300, 200);  // about 35 s
  auto progress = std::make_shared<WindowProgress>();
  WindowedSession s(WindowedSessionOptions{nullptr, progress, nullptr, 0, false, false});
  EXPECT_EQ(replay(s, rec, 16000), rec.transcript()) << s.seam_summary();
  EXPECT_EQ(s.next_window, 2u);
  EXPECT_EQ(progress->windows_done.load(), 2u);
  EXPECT_NE(s.seam_summary().find("; then the rest as one piece from 24.0 s ("), std::string::npos) << s.seam_summary();
  EXPECT_NE(s.rest_rule, stitcher::kNoPieceRule);
}

TEST_F(Windowed, CapturePathWindowAbortedAtStopIsLeftToFinish) {
  ScriptedRecording rec = ScriptedRecording::evenly(70, 300, 200);
  auto progress = std::make_shared<WindowProgress>();
  WindowedSession s(WindowedSessionOptions{nullptr, progress, nullptr, 0, false, false});
  // The user stops during window 1's decode (from 6.4 s), which the stop aborts.
  rec.fail_span = [&](std::uint64_t first, std::uint64_t) {
    if (first != kWindowSamples - kLeadIn || progress->stopped()) return false;
    progress->stop_flag->store(true);
    return true;
  };
  EXPECT_EQ(replay(s, rec, 0), rec.transcript()) << s.seam_summary();
  EXPECT_EQ(s.next_window, 1u);
  EXPECT_NE(s.seam_summary().find("; then the rest as one piece from 12.0 s"), std::string::npos);
}

TEST_F(Windowed, StepsDownToPiecesWhenWindowsFallBehind) {
  log::Capture capture;
  ScriptedRecording rec = ScriptedRecording::evenly(120, 300, 200);  // about 60 s
  auto model = std::make_shared<DecodeCostModel>();
  model->rate = 0.5;  // two seconds of decoding per second of audio
  WindowedSession s(WindowedSessionOptions{nullptr, nullptr, model, 0, true, false});
  EXPECT_EQ(keys_of(replay(s, rec, 16000)), keys_of(rec.transcript())) << s.seam_summary();
  ASSERT_TRUE(s.pieces);
  EXPECT_TRUE(model->stepped_down);
  EXPECT_TRUE(model->dropout_off);
  EXPECT_FALSE(s.dropout_enabled);
  EXPECT_EQ(s.pieces->pieces_start, 0u);
  EXPECT_NE(s.seam_summary().find("; then (B12, stepped down) "), std::string::npos);
  ASSERT_EQ(model->notes.size(), 1u);
  EXPECT_TRUE(model->notes[0].starts_with("windows to pieces at 0.0 s (W12): the window to 12.0 s would end with "));
  bool logged = false;
  for (const auto& r : capture.records("vireth_app_lib::flat_wait")) logged = logged || r.message.starts_with("Flat-wait guard: windows to pieces");
  EXPECT_TRUE(logged);

  // A fast machine keeps windows; without a rate or cost line the guard never steps down.
  for (const std::optional<double> rate : {std::optional<double>(50.0), std::optional<double>()}) {
    auto fast = std::make_shared<DecodeCostModel>();
    fast->rate = rate;
    WindowedSession w(WindowedSessionOptions{nullptr, nullptr, fast, 0, false, false});
    ScriptedRecording rec2 = ScriptedRecording::evenly(120, 300, 200);
    EXPECT_EQ(keys_of(replay(w, rec2, 16000)), keys_of(rec2.transcript()));
    EXPECT_FALSE(w.pieces);
  }
}

TEST_F(Windowed, ThirdDecodeInsertsAWordTheEarlierWindowMissed) {
  // "missed" at 11.5 s is not heard by the first window's decode (which starts at 0).
  std::vector<stitcher::testing::ScriptedWord> words;
  for (std::uint64_t ms = 500; ms < 11000; ms += 500) words.push_back({std::string("w").append(std::to_string(ms)), ms * 16, (ms + 300) * 16});
  words.push_back({"missed", 11500 * 16, 11700 * 16});
  words.push_back({"after", 11800 * 16, 11950 * 16});
  for (std::uint64_t ms = 12500; ms < 20000; ms += 500) words.push_back({std::string("v").append(std::to_string(ms)), ms * 16, (ms + 300) * 16});
  ScriptedRecording rec(words, 20000 * 16);
  rec.drop = [](std::uint64_t first, std::uint64_t, const stitcher::testing::ScriptedWord& w) { return first == 0 && w.text == "missed"; };
  WindowedSession s(WindowedSessionOptions{nullptr, nullptr, nullptr, 0, false, true});
  EXPECT_EQ(replay(s, rec, 0), rec.transcript()) << s.seam_summary();
  EXPECT_EQ(s.counters.third_decodes, 1u);
  EXPECT_EQ(s.counters.third_inserted, 1u);
}

TEST_F(Windowed, EndDecodeGivesTheLastWordItsEnding) {
  settings::set_english_dictation(true);
  // The window decode hears "home," at the end; with silence after it the engine hears "home?".
  ScriptedRecording rec({{"we", 16000, 20000}, {"went", 24000, 28000}, {"home,", 32000, 36000}}, 80000);
  stitcher::Decoder decoder = [&](std::span<const float> in) {
    auto d = rec.decode(in);
    if (d && in.back() == 0.0f && d->words && !d->words->empty()) {
      d->text.replace(d->text.size() - 1, 1, "?");
      d->words->back().text = "home?";
    }
    return d;
  };
  WindowedSession s(WindowedSessionOptions{nullptr, nullptr, nullptr, kEndDecodeSpan, false, true});
  ASSERT_TRUE(s.add_audio(rec.samples(), decoder));
  ASSERT_TRUE(s.finish(decoder));
  EXPECT_EQ(s.text(), "we went home?");
  EXPECT_EQ(s.counters.end_endings, 1u);
}

}  // namespace
}  // namespace vireth::window_join

namespace vireth::window_join {
namespace {

TEST_F(Windowed, ABrokenWindowIsAnErrorThatKeepsTheText) {
  ScriptedRecording rec = ScriptedRecording::evenly(40, 300, 200);
  WindowedSession s(WindowedSessionOptions{});
  const auto all = rec.samples();
  ASSERT_TRUE(s.add_audio(all, rec.decoder()));
  ASSERT_FALSE(s.windows.empty());
  DecodedWindow& w = s.windows.front();
  ASSERT_FALSE(w.kept.empty());
  w.output.erase(w.kept.back());
  const std::string before = s.text();
  EXPECT_EQ(s.finish(rec.decoder()).error(), "no entry found for key");
  EXPECT_FALSE(s.final_text);
  EXPECT_EQ(s.text(), before);
  EXPECT_FALSE(before.empty());
}

}  // namespace
}  // namespace vireth::window_join

namespace vireth::window_join {
namespace {

TEST_F(Windowed, GuardLagLimitIsExclusive) {
  // A flat cost line: every decode takes `cost` seconds. With 14 s held, window 0 would end
  // 14 + cost − 12 s behind the recording.
  for (const auto& [cost, steps] : std::vector<std::pair<double, bool>>{{10.0, false}, {10.01, true}}) {
    auto model = std::make_shared<DecodeCostModel>();
    model->cost_line = CostLine{cost, cost};
    WindowedSession s(WindowedSessionOptions{nullptr, nullptr, model, 0, false, false});
    ScriptedRecording rec = ScriptedRecording::evenly(28, 300, 200);  // 15 s, of which 14 s are held
    const auto all = rec.samples();
    ASSERT_GE(all.size(), 224000u);
    ASSERT_TRUE(s.add_audio(std::span(all).subspan(0, 224000), rec.decoder()));
    EXPECT_EQ(s.pieces.has_value(), steps) << cost;
    EXPECT_EQ(s.next_window, steps ? 0u : 1u) << cost;
  }
}

}  // namespace
}  // namespace vireth::window_join

#include "transcription/name_check/tests/scripted_scorer.h"

namespace vireth::window_join {
namespace {

TEST_F(Windowed, NameFixesFromWindowsReachTheText) {
  name_check::set_name_list(std::make_shared<name_check::NameList>(name_check::NameList{{name_check::make_name_entry("Nikola")}, {}}));
  name_check::install_known_word_filter([](std::string_view w) { return w != "Nicola"; });
  name_check::reset_scoring_rate();
  std::vector<stitcher::testing::ScriptedWord> words;
  for (std::uint64_t i = 0; i < 50; ++i)
    words.push_back({i == 30 ? "Nicola" : std::string("w").append(std::to_string(i)), (200 + i * 500) * 16, (500 + i * 500) * 16});
  ScriptedRecording rec(words, 27 * 16000);
  const stitcher::Decoder decoder = [&](std::span<const float> s) {
    auto d = rec.decode(s);
    if (d && d->words && name_check::name_check_armed()) name_check::testing::store_one_token_capture(*d->words, "Nicola", "Nikola");
    return d;
  };
  WindowedSession s(WindowedSessionOptions{nullptr, nullptr, nullptr, 0, false, true});
  ASSERT_TRUE(s.add_audio(rec.samples(), decoder));
  ASSERT_TRUE(s.finish(decoder));
  std::string want = rec.transcript();
  want.replace(want.find("Nicola"), 6, "Nikola");
  EXPECT_EQ(keys_of(s.text()), keys_of(want));
  EXPECT_GE(s.name_checks.suspicious_words, 1u);
  name_check::install_known_word_filter(nullptr);
  name_check::set_name_list(nullptr);
}

}  // namespace
}  // namespace vireth::window_join

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vireth::window_join {
namespace {

// Replays a recording in real time sped up `speed` times: a capture thread hands 30 ms chunks to
// the rolling worker, which decodes windows while the "user" speaks; at the end the user stops.
TEST_F(Windowed, ReplayAtAnySpeed) {
  ScriptedRecording rec = ScriptedRecording::evenly(80, 300, 200);  // about 40 s
  const auto all = rec.samples();
  auto stats = std::make_shared<WindowStats>();
  WindowedSession s(WindowedSessionOptions{stats, nullptr, nullptr, kEndDecodeSpan, true, false});
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::vector<float>> chunks;
  bool ended = false;
  constexpr double kSpeed = 40.0;
  std::jthread capture([&](std::stop_token stop) {
    for (std::size_t from = 0; from < all.size() && !stop.stop_requested(); from += 480) {
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(30000 / kSpeed)));
      std::lock_guard lock(m);
      chunks.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(std::min(from + 480, all.size())));
      cv.notify_one();
    }
    std::lock_guard lock(m);
    ended = true;
    cv.notify_one();
  });
  std::size_t during = 0;
  while (true) {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !chunks.empty() || ended; }));
    if (chunks.empty()) break;
    std::vector<float> chunk = std::move(chunks.front());
    chunks.pop_front();
    lock.unlock();
    ASSERT_TRUE(s.add_audio(chunk, rec.decoder()));
    during = s.next_window;
  }
  stats->stopping = true;
  ASSERT_TRUE(s.finish(rec.decoder()));
  EXPECT_EQ(keys_of(s.text()), keys_of(rec.transcript()));
  EXPECT_EQ(during, 3u);  // windows 0–2 decoded while speaking, the rest at stop
  EXPECT_EQ(stats->windows_at_stop.load(), 1u);
  EXPECT_GE(stats->us_at_stop.load(), 1u);
}

}  // namespace
}  // namespace vireth::window_join
