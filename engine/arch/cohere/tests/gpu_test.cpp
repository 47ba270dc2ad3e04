// cohere_asr on a GPU back end (the tensor layer's test device registered as "Metal"): the weights
// keep their F16 pointwise kernels, the one-graph decoding gives the CPU's tokens, and several
// utterances are decoded together.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cohere_test_util.h"
#include "log_capture.h"
#include "tensor/graph.h"

namespace transcribe::cohere::test {
namespace {

using transcribe::test::LogCapture;

constexpr transcribe_backend_request kGpu = TRANSCRIBE_BACKEND_METAL;

TEST(CohereGpu, KeepsF16PointwiseWeights) {
  CohereSpec spec = hello_world();
  spec.conv_type = vt::Type::F16;
  Loaded l;
  load(write_fixture(spec, "gpu-weights"), l, 0, kGpu);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CohereModel& m = cm(l);
  EXPECT_NE(m.backend_name.find("Metal"), std::string::npos) << m.backend_name;
  EXPECT_EQ(m.promoted_ctx, nullptr);
  for (const auto& b : m.weights.enc) {
    EXPECT_EQ(b.w.pointwise1_w->type, vt::Type::F16);
    EXPECT_EQ(b.w.pointwise2_w->type, vt::Type::F16);
  }
  EXPECT_FALSE(cs(l).enc_flash);  // off by default on Metal
  EXPECT_TRUE(cs(l).dec_flash);
}

int count_op(const vt::Graph* g, vt::Op op) {
  int n = 0;
  for (int i = 0; i < vt::graph_n_nodes(g); ++i) n += vt::graph_node(g, i)->op == op;
  return n;
}

TEST(CohereGpu, DepthwiseKernelFollowsTheDeviceAndTheEnvironment) {
  Loaded l;
  load(write_fixture(CohereSpec{}, "gpu-depthwise"), l, 0, kGpu);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CohereModel& m = cm(l);
  const auto direct_kernels = [&] {
    vt::Context* ctx = vt::init({size_t{8} << 20, nullptr, true});
    const CohereEncoderGraph g = build_encoder_graph(ctx, m.weights, m.hparams, 100, 0, false, m.backend_name.c_str());
    const int n = g.graph != nullptr ? count_op(g.graph, vt::Op::Conv2dDwDirect) : -1;
    vt::free(ctx);
    return n;
  };
  EXPECT_EQ(direct_kernels(), 0);  // not by default on Metal
  setenv("TRANSCRIBE_CONV_DIRECT_DW", "1", 1);
  EXPECT_EQ(direct_kernels(), 4);  // two in the pre-encode, one per block
  const auto audio = tone(0.8);
  const transcribe_status forced = run_on(l, audio);
  const std::string text = transcribe_full_text(l.session);
  unsetenv("TRANSCRIBE_CONV_DIRECT_DW");
  EXPECT_EQ(run_on(l, audio), forced);
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), text);
}

// Text and status of one run on a back end.
std::pair<std::string, transcribe_status> transcribe_on(const std::string& path, transcribe_backend_request backend,
                                                        int32_t n_ctx, const std::vector<float>& audio) {
  Loaded l;
  load(path, l, n_ctx, backend);
  EXPECT_EQ(l.status, TRANSCRIBE_OK);
  const transcribe_status st = run_on(l, audio);
  return {transcribe_full_text(l.session), st};
}

TEST(CohereGpu, BothStrategiesGiveTheSameTokens) {
  CohereSpec budget;
  budget.scripted = true;
  budget.script_eos = false;
  budget.max_seq_len = 128;
  CohereSpec seeded;
  seeded.scale = 0.5f;
  const struct {
    const char* what;
    CohereSpec spec;
    int32_t n_ctx;
  } cases[] = {{"hello world", hello_world(), 0}, {"budget", budget, 100}, {"seeded", seeded, 40}};
  for (const auto& c : cases) {
    const std::string path = write_fixture(c.spec, "strategies");
    const auto audio = tone(1.2);
    const auto cpu = transcribe_on(path, TRANSCRIBE_BACKEND_CPU, c.n_ctx, audio);
    const auto gpu = transcribe_on(path, kGpu, c.n_ctx, audio);
    EXPECT_EQ(gpu.first, cpu.first) << c.what;
    EXPECT_EQ(gpu.second, cpu.second) << c.what;
    EXPECT_FALSE(gpu.first.empty()) << c.what;
  }
}

TEST(CohereGpu, StepGraphSpansTheModelContext) {
  CohereSpec spec = hello_world();
  spec.max_seq_len = 1024;
  Loaded l;
  load(write_fixture(spec, "step-1024"), l, 0, kGpu);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  LogCapture logs;
  EXPECT_EQ(run_on(l, tone(0.5)), TRANSCRIBE_OK);
  EXPECT_TRUE(logs.contains("cohere run: step graph n_kv=1024 budget=512"));
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), "hello world");
}

