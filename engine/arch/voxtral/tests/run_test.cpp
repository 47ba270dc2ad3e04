// voxtral runs: the language names, the prompts and budgets, the transcript clean-up, and single
// runs of scripted fixtures.
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using transcribe::test::LogCapture;

transcribe_status run_with(const Loaded& l, const std::vector<float>& audio, const transcribe_run_params* p = nullptr) {
  return run(l.session, audio.data(), static_cast<int32_t>(audio.size()), p);
}

// "hello" then " world" until the budget: the text of n generated tokens.
std::string endless_text(int n) {
  std::string want = "hello";
  for (int i = 1; i < n; ++i) want += " world";
  return want;
}

TEST(VoxtralPrompt, LanguageNames) {
  EXPECT_EQ(std::size(kLanguageNames), 8u);
  const struct {
    const char *code, *name;
  } spots[] = {{nullptr, "English"}, {"", "English"}, {"en", "English"}, {"pt", "Portuguese"},
               {"nl", "Dutch"},      {"hi", "Hindi"},   {"ja", "ja"},      {"PT", "PT"}};
  for (const auto& s : spots) EXPECT_STREQ(language_name(s.code), s.name) << (s.code ? s.code : "null");
  EXPECT_EQ(translate_instruction("pt"), "Translate this to Portuguese.");
  EXPECT_EQ(translate_instruction("ja"), "Translate this to ja.");
  EXPECT_EQ(translate_instruction(nullptr), "Translate this to English.");
}

