// Numerical truth of the whisper graphs against the PyTorch reference
// (engine/core/tests/reference/whisper.py) on the same seeded weights: the encoder output, the
// decoder's log-probabilities over a forced prefix, and the cached paths (cross-cache fill,
// prompt over the self cache, one-token steps) giving the same rows; the builders' checks; and the
// whole run's greedy tokens against the reference's greedy decoding of the same window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>

#include "fixtures.h"
#include "graphs.h"
#include "rules.h"
#include "log_capture.h"
#include "tensor/fp16.h"
#include "whisper_model.h"
#include "whisper_test_util.h"

namespace transcribe::whisper::test {
namespace {

struct Array {
  std::vector<int64_t> shape;
  std::vector<float> values;
};
using Arrays = std::map<std::string, Array>;

void put(std::ofstream& f, const auto& v, size_t n) { f.write(reinterpret_cast<const char*>(v), static_cast<std::streamsize>(n)); }
void get(std::ifstream& f, auto* v, size_t n) { f.read(reinterpret_cast<char*>(v), static_cast<std::streamsize>(n)); }

// whisper.py COMMAND MODEL IN OUT, through the array files of blocks.py.
Arrays reference(const std::string& model, const Arrays& in, const std::string& command = "run") {
  const std::string dir = testing::TempDir(), src = dir + "/whisper_ref.in", dst = dir + "/whisper_ref.out";
  {
    std::ofstream f(src, std::ios::binary);
    const uint32_t n = static_cast<uint32_t>(in.size());
    put(f, &n, 4);
    for (const auto& [name, a] : in) {
      const uint32_t len = static_cast<uint32_t>(name.size()), rank = static_cast<uint32_t>(a.shape.size());
      put(f, &len, 4);
      put(f, name.data(), len);
      put(f, &rank, 4);
      put(f, a.shape.data(), rank * 8);
      put(f, a.values.data(), a.values.size() * 4);
    }
  }
  const char* root = std::getenv("VIRETH_SOURCE_DIR");
  EXPECT_NE(root, nullptr);
  if (root == nullptr) return {};
  const std::string cmd = "/usr/bin/python3 " + std::string(root) + "/engine/core/tests/reference/whisper.py " +
                          command + " " + model + " " + src + " " + dst;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Arrays out;
  std::ifstream f(dst, std::ios::binary);
  uint32_t n = 0;
  get(f, &n, 4);
  for (uint32_t i = 0; i < n && f; ++i) {
    uint32_t len = 0, rank = 0;
    get(f, &len, 4);
    std::string name(len, '\0');
    get(f, name.data(), len);
    get(f, &rank, 4);
    Array a;
    a.shape.resize(rank);
    get(f, a.shape.data(), rank * 8);
    size_t count = 1;
    for (int64_t s : a.shape) count *= static_cast<size_t>(s);
    a.values.resize(count);
    get(f, a.values.data(), count * 4);
    out[name] = std::move(a);
  }
  return out;
}

float max_abs_diff(const float* a, const float* b, size_t n) {
  float m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

std::vector<float> log_softmax(const float* x, size_t n) {
  double mx = -1e300, sum = 0;
  for (size_t i = 0; i < n; ++i) mx = std::max(mx, double{x[i]});
  for (size_t i = 0; i < n; ++i) sum += std::exp(double{x[i]} - mx);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(double{x[i]} - mx - std::log(sum));
  return out;
}

// Computes graphs on the model's back ends with one scheduler and a fresh context per graph.
class Runner {
 public:
  explicit Runner(const WhisperModel& m) : m_(m) {
    auto& list = const_cast<WhisperModel&>(m).backends.backends;
    sched_ = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  }
  ~Runner() {
    if (sched_) vt::sched_free(sched_);
    if (ctx_) vt::free(ctx_);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  vt::Context* fresh() {
    if (ctx_) vt::free(ctx_);
    ctx_ = vt::init({size_t{64} << 20, nullptr, true});
    return ctx_;
  }
  bool alloc(vt::Graph* g) {
    vt::sched_reset(sched_);
    return g != nullptr && vt::sched_alloc_graph(sched_, g);
  }
  bool compute(vt::Graph* g) { return vt::sched_graph_compute(sched_, g) == vt::Status::Success; }

 private:
  const WhisperModel& m_;
  vt::Sched* sched_ = nullptr;
  vt::Context* ctx_ = nullptr;
};

template <typename T>
void set(vt::Tensor* t, const std::vector<T>& v) {
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(vt::nbytes(t), v.size() * sizeof(T));
  vt::backend_tensor_set(t, v.data(), 0, vt::nbytes(t));
}
std::vector<float> read(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * 4);
  return v;
}

TEST(WhisperGraphs, MatchTheReferenceOnEveryPath) {
  fixtures::WhisperSpec spec;
  const std::string path = write_fixture(spec, "graphs");
  Loaded l;
  l.status = transcribe_model_load_file(path.c_str(), nullptr, &l.model);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const WhisperModel*>(l.model);
  const WhisperHParams& hp = m.hparams;
  const int M = hp.num_mel_bins, T = 400, T_enc = T / 2, D = hp.dec_d_model, V = hp.vocab_size;
  const std::vector<float> mel = fixtures::seeded_values(static_cast<size_t>(M) * T, 11, 1.0f);  // channel-major
  std::vector<float> frames(mel.size());
  for (int c = 0; c < M; ++c)
    for (int t = 0; t < T; ++t) frames[static_cast<size_t>(t) * M + c] = mel[static_cast<size_t>(c) * T + t];
  const auto ids = fixtures::whisper_vocab(true, spec.languages).ids;
  const std::vector<int32_t> tokens = {ids.sot, ids.first_language, ids.transcribe, ids.no_timestamps,
                                       m.tokenizer_.token_to_id("hello"), ids.timestamp_begin + 3};
  const int n = static_cast<int>(tokens.size());
  const Arrays want = reference(path, {{"mel", {{M, T}, mel}}, {"tokens", {{n}, {tokens.begin(), tokens.end()}}}});
  ASSERT_TRUE(want.count("enc.final") && want.count("dec.logits"));

  for (const bool flash : {false, true}) {
    SCOPED_TRACE(flash ? "flash" : "plain");
    Runner r(m);
    const EncoderGraph eg = build_encoder_graph(r.fresh(), m.tensors, hp, T, flash);
    ASSERT_NE(eg.conv2_out, nullptr);
    vt::set_output(eg.conv2_out);  // kept after the computation
    ASSERT_TRUE(r.alloc(eg.graph));
    set(eg.input, frames);
    ASSERT_TRUE(r.compute(eg.graph));
    const std::vector<float> enc = read(eg.output);
    EXPECT_LE(max_abs_diff(read(eg.conv2_out).data(), want.at("enc.conv2.out").values.data(), enc.size()), 1e-4f);
    EXPECT_LE(max_abs_diff(enc.data(), want.at("enc.final").values.data(), enc.size()), 1e-3f);

    // The whole sequence without a cache.
    const DecoderGraph dg = build_decoder_graph(r.fresh(), m.tensors, hp, n, T_enc, flash);
    ASSERT_TRUE(r.alloc(dg.graph));
    set(dg.token_ids, tokens);
    set(dg.encoder_out, enc);
    std::vector<float> causal(static_cast<size_t>(n) * n);
    for (int q = 0; q < n; ++q)
      for (int k = 0; k < n; ++k) causal[static_cast<size_t>(q) * n + k] = k <= q ? 0.0f : kNegInf;
    set(dg.causal_mask, causal);
    ASSERT_TRUE(r.compute(dg.graph));
    const std::vector<float> full = read(dg.output);
    const std::vector<float>& ref = want.at("dec.logits").values;
    EXPECT_LE(max_abs_diff(full.data(), ref.data(), full.size()), 2e-3f);

    // The cached paths: cross keys from a persistent encoder output, a four-token prompt, then
    // one-token steps through the step graph at positions 4 and 5.
    vt::Context* enc_ctx = vt::init({vt::tensor_overhead() + 256, nullptr, true});
    vt::Tensor* enc_t = vt::new_tensor_2d(enc_ctx, vt::Type::F32, D, T_enc);
    vt::Buffer* enc_buf = vt::backend_alloc_ctx_tensors(enc_ctx, m.backends.primary);
    set(enc_t, enc);
    WhisperKvCache kv;
    ASSERT_TRUE(kv_cache_init(kv, m.backends.primary, 16, T_enc, D, hp.dec_n_layers, flash ? 1 : 0));
    EXPECT_EQ(kv.n_cross_alloc, 256);
    const DecoderGraph cg = build_cross_kv_graph(r.fresh(), m.tensors, hp, kv, enc_t, T_enc);
    ASSERT_TRUE(r.alloc(cg.graph));
    ASSERT_TRUE(r.compute(cg.graph));
    std::vector<float> cross(256 * 1, 0.0f);
    for (int t = T_enc; t < 256; ++t) cross[static_cast<size_t>(t)] = kNegInf;

    const int n_prompt = 4;
    const DecoderGraph pg = build_decoder_kv_graph(r.fresh(), m.tensors, hp, kv, n_prompt, 0, T_enc, 1, false, flash);
    ASSERT_TRUE(r.alloc(pg.graph));
    set(pg.token_ids, std::vector<int32_t>(tokens.begin(), tokens.begin() + n_prompt));
    set(vt::graph_get_tensor(pg.graph, "dec.pos_ids"), std::vector<int32_t>{0, 1, 2, 3});
    std::vector<float> pmask(static_cast<size_t>(n_prompt) * n_prompt), pcross;
    for (int q = 0; q < n_prompt; ++q)
      for (int k = 0; k < n_prompt; ++k) pmask[static_cast<size_t>(q) * n_prompt + k] = k <= q ? 0.0f : kNegInf;
    for (int q = 0; q < n_prompt; ++q) pcross.insert(pcross.end(), cross.begin(), cross.end());
    set(pg.causal_mask, pmask);
    set(pg.cross_mask, pcross);
    ASSERT_TRUE(r.compute(pg.graph));
    EXPECT_LE(max_abs_diff(read(pg.output).data(), ref.data(), static_cast<size_t>(n_prompt) * V), 2e-3f);

    const int n_kv = n;
    const StepGraph sg = build_step_graph(r.fresh(), m.tensors, hp, kv, n_kv, T_enc, flash);
    for (int pos = n_prompt; pos < n; ++pos) {
      ASSERT_TRUE(r.alloc(sg.graph));
      set(sg.token_ids, std::vector<int32_t>{tokens[static_cast<size_t>(pos)]});
      set(sg.pos_ids, std::vector<int32_t>{pos});
      set(sg.kv_idx, std::vector<int64_t>{pos});
      std::vector<uint16_t> smask(static_cast<size_t>(n_kv));
      for (int k = 0; k < n_kv; ++k) smask[static_cast<size_t>(k)] = vt::fp32_to_fp16(k <= pos ? 0.0f : kNegInf);
      set(sg.self_mask, smask);
      set(sg.cross_mask, cross);
      ASSERT_TRUE(r.compute(sg.graph));
      const std::vector<float> raw = read(sg.logits);
      const std::vector<float> lp = log_softmax(raw.data(), raw.size());
      EXPECT_LE(max_abs_diff(lp.data(), ref.data() + static_cast<size_t>(pos) * V, lp.size()), 2e-3f) << pos;
    }
    kv_cache_free(kv);
    EXPECT_EQ(kv.n_seq, 1);
    vt::backend_buffer_free(enc_buf);
    vt::free(enc_ctx);
  }
}

TEST(WhisperGraphs, BuilderChecks) {
  fixtures::WhisperSpec spec;
  Loaded l;
  load(spec, "checks", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const WhisperModel*>(l.model);
  vt::Context* ctx = vt::init({size_t{64} << 20, nullptr, true});
  WhisperKvCache kv;
  kv.n_ctx = 8;
  transcribe::test::LogCapture logs;
  EXPECT_NE(build_encoder_graph(ctx, m.tensors, m.hparams, 3000, false).graph, nullptr);
  struct Case {
    std::function<bool()> built;
    std::string message;
  } cases[] = {
      {[&] { return build_encoder_graph(ctx, m.tensors, m.hparams, 3002, false).graph != nullptr; },
       "whisper encoder: T_enc=1501 exceeds max_source_positions=1500"},
      {[&] { return build_encoder_graph(ctx, m.tensors, m.hparams, 2999, false).graph != nullptr; },
       "whisper encoder: n_mel_frames=2999 must be even (stride-2 conv2 would produce fractional T_enc)"},
      {[&] { return build_decoder_graph(ctx, m.tensors, m.hparams, 449, 1500, false).graph != nullptr; },
       "whisper decoder: seq_len=449 exceeds max_target_positions=448"},
      {[&] { return build_decoder_kv_graph(ctx, m.tensors, m.hparams, kv, 4, 5, 1500, 1, false, false).graph != nullptr; },
       "whisper decoder_kv: n_kv=9 exceeds n_ctx=8"},
      {[&] { return build_step_graph(ctx, m.tensors, m.hparams, kv, 9, 1500, true).graph != nullptr; },
       "whisper step: max_n_kv=9 exceeds kv_cache.n_ctx=8"},
      {[&] { return build_step_graph(ctx, m.tensors, m.hparams, kv, 0, 1500, true).graph != nullptr; },
       "whisper step: invalid arg (max_n_kv=0, T_enc=1500)"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.built()) << c.message;
    EXPECT_TRUE(logs.contains(c.message)) << c.message;
  }
  vt::free(ctx);
}

// The run (greedy, temperature 0, no fallback) keeps the tokens the reference picks on the same
// features: their text, their mean log-probability and their compression ratio; and it detects
// the language the reference detects.
TEST(WhisperGraphs, GreedyRunMatchesTheReference) {
  const fixtures::WhisperSpec spec;
  const std::string path = write_fixture(spec, "greedy");
  Loaded l;
  load(spec, "greedy", l, 2);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const WhisperModel*>(l.model);
  const WhisperHParams& hp = m.hparams;
  std::vector<float> audio(static_cast<size_t>(hp.n_samples > 0 ? hp.n_samples : 480000), 0.0f);
  for (size_t i = 0; i < 16000 * 2; ++i)
    audio[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * (300.0 + 0.01 * double(i)) * double(i) / 16000.0));
  std::vector<float> mel;
  int mels = 0, frames = 0;
  ASSERT_EQ(m.frontend->compute(audio.data(), audio.size(), mel, mels, frames, 1), TRANSCRIBE_OK);
  const auto ids = fixtures::whisper_vocab(true, spec.languages).ids;
  std::vector<float> languages;
  for (size_t i = 0; i < spec.languages.size(); ++i) languages.push_back(static_cast<float>(ids.first_language + i));
  for (const char* language : {"de", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(language ? language : "detected");
    transcribe_whisper_run_ext e;
    transcribe_whisper_run_ext_init(&e);
    e.temperature_increment = 0.0f;
    transcribe_run_params p;
    transcribe_run_params_init(&p);
    p.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
    p.language = language;
    p.ext = reinterpret_cast<const transcribe_ext_header*>(&e);
    ASSERT_EQ(transcribe_run(l.session, audio.data(), 16000 * 2, &p), TRANSCRIBE_OK);
    const auto& s = *static_cast<const WhisperSession*>(l.session);
    Arrays in = {{"mel", {{mels, frames}, mel}},
                 {"ids", {{4}, {float(ids.sot), float(ids.transcribe), float(ids.no_timestamps), float(ids.eot)}}},
                 {"languages", {{static_cast<int64_t>(languages.size())}, languages}}};
    if (language) in["language"] = {{1}, {float(ids.first_language + 1)}};
    const Arrays want = reference(path, in, "greedy");
    ASSERT_TRUE(want.count("tokens") && want.count("mean") && want.count("ratio") && want.count("language"));
    const std::vector<float>& picked = want.at("tokens").values;
    ASSERT_FALSE(picked.empty());
    const std::vector<int32_t> tokens(picked.begin(), picked.end());
    EXPECT_EQ(s.text, decode_text_tokens(tokens, 0, tokens.size(), m.tokenizer_, hp.no_timestamps_token_id + 1, hp.vocab_size));
    ASSERT_EQ(s.chunk_traces.size(), 1u);
    EXPECT_NEAR(s.chunk_traces[0].avg_logprob, want.at("mean").values[0], 1e-3);
    EXPECT_NEAR(s.chunk_traces[0].compression_ratio, want.at("ratio").values[0], 1e-5);
    const int language_index = static_cast<int>(want.at("language").values[0]) - ids.first_language;
    ASSERT_GE(language_index, 0);
    EXPECT_EQ(language ? std::string("de") : s.detected_language, spec.languages.at(static_cast<size_t>(language_index)));
  }
}

}  // namespace
}  // namespace transcribe::whisper::test