// The "mel=…ms (parallel)  enc=…ms (serial x3)  decode=…ms (batched)" totals of the report, in ms.
bool report_totals(const LogCapture& logs, double& mel, double& enc, double& dec) {
  for (const auto& line : logs.lines()) {
    const auto at = line.text.find("mel=");
    if (line.text.rfind("cohere run_batch: n=3 T_enc_max=", 0) != 0 || at == std::string::npos) continue;
    int n = 0;
    return std::sscanf(line.text.c_str() + at, "mel=%lfms (parallel)  enc=%lfms (serial x%d)  decode=%lfms", &mel,
                       &enc, &n, &dec) == 4;
  }
  return false;
}

TEST(CohereGpu, BatchedRun) {
  Loaded l;
  load(write_fixture(hello_world(), "batched"), l, 0, kGpu);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto a = tone(1.0), b = tone(0.7, 440.0);
  const float* samples[] = {a.data(), nullptr, b.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), 0, static_cast<int32_t>(b.size())};
  setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
  LogCapture logs;
  ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
  unsetenv("TRANSCRIBE_PERF_DEBUG");
  const auto& r = cs(l).batch_results;
  ASSERT_EQ(r.size(), size_t{3});
  EXPECT_EQ(r[1].status, TRANSCRIBE_ERR_INVALID_ARGUMENT);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(r[i].status, TRANSCRIBE_OK) << i;
    EXPECT_EQ(r[i].text, "hello world") << i;
    ASSERT_EQ(r[i].segments.size(), size_t{1}) << i;
    EXPECT_EQ(r[i].has_result, 1) << i;
  }
  EXPECT_EQ(cs(l).kv.n_batch, 3);
  EXPECT_EQ(cs(l).kv.n_cross, 13);
  double mel = 0, enc = 0, dec = 0;
  ASSERT_TRUE(report_totals(logs, mel, enc, dec));
  for (size_t i : {size_t{0}, size_t{2}}) {  // the two usable utterances share the totals
    EXPECT_NEAR(static_cast<double>(r[i].mel_us) * 2 / 1000.0, mel, 0.06) << i;
    EXPECT_NEAR(static_cast<double>(r[i].encode_us) * 2 / 1000.0, enc, 0.06) << i;
    EXPECT_NEAR(static_cast<double>(r[i].decode_us) * 2 / 1000.0, dec, 0.06) << i;
  }
  // A single run afterwards replaces the batched cache by its own.
  EXPECT_EQ(run_on(l, a), TRANSCRIBE_OK);
  EXPECT_EQ(cs(l).kv.n_batch, 1);
  EXPECT_EQ(std::string(transcribe_full_text(l.session)), "hello world");
}

TEST(CohereGpu, BatchedEdgeCases) {
  const auto a = tone(1.0), b = tone(0.5, 440.0), c = tone(0.8, 200.0);
  const float* samples[] = {a.data(), b.data(), c.data()};
  const int32_t counts[] = {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()),
                            static_cast<int32_t>(c.size())};
  {
    // Every utterance too long: a status for each, and no cache.
    CohereSpec spec = hello_world();
    spec.pos_emb_max_len = 2;
    Loaded l;
    load(write_fixture(spec, "batch-long"), l, 0, kGpu);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
    ASSERT_EQ(cs(l).batch_results.size(), size_t{3});
    for (const auto& r : cs(l).batch_results) EXPECT_EQ(r.status, TRANSCRIBE_ERR_AUDIO_TOO_LONG);
    EXPECT_EQ(cs(l).kv.ctx, nullptr);
  }
  {
    // Ending at once: one empty segment each.
    CohereSpec spec;
    spec.scripted = true;
    Loaded l;
    load(write_fixture(spec, "batch-eos"), l, 0, kGpu);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
    for (const auto& r : cs(l).batch_results) {
      EXPECT_EQ(r.status, TRANSCRIBE_OK);
      ASSERT_EQ(r.segments.size(), size_t{1});
      EXPECT_EQ(r.segments[0].text, "");
    }
  }
  {
    // The context ends the decoding: the transcripts stay, marked truncated.
    CohereSpec spec;
    spec.scripted = true;
    spec.script_eos = false;
    Loaded l;
    load(write_fixture(spec, "batch-cut"), l, 20, kGpu);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    ASSERT_EQ(run_batch(l.session, samples, counts, 3, nullptr), TRANSCRIBE_OK);
    for (const auto& r : cs(l).batch_results) {
      EXPECT_EQ(r.status, TRANSCRIBE_ERR_OUTPUT_TRUNCATED);
      EXPECT_EQ(r.text.rfind("la la la", 0), 0u) << r.text;
    }
    EXPECT_EQ(cs(l).truncated, 1);
  }
}

}  // namespace
}  // namespace transcribe::cohere::test