TEST(VoxtralPrompt, LayoutsOfBothTasks) {
  Loaded l;
  load(write_fixture({}, "prompt"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const VoxtralModel& m = vm(l);
  const VoxtralControlTokens& c = m.control;
  const int32_t A = m.hparams.audio_token_id;
  const auto encoded = [&](const std::string& text) {
    std::vector<int32_t> ids;
    EXPECT_EQ(m.tokenizer_.encode(text, ids), TRANSCRIBE_OK) << text;
    return ids;
  };
  const std::vector<int32_t> head = {c.bos_id, c.inst, c.begin_audio, A, A, A};
  const auto join = [&](std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<int32_t> lang_fr = encoded("lang:fr");
  ASSERT_FALSE(lang_fr.empty());
  EXPECT_EQ(lang_fr.front(), id_of(l, "lang"));
  const std::vector<int32_t> to_pt = encoded("Translate this to Portuguese.");
  const struct {
    PromptRequest request;
    std::vector<int32_t> ids;
  } cases[] = {
      {{false, "", nullptr}, join({head, {c.inst_end, c.transcribe}})},
      {{false, "", ""}, join({head, {c.inst_end, c.transcribe}})},
      {{false, "", "fr"}, join({head, {c.inst_end}, lang_fr, {c.transcribe}})},
      {{true, "Translate this to Portuguese.", nullptr}, join({head, to_pt, {c.inst_end}})},
  };
  for (const auto& k : cases) {
    std::vector<int32_t> ids;
    int32_t prefix = -1, suffix = -1;
    ASSERT_EQ(build_prompt(m, k.request, 3, ids, prefix, suffix), TRANSCRIBE_OK);
    EXPECT_EQ(ids, k.ids) << k.request.instruction << (k.request.language ? k.request.language : "");
    EXPECT_EQ(prefix, kPromptPrefix);
    EXPECT_EQ(suffix, static_cast<int32_t>(ids.size()) - 3 - 3);
  }
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.task = 1;
  p.target_language = "pt";
  p.language = "fr";
  const PromptRequest r = prompt_request(&p);
  EXPECT_TRUE(r.translate);
  EXPECT_EQ(r.instruction, "Translate this to Portuguese.");
  p.task = 0;
  EXPECT_STREQ(prompt_request(&p).language, "fr");
  EXPECT_FALSE(prompt_request(nullptr).translate);
}

TEST(VoxtralPrompt, BudgetsAndText) {
  const struct {
    int32_t n_audio, T, limit, budget;
  } cases[] = {{375, 380, 4096, 448}, {750, 755, 4096, 750}, {750, 755, 1300, 545}, {2, 7, 455, 448}};
  for (const auto& c : cases) EXPECT_EQ(generation_budget(c.n_audio, c.T, c.limit), c.budget) << c.n_audio;
  Loaded l;
  load(write_fixture({}, "text"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const int32_t hello = id_of(l, "hello"), world = id_of(l, "\xC4\xA0world"), eos = vm(l).hparams.eos_id;
  const int32_t space = id_of(l, "\xC4\xA0");
  const struct {
    std::vector<int32_t> tokens;
    const char* text;
  } texts[] = {{{hello, world, eos}, "hello world"}, {{space, hello, space, eos}, "hello"}, {{eos}, ""},
               {{world, eos, eos}, "world</s>"}};  // only one end token is dropped
  for (const auto& t : texts) EXPECT_EQ(tokens_to_text(vm(l), t.tokens), t.text);
}

TEST(VoxtralRun, ScriptedTranscriptAndTranslation) {
  const std::string path = write_fixture(scripted(), "hello");
  transcribe_run_params translate;
  transcribe_run_params_init(&translate);
  translate.task = 1;
  translate.target_language = "de";
  transcribe_run_params french;
  transcribe_run_params_init(&french);
  french.language = "fr";
  const transcribe_run_params* params[] = {nullptr, &translate, &french};
  for (const transcribe_run_params* p : params) {
    Loaded l;
    load(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const vt::Buffer* cache = vs(l).kv.buffer;
    ASSERT_EQ(run_with(l, tone(1.0), p), TRANSCRIBE_OK);
    EXPECT_STREQ(transcribe_full_text(l.session), "hello world");
    ASSERT_EQ(vs(l).segments.size(), 1u);
    EXPECT_EQ(vs(l).segments[0].t0_ms, 0);
    EXPECT_EQ(vs(l).segments[0].t1_ms, 1000) << "the real length, not the padded one";
    EXPECT_EQ(vs(l).truncated, 0);
    EXPECT_EQ(vs(l).kv.buffer, cache) << "a cache large enough is kept";
  }
}

TEST(VoxtralRun, EndsAtOnceOrAtTheBudget) {
  {
    VoxtralSpec s = scripted();
    s.script.clear();  // the end token follows the prompt at once
    Loaded l;
    load(write_fixture(s, "empty"), l);
    ASSERT_EQ(run_with(l, tone(0.5)), TRANSCRIBE_OK);
    EXPECT_STREQ(transcribe_full_text(l.session), "");
    EXPECT_EQ(vs(l).segments.size(), 1u);
    EXPECT_EQ(vs(l).truncated, 0);
  }
  Loaded l;
  load(write_fixture(scripted(false), "endless"), l);
  LogCapture logs;
  ASSERT_EQ(run_with(l, tone(0.5)), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_TRUE(logs.contains("voxtral run: output truncated at 448 tokens \xE2\x80\x94 decode reached the generation "
                            "budget before end-of-stream; the transcript may be incomplete."));
  EXPECT_EQ(transcribe_full_text(l.session), endless_text(448));
  EXPECT_EQ(vs(l).truncated, 1);
}

// A 0.1 s utterance is one chunk: 2 audio tokens and a prompt of 7. A context of T + 447 refuses
// it; T + 448 runs it with a budget of 448, which the endless script fills.
TEST(VoxtralRun, ContextLimitAndCache) {
  const std::string path = write_fixture(scripted(false), "context");
  const auto audio = tone(0.1);
  {
    Loaded l;
    load(path, l, 454);
    LogCapture logs;
    EXPECT_EQ(run_with(l, audio), TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_TRUE(logs.contains("voxtral run: input too long \xE2\x80\x94 2 audio tokens + 5 prompt exceed the 454-token "
                              "context (need 455 incl. generation reserve). Shorten the audio (see "
                              "transcribe_capabilities.max_audio_ms) or split it into segments."));
    EXPECT_EQ(vs(l).has_result, 0);
  }
  Loaded l;
  load(path, l, 455);
  LogCapture logs;
  EXPECT_EQ(run_with(l, audio), TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
  EXPECT_TRUE(logs.contains("voxtral run: output truncated at 448 tokens \xE2\x80\x94 decode reached the generation "
                            "budget before end-of-stream; the transcript may be incomplete."));
  EXPECT_EQ(vs(l).kv.n_ctx, kSessionKvPositions) << "the cache never shrinks";
}

TEST(VoxtralRun, RefusesMissingInputAndStopsOnAbort) {
  Loaded l;
  load(write_fixture(scripted(), "abort"), l);
  const auto audio = tone(0.3);
  EXPECT_EQ(run(l.session, nullptr, 100, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(l.session, audio.data(), 0, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(run(nullptr, audio.data(), 100, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  static int polls = 0;
  for (const int stop_at : {1, 2, 4}) {  // before anything, in the encoder's chunks, in the steps
    polls = stop_at;
    vs(l).aborted = 0;
    transcribe_set_abort_callback(l.session, [](void*) -> int32_t { return --polls <= 0 ? 1 : 0; }, nullptr);
    EXPECT_EQ(run_with(l, audio), TRANSCRIBE_ERR_ABORTED) << stop_at;
    EXPECT_EQ(vs(l).aborted, 1) << stop_at;
    EXPECT_EQ(vs(l).has_result, 0) << stop_at;
  }
}

}  // namespace
}  // namespace transcribe::voxtral::test
