// Scripted decoders on the single run: known segments with their times, the seeks they give over
// long audio, language detection, a silent window, and the temperature fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

const fixtures::WhisperVocab& vocab() {
  static const fixtures::WhisperVocab v = fixtures::whisper_vocab(true, fixtures::WhisperSpec{}.languages);
  return v;
}

int32_t piece(const std::string& p) {
  const auto& pieces = vocab().pieces;
  const auto it = std::find(pieces.begin(), pieces.end(), p);
  EXPECT_NE(it, pieces.end()) << p;
  return static_cast<int32_t>(it - pieces.begin());
}

int32_t ts(int step) { return vocab().ids.timestamp_begin + step; }  // one step is 20 ms

struct Segment {
  int64_t t0, t1;
  std::string text;
};

const WhisperSession& run_scripted(Loaded& l, const fixtures::WhisperScript& script, const std::string& name,
                                   double seconds, int32_t timestamps, const char* language, uint32_t seed = 3) {
  load(fixtures::scripted_whisper(script), name, l, 1);
  EXPECT_EQ(l.status, TRANSCRIBE_OK) << name;
  transcribe_whisper_run_ext e;
  transcribe_whisper_run_ext_init(&e);
  e.seed = seed;
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.timestamps = timestamps;
  p.language = language;
  p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
  const auto audio = tone(seconds);
  EXPECT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK) << name;
  return *static_cast<const WhisperSession*>(l.session);
}

// Each window decodes the same script; with timestamps on, a window ending in a timestamp pair
// advances to that timestamp and one ending in a single timestamp takes the whole window.
TEST(WhisperScripted, SegmentsSeeksAndLanguages) {
  const auto& id = vocab().ids;
  const int32_t en = id.first_language, fr = id.first_language + 2, hello = piece("hello"),
                world = piece("\xC4\xA0world");
  std::vector<Segment> every_five;  // the pair ending at 5 s moves each window 5 s on
  for (int64_t w = 0; w < 9; ++w) {
    every_five.push_back({5000 * w, 5000 * w + 2000, "hello"});
    every_five.push_back({5000 * w + 2000, 5000 * w + 5000, "world"});
  }
  std::vector<int64_t> five_starts;
  for (int64_t w = 0; w < 9; ++w) five_starts.push_back(5000 * w);
  std::string five_text;
  for (int w = 0; w < 9; ++w) five_text += "hello world";
  const struct {
    const char* name;
    std::vector<int32_t> tokens;  // the prefix is SOT, language, task (and no-timestamps)
    double seconds;
    int32_t timestamps;
    const char* language;
    std::string text, detected;
    std::vector<Segment> segments;
    std::vector<int64_t> window_starts;
  } cases[] = {
      {"two-windows", {en, en, ts(0), hello, ts(100), ts(100), world, ts(250), id.eot}, 45.0, TRANSCRIBE_TIMESTAMPS_SEGMENT,
       "en", "hello worldhello world", "",
       {{0, 2000, "hello"}, {2000, 5000, "world"}, {30000, 32000, "hello"}, {32000, 35000, "world"}}, {0, 30000}},
      {"seeks", {en, en, ts(0), hello, ts(100), ts(100), world, ts(250), ts(250), id.eot}, 45.0,
       TRANSCRIBE_TIMESTAMPS_SEGMENT, "en", five_text, "", every_five, five_starts},
      {"short", {en, en, ts(0), hello, ts(100), ts(100), world, ts(250), ts(250), id.eot}, 12.0,
       TRANSCRIBE_TIMESTAMPS_SEGMENT, "en", "hello world", "", {{0, 2000, "hello"}, {2000, 5000, "world"}}, {0}},
      {"detected", {fr, fr, fr, hello, world, id.eot}, 2.0, TRANSCRIBE_TIMESTAMPS_NONE, nullptr, "hello world", "fr",
       {{0, 0, "hello world"}}, {0}},
  };
  for (const auto& c : cases) {
    Loaded l;
    const WhisperSession& s = run_scripted(l, {c.tokens, {}, {}}, c.name, c.seconds, c.timestamps, c.language);
    EXPECT_EQ(s.text, c.text) << c.name;
    EXPECT_EQ(s.detected_language, c.detected) << c.name;
    ASSERT_EQ(s.segments.size(), c.segments.size()) << c.name;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(s.segments[i].t0_ms, c.segments[i].t0) << c.name << " " << i;
      EXPECT_EQ(s.segments[i].t1_ms, c.segments[i].t1) << c.name << " " << i;
      EXPECT_EQ(s.segments[i].text, c.segments[i].text) << c.name << " " << i;
    }
    ASSERT_EQ(s.chunk_traces.size(), c.window_starts.size()) << c.name;
    for (size_t i = 0; i < c.window_starts.size(); ++i) {
      EXPECT_EQ(s.chunk_traces[i].start_ms, c.window_starts[i]) << c.name << " " << i;
      EXPECT_EQ(s.chunk_traces[i].temperature_index, 0) << c.name << " " << i;
    }
    EXPECT_EQ(s.chunk_traces.back().end_ms, std::max<int64_t>(30000, static_cast<int64_t>(c.seconds * 1000))) << c.name;
  }
}

// Attempts that do not stand move to the next temperature: a repetitive attempt (its compression
// ratio too high) gives way once sampling lets end-of-text in, a window that stays repetitive
// keeps its last attempt, and a confident no-speech window with unsure picks is skipped.
TEST(WhisperScripted, TemperatureFallbackAndSilence) {
  const auto& id = vocab().ids;
  const int32_t en = id.first_language, a = piece("a");
  const struct {
    const char* name;
    fixtures::WhisperScript script;
    int32_t temperature_index;
    float temperature;
    size_t min_letters, max_letters;
    bool skipped;
  } cases[] = {
      {"ends-when-sampled", {{en, en, en, a}, {{a, 60.0f}}, {{id.eot, {a, 59.7f}}}}, 1, 0.2f, 1, 100, false},
      {"always-repeats", {{en, en, en, a}, {{a, 60.0f}}, {}}, 5, 1.0f, 256, 256, false},
      {"silent", {{id.no_speech, en, en, a}, {{a, 3.0f}}, {}}, 0, 0.0f, 0, 0, true},
  };
  for (const auto& c : cases) {
    Loaded l;
    const WhisperSession& s = run_scripted(l, c.script, c.name, 3.0, TRANSCRIBE_TIMESTAMPS_NONE, "en");
    ASSERT_EQ(s.chunk_traces.size(), 1u) << c.name;
    const auto& t = s.chunk_traces[0];
    EXPECT_EQ(t.temperature_index, c.temperature_index) << c.name;
    EXPECT_FLOAT_EQ(t.temperature, c.temperature) << c.name;
    EXPECT_EQ(t.skipped, c.skipped ? 1 : 0) << c.name;
    EXPECT_EQ(s.text, std::string(s.text.size(), 'a')) << c.name;
    EXPECT_GE(s.text.size(), c.min_letters) << c.name;
    EXPECT_LE(s.text.size(), c.max_letters) << c.name;
    if (c.skipped) {
      EXPECT_GT(t.no_speech_prob, 0.99f) << c.name;
      EXPECT_LT(t.avg_logprob, -1.0f) << c.name;
    }
  }
}

}  // namespace
}  // namespace transcribe::whisper::test
