// Numerical truth of the moonshine graphs against the PyTorch reference
// (engine/core/tests/reference/moonshine.py) on the same seeded weights: the encoder output, the
// decoder's log-probabilities over a forced prefix through the cache, and the greedy tokens of
// the run and of the step graph; and the builders' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphs.h"
#include "log_capture.h"
#include "moonshine_model.h"
#include "moonshine_test_util.h"
#include "reference_io.h"
#include "tensor/fp16.h"

namespace transcribe::moonshine::test {
namespace {

using fixtures::MoonshineSpec;
using transcribe::test::RefArrays;

float max_abs_diff(const float* a, const float* b, size_t n) {
  float m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Allocates and computes `graph` on the session's scheduler.
void compute(MoonshineSession& s, vt::Graph* graph) {
  ASSERT_NE(graph, nullptr);
  vt::sched_reset(s.sched);
  ASSERT_TRUE(vt::sched_alloc_graph(s.sched, graph));
}

// Log-probabilities of the decoder for `tokens`, one cached step at a time.
std::vector<float> cached_log_probs(MoonshineSession& s, const std::vector<int32_t>& tokens) {
  const MoonshineModel& m = s.mmodel();
  std::vector<float> out;
  for (int32_t p = 0; p < static_cast<int32_t>(tokens.size()); ++p) {
    vt::Context* ctx = vt::init({size_t{4} << 20, nullptr, true});
    const DecoderKvGraph g = build_decoder_kv_graph(ctx, m.tensors, m.hparams, s.kv, 1, p, s.T_enc, false, s.dec_flash);
    compute(s, g.graph);
    vt::backend_tensor_set(g.token_ids, &tokens[static_cast<size_t>(p)], 0, 4);
    vt::backend_tensor_set(g.pos_ids, &p, 0, 4);
    EXPECT_EQ(vt::sched_graph_compute(s.sched, g.graph), vt::Status::Success);
    std::vector<float> row(static_cast<size_t>(g.out->ne[0]));
    vt::backend_tensor_get(g.out, row.data(), 0, row.size() * 4);
    out.insert(out.end(), row.begin(), row.end());
    vt::free(ctx);
  }
  return out;
}

// The tokens of `steps` single-step graph computes from the start token.
std::vector<int32_t> step_graph_tokens(MoonshineSession& s, int steps) {
  const MoonshineModel& m = s.mmodel();
  vt::Context* ctx = vt::init({size_t{8} << 20, nullptr, true});
  const StepGraph g = build_step_graph(ctx, m.tensors, m.hparams, s.kv, s.kv.n_ctx, s.T_enc, s.dec_flash);
  compute(s, g.graph);
  std::vector<uint16_t> mask(static_cast<size_t>(s.kv.n_ctx), vt::fp32_to_fp16(-INFINITY));
  std::vector<int32_t> out;
  int32_t token = m.hparams.decoder_start_token_id;
  for (int32_t p = 0; p < steps; ++p) {
    const int64_t row = p;
    mask[static_cast<size_t>(p)] = 0;
    vt::backend_tensor_set(g.token_id, &token, 0, 4);
    vt::backend_tensor_set(g.pos_id, &p, 0, 4);
    vt::backend_tensor_set(g.kv_idx, &row, 0, 8);
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * 2);
    EXPECT_EQ(vt::sched_graph_compute(s.sched, g.graph), vt::Status::Success);
    vt::backend_tensor_get(g.argmax, &token, 0, 4);
    out.push_back(token);
  }
  vt::free(ctx);
  return out;
}

TEST(MoonshineReference, GraphsMatchPyTorch) {
  const struct {
    const char* name;
    void (*edit)(MoonshineSpec&);
    bool flash;
    float enc_tol, dec_tol;
  } cases[] = {
      {"plain", [](MoonshineSpec&) {}, true, 2e-4f, 2e-4f},
      {"no flash", [](MoonshineSpec&) {}, false, 2e-4f, 2e-4f},
      {"padded heads", [](MoonshineSpec& s) { s.pad_head_dim = 24; }, true, 2e-4f, 2e-4f},
      {"full rotation, one head", [](MoonshineSpec& s) { s.partial_rotary = 1.0f, s.n_heads = 1; }, false, 2e-4f, 2e-4f},
      {"half weights", [](MoonshineSpec& s) { s.weight_type = s.conv_type = vt::Type::F16; }, true, 2e-2f, 5e-2f},
  };
  const auto audio = tone(0.5, 330.0, 3);
  const int32_t bos = fixtures::moonshine_token_ids().bos;
  const std::vector<int32_t> forced = {bos, 5, 77, 200, 31};
  for (const auto& c : cases) {
    MoonshineSpec spec;
    spec.max_positions = 8;
    c.edit(spec);
    const std::string path = write_fixture(spec, std::string("ref_") + std::to_string(&c - cases));
    Loaded l;
    transcribe::test::load_file(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.name;
    auto& s = *static_cast<MoonshineSession*>(l.session);
    s.enc_flash = s.dec_flash = c.flash;
    const auto st = transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
    ASSERT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << c.name;
    std::vector<float> tokens(forced.begin(), forced.end());
    const RefArrays want = transcribe::test::run_reference(
        "moonshine.py", "run " + path,
        {{"audio", {{static_cast<int64_t>(audio.size())}, audio}},
         {"tokens", {{static_cast<int64_t>(tokens.size())}, tokens}},
         {"greedy", {{1}, {8.0f}}}});
    ASSERT_TRUE(want.count("enc.final") && want.count("dec.logits") && want.count("greedy")) << c.name;
    const auto& enc = want.at("enc.final");
    ASSERT_EQ(enc.values.size(), s.enc_out.size()) << c.name;
    EXPECT_LE(max_abs_diff(enc.values.data(), s.enc_out.data(), enc.values.size()), c.enc_tol) << c.name;
    const auto got = cached_log_probs(s, forced);
    const auto& logits = want.at("dec.logits").values;
    ASSERT_EQ(got.size(), logits.size()) << c.name;
    EXPECT_LE(max_abs_diff(got.data(), logits.data(), got.size()), c.dec_tol) << c.name;
    // The greedy tokens: the run's text (decoder with cache) and the single step graph.
    std::vector<int32_t> greedy(want.at("greedy").values.begin(), want.at("greedy").values.end());
    if (c.dec_tol > 1e-3f) continue;  // half precision may break near ties
    EXPECT_EQ(step_graph_tokens(s, 8), greedy) << c.name;
    const int32_t eos = s.mmodel().hparams.eos_token_id;
    const auto end = std::find(greedy.begin(), greedy.end(), eos);
    std::string text = s.mmodel().tokenizer_.detokenize(greedy.data(), static_cast<int32_t>(end - greedy.begin()));
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    EXPECT_EQ(std::string(transcribe_full_text(l.session)), text) << c.name;
    EXPECT_EQ(st, end == greedy.end() ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK) << c.name;
  }
}

TEST(MoonshineGraphs, BuilderChecks) {
  Loaded l;
  load(MoonshineSpec{}, "builders", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const MoonshineModel*>(l.model);
  const struct {
    int n;
    int32_t T_enc;
  } frames[] = {{16000, 40}, {8000, 19}, {126, 0}, {127, 0}, {127 + 64 * 11, 0}, {127 + 64 * 12, 1}};
  for (const auto& f : frames) EXPECT_EQ(encoder_frames(m.hparams, f.n), f.T_enc) << f.n;
  transcribe::test::LogCapture logs;
  vt::Context* ctx = vt::init({size_t{8} << 20, nullptr, true});
  EXPECT_EQ(build_encoder_graph(ctx, m.tensors, m.hparams, 126, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine encoder: input too short (n_samples=126 produces T_enc<=0)"));
  EXPECT_NE(build_encoder_graph(ctx, m.tensors, m.hparams, 16000, true).graph, nullptr);
  MoonshineKvCache kv;
  ASSERT_TRUE(kv_cache_init(kv, m.backends.primary, 448, 4, m.hparams.dec_d_model, m.hparams.dec_n_layers, 0));
  EXPECT_NE(build_decoder_kv_graph(ctx, m.tensors, m.hparams, kv, 1, 447, 4, true, true).graph, nullptr);
  EXPECT_EQ(build_decoder_kv_graph(ctx, m.tensors, m.hparams, kv, 1, 448, 4, true, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine decoder_kv: n_kv=449 exceeds n_ctx=448"));
  EXPECT_EQ(build_step_graph(ctx, m.tensors, m.hparams, kv, 512, 4, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine step: max_n_kv=512 exceeds kv_cache.n_ctx=448"));
  EXPECT_EQ(build_step_graph_batched(ctx, m.tensors, m.hparams, kv, 64, 4, 2, false).graph, nullptr);
  EXPECT_TRUE(logs.contains("moonshine step(batched): requires flash path"));
  EXPECT_FALSE(kv_cache_init(kv, m.backends.primary, 8, 4, 32, 2, 8));
  EXPECT_TRUE(logs.contains("moonshine kv_cache: unsupported kv_type=8 (only F16/F32)"));
  kv_cache_free(kv);
  EXPECT_EQ(kv.n_batch, 1);
  vt::free(ctx);
}

}  // namespace
}  // namespace transcribe::moonshine::test
