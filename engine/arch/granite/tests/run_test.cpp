// granite_speech runs: the prompt texts, target languages, the word-tag parser, greedy decoding on
// scripted models (word timestamps, an empty transcript, the generation budget, the context cap),
// the cache sizes, and the batched run's paths and per-utterance outcomes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "granite_test_util.h"
#include "log_capture.h"
#include "test_fixtures.h"

namespace transcribe::granite::test {
namespace {

using transcribe::test::LogCapture;

struct Word {
  std::string text;
  int64_t t0, t1;
  bool operator==(const Word&) const = default;
};

std::vector<Word> words_of(const std::vector<WordElement>& w) {
  std::vector<Word> out;
  for (const WordElement& e : w) out.push_back({e.text, e.t0_ms, e.t1_ms});
  return out;
}

std::vector<Word> session_words(const Loaded& l) {
  std::vector<Word> out;
  for (int32_t i = 0; i < transcribe_n_words(l.session); ++i) {
    transcribe_word w;
    transcribe_word_init(&w);
    EXPECT_EQ(transcribe_get_word(l.session, i, &w), TRANSCRIBE_OK);
    out.push_back({w.text, w.t0_ms, w.t1_ms});
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Word& w) { return os << w.text << " " << w.t0 << "-" << w.t1; }

TEST(GranitePrompt, WordTagsBecomeWords) {
  const struct {
    const char* text;
    int64_t duration;
    std::vector<Word> words;
  } cases[] = {
      {"hello [T:45] world [T:82]", 1000, {{"hello", 0, 450}, {"world", 450, 820}}},
      {"a [T:950] b [T:20]", 1000, {{"a", 0, 9500}, {"b", 9500, 10200}}},
      {"_ [T:30] hi [T:50]", 1000, {{"hi", 300, 500}}},
      {" [T:30]hi[T:50]", 1000, {{"hi", 300, 500}}},
      {"x [T:45x] y", 1000, {{"x [T:45x] y", 0, 1000}}},
      {"hello [T:82] world", 1000, {{"hello", 0, 820}, {"world", 820, 1000}}},
      {"hello [T:82] world", 500, {{"hello", 0, 820}, {"world", 820, 820}}},
      {"a [T: 7 ] b [T:] c [T:9", 1000, {{"a", 0, 70}, {"b [T:] c [T:9", 70, 1000}}},
      {"a [T:10] b [T:5] c [T:3]", 1000, {{"a", 0, 100}, {"b", 100, 10050}, {"c", 10050, 20030}}},
      {"", 1000, {}},
  };
  for (const auto& c : cases) {
    const TimedWords t = parse_word_timestamps(c.text, c.duration);
    EXPECT_EQ(words_of(t.words), c.words) << c.text;
    if (c.words.empty()) {
      EXPECT_TRUE(t.segments.empty());
      continue;
    }
    ASSERT_EQ(t.segments.size(), 1u) << c.text;
    std::string joined;
    for (const Word& w : c.words) joined += (joined.empty() ? "" : " ") + w.text;
    EXPECT_EQ(t.text, joined);
    EXPECT_EQ(t.segments[0].text, joined);
    EXPECT_EQ(t.segments[0].t0_ms, c.words.front().t0);
    EXPECT_EQ(t.segments[0].t1_ms, c.words.back().t1);
    EXPECT_EQ(t.segments[0].first_word, 0);
    EXPECT_EQ(t.segments[0].n_words, static_cast<int32_t>(c.words.size()));
  }
}

TEST(GranitePrompt, TargetLanguages) {
  EXPECT_EQ(kTargetLanguageCount, 8u);
  const struct {
    const char* spelling;
    const char* name;
  } cases[] = {{"DE", "German"},    {"ger", "German"},      {"fre", "French"},   {"Spanish", "Spanish"},
               {"por", "Portuguese"}, {"jpn", "Japanese"}, {"ita", "Italian"},  {"zh-CN", "Mandarin"},
               {"chinese", "Mandarin"}, {"eng", "English"}, {"nl", nullptr},     {"", nullptr}};
  for (const auto& c : cases) {
    const char* got = target_language_name(c.spelling);
    EXPECT_EQ(got == nullptr ? std::string("-") : got, c.name == nullptr ? std::string("-") : c.name) << c.spelling;
  }
}

std::string read_golden(const std::string& name) {
  const auto path = vireth::test_fixtures::source_dir() / "engine/arch/granite/tests/prompts" / name;
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(GranitePrompt, PromptsMatchTheirGoldenFiles) {
  const struct {
    const char* golden;
    const char* variant;
    bool role_tokens;
    transcribe_run_params params;
  } cases[] = {
      {"role_default.txt", "", true, run_params()},
      {"role_plus.txt", "granite-speech-4.1-2b-plus", true, run_params()},
      {"role_word_timestamps.txt", "", true, run_params(0, nullptr, TRANSCRIBE_TIMESTAMPS_WORD)},
      {"plain_default.txt", "", false, run_params()},
      {"plain_41.txt", "granite-speech-4.1-2b", false, run_params()},
      {"plain_translate_german.txt", "", false, run_params(1, "de", TRANSCRIBE_TIMESTAMPS_WORD)},
  };
  for (const auto& c : cases) {
    GraniteSpec spec;
    spec.variant = c.variant;
    spec.role_tokens = c.role_tokens;
    Loaded l;
    load(write_fixture(spec, "prompt"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.golden;
    std::vector<int32_t> prefix, suffix;
    ASSERT_EQ(build_prompt(gm(l), &c.params, prefix, suffix), TRANSCRIBE_OK) << c.golden;
    const Tokenizer& tok = gm(l).tokenizer_;
    const std::string text = tok.detokenize(prefix.data(), static_cast<int32_t>(prefix.size())) + "<AUDIO>" +
                             tok.detokenize(suffix.data(), static_cast<int32_t>(suffix.size()));
    EXPECT_EQ(text, read_golden(c.golden)) << c.golden;
  }
}

TEST(GranitePrompt, RoleFormNeedsTheTemplateAndBothTokens) {
  GraniteSpec spec;
  spec.edit_keys = [](vt::gguf::Writer& w) { w.set_string("tokenizer.chat_template", "{{ messages }}"); };
  Loaded l;
  load(write_fixture(spec, "no-role-template"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  EXPECT_FALSE(uses_role_form(gm(l)));
  std::vector<int32_t> prefix, suffix;
  const transcribe_run_params p = run_params();
  ASSERT_EQ(build_prompt(gm(l), &p, prefix, suffix), TRANSCRIBE_OK);
  EXPECT_EQ(gm(l).tokenizer_.detokenize(prefix.data(), static_cast<int32_t>(prefix.size())), "USER: ");
}

TEST(GraniteRun, TranslationTargets) {
  Loaded l;
  load(write_fixture(scripted({"hi"}), "translate"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto audio = tone(1.0);
  const struct {
    const char* target;
    transcribe_status status;
    const char* message;
  } cases[] = {{"DE", TRANSCRIBE_OK, nullptr},
               {"nl", TRANSCRIBE_ERR_INVALID_ARGUMENT, "granite: target_language 'nl' is not advertised"},
               {"", TRANSCRIBE_ERR_INVALID_ARGUMENT, "granite: translate task requires --target-language"},
               {nullptr, TRANSCRIBE_ERR_INVALID_ARGUMENT, "granite: translate task requires --target-language"}};
  for (const auto& c : cases) {
    LogCapture logs;
    const transcribe_run_params p = run_params(1, c.target);
    EXPECT_EQ(run_on(l, audio, &p), c.status) << (c.target ? c.target : "null");
    if (c.message != nullptr) {
      EXPECT_TRUE(logs.contains(c.message)) << c.message;
    } else {
      EXPECT_EQ(std::string(transcribe_full_text(l.session)), "hi");
    }
  }
}

TEST(GraniteRun, ScriptedTranscripts) {
  const std::string sp = kSpace;
  const struct {
    const char* what;
    std::vector<std::string> script;
    transcribe_run_params params;
    std::string text;
    std::vector<Word> words;
    uint32_t granularity;
  } cases[] = {
      {"word tags", {"hello", sp + "[T:45]", sp + "world", sp + "[T:82]"}, run_params(0, nullptr, TRANSCRIBE_TIMESTAMPS_WORD),
       "hello world", {{"hello", 0, 450}, {"world", 450, 820}}, TRANSCRIBE_TIMESTAMPS_WORD},
      {"wrapped tag", {"a", sp + "[T:950]", sp + "b", sp + "[T:20]"}, run_params(0, nullptr, TRANSCRIBE_TIMESTAMPS_WORD),
       "a b", {{"a", 0, 9500}, {"b", 9500, 10200}}, TRANSCRIBE_TIMESTAMPS_WORD},
      {"no valid tag", {"x", sp + "[T:45x]", sp + "y"}, run_params(0, nullptr, TRANSCRIBE_TIMESTAMPS_WORD), "x [T:45x] y",
       {{"x [T:45x] y", 0, 1000}}, TRANSCRIBE_TIMESTAMPS_WORD},
      {"translated with word timestamps", {"hallo"}, run_params(1, "de", TRANSCRIBE_TIMESTAMPS_WORD), "hallo",
       {{"hallo", 0, 1000}}, TRANSCRIBE_TIMESTAMPS_WORD},
      {"tags without word timestamps", {"hello", sp + "[T:45]"}, run_params(), "hello [T:45]", {}, 0},
      {"end of text first", {}, run_params(0, nullptr, TRANSCRIBE_TIMESTAMPS_WORD), "", {}, 0},
  };
  const auto audio = tone(1.0);
  for (const auto& c : cases) {
    GraniteSpec spec = scripted();
    spec.script = c.script;
    Loaded l;
    load(write_fixture(spec, "scripted"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    ASSERT_EQ(run_on(l, audio, &c.params), TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(std::string(transcribe_full_text(l.session)), c.text) << c.what;
    EXPECT_EQ(session_words(l), c.words) << c.what;
    EXPECT_EQ(transcribe_returned_timestamp_kind(l.session), c.granularity) << c.what;
    ASSERT_EQ(transcribe_n_segments(l.session), 1) << c.what;
    transcribe_segment seg;
    transcribe_segment_init(&seg);
    ASSERT_EQ(transcribe_get_segment(l.session, 0, &seg), TRANSCRIBE_OK);
    EXPECT_EQ(std::string(seg.text), c.text) << c.what;
    EXPECT_EQ(seg.t0_ms, 0) << c.what;
    EXPECT_EQ(seg.t1_ms, c.words.empty() ? 1000 : c.words.back().t1) << c.what;
    EXPECT_EQ(seg.n_words, static_cast<int32_t>(c.words.size())) << c.what;
  }
}

TEST(GraniteRun, OutputStopsAtTheBudget) {
  Loaded l;
  load(write_fixture(scripted({"w"}, false), "endless"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  LogCapture logs;
  EXPECT_EQ(run_on(l, tone(1.0)), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_TRUE(logs.contains("granite run: output truncated at 256 tokens \xE2\x80\x94 decode reached the generation "
                            "budget before end-of-stream; the transcript may be incomplete."));
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), std::string(256, 'w'));
}

// The prompt length of a 1 s run of `spec`'s model, from a first run.
int32_t prompt_length(const GraniteSpec& spec, const std::vector<float>& audio) {
  Loaded l;
  load(write_fixture(spec, "probe"), l);
  EXPECT_EQ(run_on(l, audio), TRANSCRIBE_OK);
  std::vector<int32_t> prefix, suffix;
  EXPECT_EQ(build_prompt(gm(l), nullptr, prefix, suffix), TRANSCRIBE_OK);
  const int32_t T_prompt = static_cast<int32_t>(prefix.size() + suffix.size()) + gs(l).n_audio;
  EXPECT_EQ(gs(l).kv.n_ctx, single_cache_length(T_prompt));
  return T_prompt;
}

TEST(GraniteRun, ContextCapLeavesRoomForTheOutput) {
  const auto audio = tone(1.0);
  GraniteSpec spec = scripted();
  spec.script = {};
  const int32_t T_prompt = prompt_length(spec, audio);
  for (const int32_t positions : {T_prompt + 256, T_prompt + 255}) {
    spec.max_positions = positions;
    Loaded l;
    load(write_fixture(spec, "cap"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    LogCapture logs;
    const bool fits = positions == T_prompt + 256;
    EXPECT_EQ(run_on(l, audio), fits ? TRANSCRIBE_OK : TRANSCRIBE_ERR_AUDIO_TOO_LONG) << positions;
    if (!fits) {
      EXPECT_TRUE(logs.contains_prefix("granite run: input too long \xE2\x80\x94 27 audio + " +
                                       std::to_string(T_prompt - 27) + " prompt tokens leave no room for output within the " +
                                       std::to_string(positions) + "-token context (need " +
                                       std::to_string(T_prompt + 256) + ")."));
    }
  }
}

TEST(GraniteRun, CacheLengths) {
  EXPECT_EQ(single_cache_length(1000), 1280);
  EXPECT_EQ(single_cache_length(0), 256);
  EXPECT_EQ(single_cache_length(1), 512);
  const struct {
    int32_t T_max, cap, length;
  } cases[] = {{900, 4096, 2048}, {900, 1500, 1500}, {10, 4096, 1024}, {768, 4096, 1024}, {769, 4096, 2048}};
  for (const auto& c : cases) EXPECT_EQ(batched_cache_length(c.T_max, c.cap), c.length) << c.T_max;
}

// A batch of utterances through the family's batch entry point, results in order.
std::vector<UtteranceResult> batch(const Loaded& l, const std::vector<const std::vector<float>*>& audio,
                                   transcribe_status expect = TRANSCRIBE_OK) {
  std::vector<const float*> samples;
  std::vector<int32_t> counts;
  for (const auto* a : audio) {
    samples.push_back(a == nullptr ? nullptr : a->data());
    counts.push_back(a == nullptr ? 0 : static_cast<int32_t>(a->size()));
  }
  gs(l).batch_results.clear();
  EXPECT_EQ(run_batch(l.session, samples.data(), counts.data(), static_cast<int32_t>(audio.size()), nullptr), expect);
  return gs(l).batch_results;
}

TEST(GraniteBatch, UtterancesAreDecodedTogetherOrSkipped) {
  const auto one = tone(1.0), other = tone(1.2, 440.0), longer = tone(6.0);
  GraniteSpec spec = scripted({"hello", kSpace + "world"});
  const int32_t T_prompt = prompt_length(spec, one);
  Loaded l;
  load(write_fixture(spec, "batch"), l, T_prompt + 256 + 40);  // room for 1.2 s, not for 6 s
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const struct {
    const char* what;
    std::vector<const std::vector<float>*> audio;
    std::vector<int32_t> status;
  } cases[] = {
      {"all fit", {&one, &other, &one}, {0, 0, 0}},
      {"one too long", {&one, &longer, &other}, {0, TRANSCRIBE_ERR_AUDIO_TOO_LONG, 0}},
      {"no samples", {&one, nullptr, &other}, {0, TRANSCRIBE_ERR_INVALID_ARGUMENT, 0}},
      {"all too long", {&longer, &longer}, {TRANSCRIBE_ERR_AUDIO_TOO_LONG, TRANSCRIBE_ERR_AUDIO_TOO_LONG}},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    const auto results = batch(l, c.audio);
    ASSERT_EQ(results.size(), c.audio.size()) << c.what;
    for (size_t k = 0; k < results.size(); ++k) {
      EXPECT_EQ(results[k].status, c.status[k]) << c.what << " " << k;
      EXPECT_EQ(results[k].text, c.status[k] == 0 ? "hello world" : "") << c.what << " " << k;
      if (c.status[k] == 0) {
        ASSERT_EQ(results[k].segments.size(), 1u);
        EXPECT_EQ(results[k].segments[0].t1_ms, static_cast<int64_t>(c.audio[k]->size()) / 16) << c.what;
      }
      if (c.status[k] == TRANSCRIBE_ERR_AUDIO_TOO_LONG) {
        EXPECT_TRUE(logs.contains_prefix("granite run_batch: utterance " + std::to_string(k) + " input too long"))
            << c.what;
      }
    }
  }
  EXPECT_EQ(gs(l).kv_batch, 3);  // the cache of the last batch that decoded anything
  EXPECT_EQ(gs(l).kv_batched.n_ctx, T_prompt + 256 + 40);
}

TEST(GraniteBatch, EndOfTextFirstGivesAnEmptyTranscript) {
  Loaded l;
  GraniteSpec spec = scripted();
  spec.script = {};
  load(write_fixture(spec, "batch-empty"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(1.0), b = tone(0.7);
  gs(l).truncated = 1;  // as a cut-short earlier run leaves it
  for (const UtteranceResult& r : batch(l, {&a, &b})) {
    EXPECT_EQ(r.status, TRANSCRIBE_OK);
    EXPECT_EQ(r.text, "");
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.segments[0].text, "");
  }
  EXPECT_EQ(gs(l).truncated, 0);
}

// The two paths differ where the output is cut short: the batched one keeps the text, one run per
// utterance keeps none.
TEST(GraniteBatch, PathsAndTheirTruncatedResults) {
  const auto a = tone(1.0), b = tone(0.8);
  const std::string path = write_fixture(scripted({"w"}, false), "batch-endless");
  const struct {
    const char* what;
    std::vector<const std::vector<float>*> audio;
    const char* no_flash;
    bool batched;
  } cases[] = {{"two utterances", {&a, &b}, nullptr, true},
               {"one utterance", {&a}, nullptr, false},
               {"flash attention off", {&a, &b}, "1", false}};
  for (const auto& c : cases) {
    if (c.no_flash) setenv("TRANSCRIBE_NO_FLASH", c.no_flash, 1);
    Loaded l;
    load(path, l);
    unsetenv("TRANSCRIBE_NO_FLASH");
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
    LogCapture logs;
    const auto results = batch(l, c.audio);
    unsetenv("TRANSCRIBE_PERF_DEBUG");
    ASSERT_EQ(results.size(), c.audio.size());
    for (const UtteranceResult& r : results) {
      EXPECT_EQ(r.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
      EXPECT_EQ(r.text, c.batched ? std::string(256, 'w') : "") << c.what;
    }
    EXPECT_EQ(logs.contains_prefix("granite run_batch: n=" + std::to_string(c.audio.size()) + " max_n_kv=1024 steps=256 "),
              c.batched)
        << c.what;
  }
}

// Calls that cannot start give status 1 and no results; an abort before an utterance's encoder
// stops the call with status 13, keeping on the per-utterance path what was done before it.
int32_t abort_from_second_poll(void* polls) { return ++*static_cast<int*>(polls) >= 2 ? 1 : 0; }

TEST(GraniteBatch, RefusedAndAbortedCalls) {
  const auto a = tone(1.0), b = tone(0.8);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  Loaded l;
  load(write_fixture(scripted({"hi"}), "batch-errors"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const struct {
    const char* what;
    transcribe_session* session;
    const float* const* samples;
    const int32_t* counts;
    int32_t n;
  } refused[] = {{"no session", nullptr, samples, counts, 2},
                 {"no sample list", l.session, nullptr, counts, 2},
                 {"no count list", l.session, samples, nullptr, 2},
                 {"no utterances", l.session, samples, counts, 0}};
  for (const auto& c : refused) {
    gs(l).batch_results.clear();
    EXPECT_EQ(run_batch(c.session, c.samples, c.counts, c.n, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT) << c.what;
    EXPECT_TRUE(gs(l).batch_results.empty()) << c.what;
  }
  EXPECT_EQ(run(l.session, nullptr, 100, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(l.session, a.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);

  const struct {
    const char* what;
    bool batched;
    size_t kept;
  } aborted[] = {{"batched", true, 0}, {"one run per utterance", false, 1}};
  for (const auto& c : aborted) {
    if (!c.batched) setenv("TRANSCRIBE_NO_FLASH", "1", 1);
    Loaded s;
    load(write_fixture(scripted({"hi"}), "batch-abort"), s);
    unsetenv("TRANSCRIBE_NO_FLASH");
    ASSERT_EQ(s.status, TRANSCRIBE_OK);
    int polls = 0;
    transcribe_set_abort_callback(s.session, abort_from_second_poll, &polls);
    EXPECT_EQ(run_batch(s.session, samples, counts, 2, nullptr), TRANSCRIBE_ERR_ABORTED) << c.what;
    EXPECT_EQ(s.session->aborted, 1) << c.what;
    ASSERT_EQ(gs(s).batch_results.size(), c.kept) << c.what;
    if (c.kept == 1) {
      EXPECT_EQ(gs(s).batch_results[0].text, "hi");
    }
  }
}

// On a seeded random model the batched path gives each utterance its single run's text.
TEST(GraniteBatch, BatchedTokensEqualSingleRuns) {
  GraniteSpec spec;
  spec.scale = 0.5f;
  const std::string path = write_fixture(spec, "batch-random");
  const auto a = tone(1.0, 290.0), b = tone(0.6, 510.0), c = tone(1.4, 180.0);
  std::vector<std::string> single;
  for (const auto* audio : {&a, &b, &c}) {
    Loaded l;
    load_f32(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const transcribe_status st = run_on(l, *audio);
    ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
    single.push_back(gs(l).text);  // the text may hold NUL bytes
  }
  Loaded l;
  load_f32(path, l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto results = batch(l, {&a, &b, &c});
  ASSERT_EQ(results.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(results[k].text, single[k]) << k;
  EXPECT_FALSE(single[0].empty());
}

}  // namespace
}  // namespace transcribe::granite::test
