// cohere_asr runs on the CPU: scripted models give exact transcripts, the output budget, the
// prompt, the context check; the cache and the graphs; the utterance-by-utterance batch.
#include <gtest/gtest.h>

#include <algorithm>

#include "cohere_test_util.h"
#include "log_capture.h"
#include "tensor/graph.h"
#include "tensor/tensor.h"

namespace transcribe::cohere::test {
namespace {

using transcribe::test::LogCapture;

std::string repeat(const std::string& word, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + word;
  return s;
}

TEST(CohereRun, ScriptedTranscripts) {
  const struct {
    const char* what;
    std::vector<std::string> script;
    bool eos;
    int32_t n_ctx, max_seq_len;
    transcribe_status status;
    std::string text;
    int segments;
  } cases[] = {
      {"hello world", {"\xE2\x96\x81hello", "\xE2\x96\x81world"}, true, 0, 64, TRANSCRIBE_OK, "hello world", 1},
      {"a word and a piece", {"\xE2\x96\x81world", "s"}, true, 0, 64, TRANSCRIBE_OK, "worlds", 1},
      {"end at once", {}, true, 0, 64, TRANSCRIBE_OK, "", 0},
      // n_ctx 100: a budget of 90 tokens, all of them "la".
      {"budget", {}, false, 100, 128, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, repeat("la", 90), 1},
      // 24 positions: 14 tokens fit after the prompt.
      {"context", {}, false, 0, 24, TRANSCRIBE_ERR_OUTPUT_TRUNCATED, repeat("la", 14), 1},
  };
  for (const auto& c : cases) {
    CohereSpec spec;
    spec.scripted = true;
    spec.script = c.script;
    spec.script_eos = c.eos;
    spec.max_seq_len = c.max_seq_len;
    Loaded l;
    load(write_fixture(spec, "scripted"), l, c.n_ctx);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    LogCapture logs;
    EXPECT_EQ(run_on(l, tone(1.0)), c.status) << c.what;
    EXPECT_EQ(transcribe_full_text(l.session), c.text) << c.what;
    EXPECT_EQ(transcribe_n_segments(l.session), c.segments) << c.what;
    if (c.status == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) {
      const int n = static_cast<int>(std::count(c.text.begin(), c.text.end(), ' ')) + 1;
      EXPECT_TRUE(logs.contains("cohere run: output truncated at " + std::to_string(n) +
                                " tokens \xE2\x80\x94 decode reached the context/budget before end-of-stream; "
                                "transcript may be incomplete."))
          << c.what;
    }
    EXPECT_GT(cs(l).decode_us, 0) << c.what;
    // A second run on the same session (its cache reused) gives the same.
    EXPECT_EQ(run_on(l, tone(1.0)), c.status) << c.what;
    EXPECT_EQ(transcribe_full_text(l.session), c.text) << c.what;
  }
}

TEST(CohereRun, Prompt) {
  Loaded l;
  load(write_fixture(hello_world(), "prompt"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const Tokenizer& tok = cm(l).tokenizer_;
  std::vector<int32_t> ids;
  ASSERT_TRUE(prompt_ids(tok, "de", ids, nullptr));
  ASSERT_EQ(ids.size(), size_t{10});
  EXPECT_EQ(ids[4], tok.token_to_id("<|de|>"));
  EXPECT_EQ(ids[5], tok.token_to_id("<|de|>"));
  EXPECT_EQ(ids[0], tok.token_to_id("\xE2\x96\x81"));
  EXPECT_EQ(ids[9], tok.token_to_id("<|nodiarize|>"));
  ASSERT_TRUE(prompt_ids(tok, nullptr, ids, nullptr));
  EXPECT_EQ(ids[4], tok.token_to_id("<|en|>"));
  // The family's own check of a code without its piece (the core admits codes of its list only).
  LogCapture logs;
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  p.language = "xx";
  const auto audio = tone(0.5);
  EXPECT_EQ(run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("cohere run: unknown prompt token '<|xx|>'"));
  EXPECT_EQ(run_on(l, audio, "de"), TRANSCRIBE_OK);
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), "hello world");
}

TEST(CohereRun, RefusesAContextShorterThanThePrompt) {
  Loaded l;
  load(write_fixture(hello_world(), "short-context"), l, 9);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  LogCapture logs;
  EXPECT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(logs.contains("cohere run: session n_ctx (9) cannot hold the 10-token prompt"));
  EXPECT_EQ(cs(l).kv.ctx, nullptr);
  EXPECT_EQ(cs(l).sched, nullptr);  // refused before any graph
}

TEST(CohereRun, CacheFollowsTheEncoderLength) {
  Loaded l;
  load(write_fixture(hello_world(), "cache"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  ASSERT_EQ(run_on(l, tone(1.0)), TRANSCRIBE_OK);
  const CohereKvCache& kv = cs(l).kv;
  EXPECT_EQ(kv.n_cross, 13);  // 101 mel frames
  EXPECT_EQ(kv.n_ctx, 64);
  EXPECT_EQ(kv.k_self->type, vt::Type::F16);
  EXPECT_TRUE(kv.cross_ready);
  ASSERT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_OK);
  EXPECT_EQ(kv.n_cross, 7);
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), "hello world");
}

TEST(CohereCache, SizesAndLayouts) {
  Loaded l;
  load(write_fixture(hello_world(), "kv"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  vt::Backend* cpu = cm(l).backends.primary;
  {
    LogCapture logs;
    CohereKvCache kv;
    ASSERT_TRUE(kv_cache_init(kv, cpu, 1024, 375, 1024, 2, 1));
    EXPECT_TRUE(logs.contains("cohere kv_cache: allocated 10.9 MB (f16) (self: 1024 session x 2 layers, cross: 375 "
                              "T_enc x 2 layers)"));
    EXPECT_EQ(vt::nbytes(kv.k_self) + vt::nbytes(kv.v_self) + vt::nbytes(kv.k_cross) + vt::nbytes(kv.v_cross),
              size_t{2} * 2 * 1024 * 1024 * 2 + size_t{2} * 2 * 1024 * 375 * 2);
    kv_cache_free(kv);
    EXPECT_EQ(kv.ctx, nullptr);
    EXPECT_EQ(kv.n_batch, 1);
  }
  CohereKvCache kv;
  ASSERT_TRUE(kv_cache_init_batched(kv, cpu, 32, 5, 16, 2, 3, 0));
  EXPECT_EQ(kv.n_batch, 3);
  EXPECT_EQ(vt::nelements(kv.k_self), int64_t{2} * 16 * 3 * 32);
  EXPECT_EQ(vt::nelements(kv.v_cross), int64_t{2} * 16 * 3 * 5);
  EXPECT_EQ(kv.k_self->type, vt::Type::F32);
  kv_cache_free(kv);
  LogCapture logs;
  EXPECT_FALSE(kv_cache_init(kv, cpu, 32, 5, 16, 2, 2));
  EXPECT_TRUE(logs.contains("cohere kv_cache: unsupported kv_type=2 (only F16/F32)"));
}

bool has_op(const vt::Graph* g, vt::Op op) {
  for (int i = 0; i < vt::graph_n_nodes(g); ++i)
    if (vt::graph_node(g, i)->op == op) return true;
  return false;
}

TEST(CohereGraphs, DecoderShapes) {
  for (const char* activation : {"relu", "swish", "silu"}) {
    CohereSpec spec = hello_world();
    spec.activation = activation;
    Loaded l;
    load(write_fixture(spec, "graphs"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << activation;
    const CohereModel& m = cm(l);
    CohereKvCache kv;
    ASSERT_TRUE(kv_cache_init(kv, m.backends.primary, 64, 4, 16, 2, 1));
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const DecoderGraph one = build_decoder_graph_kv(ctx, m.weights, m.hparams, kv, 1, 12, 4, true, false);
    ASSERT_NE(one.graph, nullptr);
    EXPECT_EQ(vt::get_tensor(ctx, "dec.causal_mask"), nullptr);
    const bool relu = std::string(activation) == "relu";
    EXPECT_EQ(has_op(one.graph, vt::Op::Relu), relu) << activation;
    EXPECT_EQ(has_op(one.graph, vt::Op::Silu), !relu) << activation;
    vt::free(ctx);
    ctx = vt::init({size_t{4} << 20, nullptr, true});
    const DecoderGraph prompt = build_decoder_graph_kv(ctx, m.weights, m.hparams, kv, 10, 0, 4, false, false);
    ASSERT_NE(prompt.graph, nullptr);
    vt::Tensor* mask = vt::get_tensor(ctx, "dec.causal_mask");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->ne[0], 10);
    EXPECT_EQ(mask->ne[1], 10);
    EXPECT_EQ(prompt.argmax, nullptr);
    EXPECT_EQ(prompt.logits->ne[1], 10);
    vt::free(ctx);
    ctx = vt::init({size_t{8} << 20, nullptr, true});
    EXPECT_NE(build_step_graph(ctx, m.weights, m.hparams, kv, 64, 4, true).graph, nullptr);
    LogCapture logs;
    EXPECT_EQ(build_step_graph(ctx, m.weights, m.hparams, kv, 65, 4, true).graph, nullptr);
    EXPECT_TRUE(logs.contains("cohere step: max_n_kv=65 exceeds kv_cache.n_ctx=64"));
    EXPECT_EQ(build_step_graph_batched(ctx, m.weights, m.hparams, kv, 64, 4, 1, false).graph, nullptr);
    EXPECT_TRUE(logs.contains("cohere step(batched): requires flash path"));
    vt::free(ctx);
    kv_cache_free(kv);
  }
}

int32_t abort_after_first(void* user) {
  return static_cast<transcribe_session*>(user)->batch_results.size() >= 1 ? 1 : 0;
}

TEST(CohereBatch, OneUtteranceAtATimeOnTheCpu) {
  CohereSpec spec;
  spec.scripted = true;
  spec.script_eos = false;
  spec.max_seq_len = 128;
  Loaded l;
  load(write_fixture(spec, "batch-cpu"), l, 20);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(1.0), b = tone(0.6, 500.0);
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size())};
  ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  const auto& r = cs(l).batch_results;
  ASSERT_EQ(r.size(), size_t{3});
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(r[i].status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << i;  // 10 tokens in a context of 20
    EXPECT_EQ(r[i].text, repeat("la", 10)) << i;
    ASSERT_EQ(r[i].segments.size(), size_t{1}) << i;
    EXPECT_GT(r[i].encode_us, 0) << i;
  }
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(r[1].text.empty());

  // The flag of an earlier truncated run does not mark a complete transcript as cut.
  {
    Loaded h;
    load(write_fixture(hello_world(), "batch-flag"), h);
    ASSERT_EQ(h.status, TRANSCRIBE_OK);
    cs(h).truncated = 1;
    const float* two[] = {a.data(), b.data()};
    const int32_t two_counts[] = {counts[0], counts[2]};
    ASSERT_EQ(run_batch(h.session, two, two_counts, 2, nullptr), TRANSCRIBE_OK);
    for (const auto& x : cs(h).batch_results) {
      EXPECT_EQ(x.status, TRANSCRIBE_OK);
      EXPECT_EQ(x.text, "hello world");
    }
    EXPECT_EQ(cs(h).truncated, 0);
  }

  cs(l).batch_results.clear();
  transcribe_set_abort_callback(l.session, &abort_after_first, l.session);
  EXPECT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(cs(l).batch_results.size(), size_t{1});
}

}  // namespace
}  // namespace transcribe::cohere::test
