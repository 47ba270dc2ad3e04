// canary runs on the CPU: scripted models give exact transcripts, budgets and truncation; the
// prompts of both formats; the language, pair and context checks; the cache and the graphs;
// batches utterance by utterance.
#include <gtest/gtest.h>

#include <algorithm>

#include "canary_test_util.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "tensor/graph.h"
#include "tensor/tensor.h"

namespace transcribe::canary::test {
namespace {

using transcribe::test::LogCapture;

std::string words(const std::string& word, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + word;
  return s;
}

TEST(CanaryRun, ScriptedTranscripts) {
  const std::vector<std::string> hw = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  const struct {
    const char* what;
    std::string format;
    bool single_sp;
    std::vector<std::string> script;
    bool eos;
    int32_t n_ctx, max_position;
    transcribe_status status;
    std::string text;
  } cases[] = {
      {"canary2", "canary2", false, hw, true, 0, 64, TRANSCRIBE_OK, "hello world"},
      {"canary2 with the space piece", "canary2", true, hw, true, 0, 64, TRANSCRIBE_OK, "hello world"},
      {"canary", "canary", false, hw, true, 0, 64, TRANSCRIBE_OK, "hello world"},
      {"a word and a piece", "canary2", false, {"\xE2\x96\x81world", "s"}, true, 0, 64, TRANSCRIBE_OK, "worlds"},
      {"end at once", "canary2", false, {}, true, 0, 64, TRANSCRIBE_OK, ""},
      // n_ctx 12 after a nine-token prompt: a budget of three.
      {"budget", "canary2", false, {}, false, 12, 64, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, words("la", 3)},
      // n_ctx 0: the model's 24 positions, 15 tokens after the prompt.
      {"model context", "canary2", false, {}, false, 0, 24, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, words("la", 15)},
      {"budget of one", "canary", false, {}, false, 6, 64, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, "la"},
  };
  for (const auto& c : cases) {
    CanarySpec spec;
    spec.prompt_format = c.format;
    spec.single_sp = c.single_sp;
    spec.scripted = true;
    spec.script = c.script;
    spec.script_eos = c.eos;
    spec.max_position = c.max_position;
    Loaded l;
    open(write_fixture(spec, "scripted"), l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second reuses the cache
      LogCapture logs;
      EXPECT_EQ(transcribe_run(l.session, audio(1.0).data(), 16000, nullptr), c.status) << c.what;
      EXPECT_EQ(text_of(l), c.text) << c.what;
      EXPECT_EQ(transcribe_n_segments(l.session), c.text.empty() ? 0 : 1) << c.what;
      const int n = static_cast<int>(std::count(c.text.begin(), c.text.end(), ' ')) + 1;
      const std::string warning = "canary run: output truncated at " + std::to_string(n) +
                                  " tokens \xE2\x80\x94 decode reached the generation budget / decoder context (" +
                                  std::to_string(session_of(l).kv.n_ctx) +
                                  ") before end-of-stream; the transcript may be incomplete.";
      EXPECT_EQ(logs.contains(warning), c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.what;
    }
    EXPECT_EQ(session_of(l).kv.n_ctx, c.n_ctx > 0 ? c.n_ctx : c.max_position) << c.what;
    EXPECT_GT(session_of(l).decode_us, 0) << c.what;
  }
}

TEST(CanaryRun, Prompts) {
  CanarySpec spec = hello_world("canary");
  spec.pairs = {"en>de"};
  Loaded l;
  open(write_fixture(spec, "prompt"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CanaryModel& m = model_of(l);
  const CanaryHparams& hp = m.hparams;
  const auto id = [&](const char* piece) { return fixtures::canary_piece_id(spec, piece); };
  const int32_t en = id("<|en|>"), de = id("<|de|>");
  const struct {
    const char* what;
    uint32_t task, pnc;
    const char* target;
    std::vector<int32_t> want;
  } cases[] = {
      {"translate en to de", 1, 0, "de", {id("<|startoftranscript|>"), en, id("<|translate|>"), de, id("<|pnc|>")}},
      {"transcribe ignores the target", 0, 0, "de", {id("<|startoftranscript|>"), en, id("<|transcribe|>"), en, id("<|pnc|>")}},
      {"punctuation off", 0, 1, nullptr, {id("<|startoftranscript|>"), en, id("<|transcribe|>"), en, id("<|nopnc|>")}},
      {"punctuation on", 0, 2, nullptr, {id("<|startoftranscript|>"), en, id("<|transcribe|>"), en, id("<|pnc|>")}},
  };
  for (const auto& c : cases) {
    transcribe_run_params p = run_params();
    p.task = c.task;
    p.pnc = c.pnc;
    p.target_language = c.target;
    std::vector<int32_t> prompt;
    ASSERT_EQ(make_prompt(m, prompt_request(&p), true, prompt), TRANSCRIBE_OK) << c.what;
    EXPECT_EQ(prompt, c.want) << c.what;
  }
  // A missing task token falls back to transcribe; a missing id empties the prompt.
  CanaryHparams no_translate = hp;
  no_translate.translate_id = -1;
  EXPECT_EQ(build_prompt_canary(no_translate, en, de, "translate", true)[2], id("<|transcribe|>"));
  CanaryHparams no_pnc = hp;
  no_pnc.pnc_id = -1;
  EXPECT_TRUE(build_prompt_canary(no_pnc, en, en, "asr", true).empty());
  EXPECT_EQ(build_prompt_canary(no_pnc, en, en, "asr", false).size(), size_t{5});
  // The "canary2" layout, with and without the leading space piece.
  CanaryHparams two = hp;
  const std::vector<int32_t> want2 = {id("<|startofcontext|>"), id("<|startoftranscript|>"), id("<|emo:undefined|>"),
                                      en, de, id("<|nopnc|>"), id("<|noitn|>"), id("<|notimestamp|>"),
                                      id("<|nodiarize|>")};
  EXPECT_EQ(build_prompt_canary2(m, two, en, de, false), want2);
  two.single_sp = true;
  const auto with_space = build_prompt_canary2(m, two, en, de, false);
  ASSERT_EQ(with_space.size(), size_t{10});
  EXPECT_EQ(with_space[0], id("\xE2\x96\x81"));
  two.startofcontext_id = -1;
  EXPECT_TRUE(build_prompt_canary2(m, two, en, de, false).empty());
}

TEST(CanaryRun, LanguagesAndPairs) {
  const struct {
    const char* what;
    uint32_t task;
    const char* source;
    const char* target;
    std::vector<std::string> pairs;
    transcribe_status status;
    std::string message;
  } cases[] = {
      {"en>en not advertised", 1, "en", "en", {"en>de"}, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE,
       "canary run: translation pair 'en>en' is not advertised"},
      {"en>de advertised", 1, "en", "de", {"en>de"}, TRANSCRIBE_OK, ""},
      {"no pair list", 1, "de", "en", {}, TRANSCRIBE_OK, ""},
      {"unknown source", 0, "xx", nullptr, {}, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE,
       "canary run: source language 'xx' has no token id (model supports 3 langs)"},
      {"unknown target", 1, "en", "yy", {}, TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE,
       "canary run: target language 'yy' has no token id (model supports 3 langs)"},
  };
  for (const auto& c : cases) {
    CanarySpec spec = hello_world();
    spec.pairs = c.pairs;
    Loaded l;
    open(write_fixture(spec, "pairs"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    transcribe_run_params p = run_params();
    p.task = c.task;
    p.language = c.source;
    p.target_language = c.target;
    LogCapture logs;
    EXPECT_EQ(run_family(l, audio(0.5), &p), c.status) << c.what;
    if (!c.message.empty()) {
      EXPECT_TRUE(logs.contains(c.message)) << c.what;
    }
  }
  CanaryHparams hp;
  hp.translation_pairs = {"en>de"};
  EXPECT_FALSE(pair_advertised(hp, "", "de"));
  EXPECT_FALSE(pair_advertised(hp, "en", nullptr));
  EXPECT_TRUE(pair_advertised(hp, "en", "de"));
  hp.lang_codes = {"en", "EN"};
  hp.lang_ids = {5, 6};
  EXPECT_EQ(lang_token_id(hp, "EN"), 6);
  EXPECT_EQ(lang_token_id(hp, "En"), -1);
  EXPECT_EQ(lang_token_id(hp, nullptr), -1);
}

TEST(CanaryRun, RefusedBeforeDecoding) {
  const struct {
    const char* what;
    std::function<void(CanarySpec&)> edit;
    int32_t n_ctx;
    std::string message;
  } cases[] = {
      {"single_sp without the space piece",
       [](CanarySpec& s) {
         s.single_sp = true;
         s.space_piece = false;
       },
       0, "canary run: failed to build prompt for format='canary2'"},
      {"context below the prompt", [](CanarySpec&) {}, 8, "canary run: n_ctx (8) cannot hold the 9-token prompt"},
      {"context below the short prompt", [](CanarySpec& s) { s.prompt_format = "canary"; }, 4,
       "canary run: n_ctx (4) cannot hold the 5-token prompt"},
  };
  for (const auto& c : cases) {
    CanarySpec spec = hello_world();
    c.edit(spec);
    Loaded l;
    open(write_fixture(spec, "refused"), l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    for (int attempt = 0; attempt < 2; ++attempt) {
      LogCapture logs;
      EXPECT_EQ(run_family(l, audio(0.5), nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT) << c.what;
      EXPECT_TRUE(logs.contains(c.message)) << c.what;
      EXPECT_EQ(session_of(l).kv.buffer, nullptr) << c.what;
    }
  }
}

TEST(CanaryRun, CacheKeptForTheSameEncoderLength) {
  Loaded l;
  open(write_fixture(hello_world(), "reuse"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  ASSERT_EQ(run_family(l, audio(1.0), nullptr), TRANSCRIBE_OK);
  CanaryKvCache& kv = session_of(l).kv;
  vt::Buffer* first = kv.buffer;
  // A marker in the last self row of the last layer, which no run of this length writes.
  const size_t row = vt::nbytes(kv.k_self) - 16 * vt::element_size(kv.k_self);
  const uint16_t marker[16] = {0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00,
                               0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00};
  vt::backend_tensor_set(kv.k_self, marker, row, sizeof marker);
  ASSERT_EQ(run_family(l, audio(1.0, 440.0), nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(kv.buffer, first);
  uint16_t back[16] = {};
  vt::backend_tensor_get(kv.k_self, back, row, sizeof back);
  EXPECT_TRUE(std::equal(std::begin(back), std::end(back), std::begin(marker)));
  EXPECT_EQ(text_of(l), "hello world");
  // Another encoder length makes a new cache.
  ASSERT_EQ(run_family(l, audio(2.0), nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(kv.n_cross, 26);
  EXPECT_NE(kv.buffer, first);
}

int count_op(const vt::Graph* g, vt::Op op) {
  int n = 0;
  for (int i = 0; i < vt::graph_n_nodes(g); ++i) n += vt::graph_node(g, i)->op == op;
  return n;
}

TEST(CanaryGraphs, DecoderAndStepGraphs) {
  for (const char* activation : {"relu", "silu", "swish"}) {
    CanarySpec spec;
    spec.activation = activation;
    Loaded l;
    open(write_fixture(spec, "graphs"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const CanaryModel& m = model_of(l);
    CanaryKvCache kv;
    ASSERT_TRUE(kv_cache_init(kv, m.backends.primary, 32, 4, 16, 2, 1));
    vt::Context* ctx = vt::init({size_t{8} << 20, nullptr, true});
    const CanaryDecoderGraph one = build_decoder_graph_kv(ctx, m.weights, m.hparams, kv, 1, 5, 4, true, false);
    ASSERT_NE(one.graph, nullptr);
    EXPECT_EQ(one.causal_mask, nullptr);
    EXPECT_EQ(vt::get_tensor(ctx, "dec.causal_mask"), nullptr);
    const bool relu = std::string(activation) == "relu";
    EXPECT_EQ(count_op(one.graph, vt::Op::Relu) > 0, relu) << activation;
    EXPECT_EQ(count_op(one.graph, vt::Op::Silu) > 0, !relu) << activation;
    vt::free(ctx);
    ctx = vt::init({size_t{8} << 20, nullptr, true});
    const CanaryDecoderGraph three = build_decoder_graph_kv(ctx, m.weights, m.hparams, kv, 3, 0, 4, true, false);
    ASSERT_NE(three.causal_mask, nullptr);
    EXPECT_EQ(three.causal_mask->ne[0], 3);
    EXPECT_EQ(three.causal_mask->ne[1], 3);
    EXPECT_EQ(three.argmax->src[0]->ne[1], 1);  // the last position only
    EXPECT_NE(vt::get_tensor(ctx, "dec.layer.1.ffn.out"), nullptr);
    vt::free(ctx);
    ctx = vt::init({size_t{8} << 20, nullptr, true});
    LogCapture logs;
    EXPECT_EQ(build_step_graph(ctx, m.weights, m.hparams, kv, 33, 4, false).graph, nullptr);
    EXPECT_TRUE(logs.contains("canary step: max_n_kv=33 exceeds kv_cache.n_ctx=32"));
    EXPECT_NE(build_step_graph(ctx, m.weights, m.hparams, kv, 32, 4, false).graph, nullptr);
    EXPECT_EQ(build_step_graph_batched(ctx, m.weights, m.hparams, kv, 32, 4, 2, false).graph, nullptr);
    EXPECT_TRUE(logs.contains("canary step(batched): requires flash path"));
    vt::free(ctx);
    kv_cache_free(kv);
  }
}

TEST(CanaryGraphs, CacheAllocation) {
  Loaded l;
  open(write_fixture(CanarySpec{}, "cache"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  vt::Backend* backend = model_of(l).backends.primary;
  CanaryKvCache kv;
  LogCapture logs;
  EXPECT_FALSE(kv_cache_init(kv, backend, 16, 4, 16, 2, 2));
  EXPECT_TRUE(logs.contains("canary kv_cache: unsupported kv_type=2"));
  EXPECT_EQ(kv.ctx, nullptr);
  EXPECT_EQ(kv.buffer, nullptr);
  EXPECT_FALSE(kv_cache_init_batched(kv, backend, 16, 4, 16, 2, 3, 2));
  EXPECT_TRUE(logs.contains("canary kv_cache(batched): unsupported kv_type"));
  ASSERT_TRUE(kv_cache_init(kv, backend, 16, 4, 16, 2, 0));
  EXPECT_TRUE(logs.contains("canary kv_cache: allocated 0.0 MB (f32) (self: 16 session x 2 layers, cross: 4 T_enc x 2 layers)"));
  EXPECT_EQ(vt::nbytes(kv.k_self), size_t{16 * 16 * 2 * 4});
  kv_cache_free(kv);
  ASSERT_TRUE(kv_cache_init_batched(kv, backend, 16, 4, 16, 2, 3, 1));
  EXPECT_EQ(kv.n_batch, 3);
  EXPECT_EQ(vt::nbytes(kv.k_cross), size_t{4 * 16 * 2 * 3 * 2});
  kv_cache_free(kv);
  EXPECT_EQ(kv.n_batch, 1);
  EXPECT_EQ(kv.k_self, nullptr);
  const struct {
    int32_t cap, want;
  } steps[] = {{40, 32}, {64, 64}, {2048, 64}, {63, 32}, {1, 1}};
  for (const auto& c : steps) EXPECT_EQ(first_step_size(c.cap), c.want) << c.cap;
}

TEST(CanaryBatch, UtteranceByUtteranceOnTheCpu) {
  CanarySpec spec = hello_world();
  spec.pos_emb_max_len = 20;  // 1.6 s
  Loaded l;
  open(write_fixture(spec, "batch"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = audio(1.0), b = audio(3.0), c = audio(0.6, 440.0);
  auto& results = session_of(l).batch_results;
  {
    const float* samples[] = {a.data()};
    const int32_t counts[] = {static_cast<int32_t>(a.size())};
    ASSERT_EQ(run_batch(l.session, samples, counts, 1, nullptr), TRANSCRIBE_OK);
    ASSERT_EQ(results.size(), size_t{1});
    EXPECT_EQ(results[0].status, TRANSCRIBE_OK);
    EXPECT_EQ(results[0].text, "hello world");
    ASSERT_EQ(results[0].segments.size(), size_t{1});
    results.clear();
  }
  {
    const float* samples[] = {nullptr, nullptr};
    const int32_t counts[] = {100, 100};
    ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
    ASSERT_EQ(results.size(), size_t{2});
    for (const auto& r : results) EXPECT_EQ(r.status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
    results.clear();
  }
  {
    const float* samples[] = {a.data(), b.data(), c.data()};
    const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()),
                              static_cast<int32_t>(c.size())};
    ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
    ASSERT_EQ(results.size(), size_t{3});
    EXPECT_EQ(results[1].status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_TRUE(results[1].text.empty());
    for (size_t i : {size_t{0}, size_t{2}}) {
      EXPECT_EQ(results[i].status, TRANSCRIBE_OK) << i;
      EXPECT_EQ(results[i].text, "hello world") << i;
    }
    results.clear();
  }
  EXPECT_EQ(run_batch(l.session, nullptr, nullptr, 2, nullptr), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(CanaryBatch, TruncatedUtterancesKeepTheirText) {
  CanarySpec spec;
  spec.scripted = true;
  spec.script_eos = false;
  Loaded l;
  open(write_fixture(spec, "batch-cut"), l, 12);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = audio(1.0), b = audio(0.5, 440.0);
  const float* samples[] = {a.data(), b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 2, nullptr), TRANSCRIBE_OK);
  const auto& results = session_of(l).batch_results;
  ASSERT_EQ(results.size(), size_t{2});
  for (const auto& r : results) {
    EXPECT_EQ(r.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
    EXPECT_EQ(r.text, "la la la");
  }
  EXPECT_EQ(session_of(l).truncated, 1);
}

}  // namespace
}  // namespace transcribe::canary::test
