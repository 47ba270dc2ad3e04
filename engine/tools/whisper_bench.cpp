// whisper-bench: a synthetic whisper model of the base dimensions (6 + 6 blocks, width 512, 8
// heads, 80 mels, F16 weights) encodes one 30 s window and decodes 100 tokens on 4 threads (or
// on the count given as the only argument); prints the log-mel front end's time for a 30 s window,
// the encoder time, the time per decoded token, the encoder's matrix products costed at the
// OpenBLAS rate measured in the same run, and the encoder's time over that bound.
#include <cblas.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_model.h"
#include "fixtures.h"
#include "graphs.h"
#include "session.h"
#include "transcribe.h"
#include "whisper_fixtures.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using Clock = std::chrono::steady_clock;
using namespace transcribe::whisper;

constexpr int kLayers = 6, kD = 512, kHeads = 8, kFF = 2048, kMels = 80, kFrames = 3000, kT = kFrames / 2;
constexpr int kTokens = 100;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Flops of the encoder's products for one window: both convolutions as products, then per block
// the four projections, the scores and the weighted values, and the feed-forward pair.
double encoder_flops() {
  double f = 3.0 * kMels * kD * kFrames + 3.0 * kD * kD * kT;
  const double block = 4.0 * kD * kD * kT + 2.0 * double(kT) * kT * kD + 2.0 * kD * double(kFF) * kT;
  return 2.0 * (f + kLayers * block);
}

double blas_rate(int threads) {
  openblas_set_num_threads(threads);
  struct Shape {
    int M, K;
  } shapes[] = {{kFF, kD}, {kD, kFF}, {kD, kD}};
  double flops = 0, secs = 0;
  for (const Shape& s : shapes) {
    std::vector<float> a(size_t(s.M) * s.K, 0.01f), b(size_t(s.K) * kT, 0.02f), c(size_t(s.M) * kT);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.M, kT, s.K, 1, a.data(), s.K, b.data(), kT, 0, c.data(), kT);
    const auto t0 = Clock::now();
    for (int r = 0; r < 3; ++r)
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.M, kT, s.K, 1, a.data(), s.K, b.data(), kT, 0, c.data(), kT);
    secs += ms_since(t0) / 1000.0;
    flops += 3 * 2.0 * s.M * double(kT) * s.K;
  }
  openblas_set_num_threads(1);
  return flops / secs;
}

// One decoder step at position n_past over the caches; false on failure.
bool step(WhisperSession& s, const WhisperModel& m, int32_t token, int n_past, int n_enc) {
  if (!ensure_compute_ctx(s, size_t{4} << 20)) return false;
  DecoderGraph g = build_decoder_kv_graph(s.compute_ctx, m.tensors, m.hparams, s.kv, 1, n_past, n_enc, 1, true,
                                          s.decoder_flash);
  if (g.graph == nullptr || place_graph(s, g.graph, nullptr) == nullptr) return false;
  vt::backend_tensor_set(g.token_ids, &token, 0, 4);
  vt::backend_tensor_set(vt::graph_get_tensor(g.graph, "dec.pos_ids"), &n_past, 0, 4);
  if (g.cross_mask) {
    std::vector<float> mask(static_cast<size_t>(g.cross_mask->ne[0]), -1e9f);
    std::fill(mask.begin(), mask.begin() + n_enc, 0.0f);
    vt::backend_tensor_set(g.cross_mask, mask.data(), 0, mask.size() * 4);
  }
  return vt::sched_graph_compute(s.sched, g.graph) == vt::Status::Success;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  if (argc > 2 || threads < 1) {
    std::fprintf(stderr, "usage: whisper-bench [threads]\n");
    return 2;
  }
  transcribe::fixtures::WhisperSpec spec;
  spec.name = "whisper-bench-base";
  spec.enc_layers = spec.dec_layers = kLayers;
  spec.d_model = kD;
  spec.n_heads = kHeads;
  spec.ffn_dim = kFF;
  spec.num_mels = kMels;
  spec.weight_type = spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  const std::string path = (std::filesystem::temp_directory_path() / ("whisper-bench-" + std::to_string(getpid()) + ".gguf")).string();
  std::printf("writing the synthetic model...\n");
  if (!transcribe::fixtures::write_whisper(spec, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  if (!transcribe::fixtures::load_bench_model(path, threads, model, session)) return 1;
  auto& m = *static_cast<WhisperModel*>(model);
  auto& s = *static_cast<WhisperSession*>(session);
  const std::vector<float> features = transcribe::fixtures::seeded_values(size_t(kMels) * kFrames, 3, 1.0f);
  int n_enc = 0;
  double encode_ms = 1e30;
  for (int r = 0; r < 3; ++r) {  // the first pass also sizes the buffers
    const auto t0 = Clock::now();
    if (run_encoder(s, m, features.data(), kMels, kFrames, false, n_enc) != TRANSCRIBE_OK) return 1;
    if (r > 0) encode_ms = std::min(encode_ms, ms_since(t0));
  }
  if (!m.frontend) return 1;
  const std::vector<float> audio = transcribe::fixtures::seeded_values(size_t(m.hparams.sample_rate) * 30, 5, 0.1f);
  std::vector<float> mel;
  int mel_rows = 0, mel_frames = 0;
  double mel_ms = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = Clock::now();
    if (m.frontend->compute(audio.data(), audio.size(), mel, mel_rows, mel_frames, threads) != TRANSCRIBE_OK) return 1;
    mel_ms = std::min(mel_ms, ms_since(t0));
  }
  if (!kv_cache_init(s.kv, m.backends.primary, m.hparams.max_target_positions, n_enc, kD, kLayers, 1)) return 1;
  if (!ensure_compute_ctx(s, size_t{8} << 20)) return 1;
  DecoderGraph cg = build_cross_kv_graph(s.compute_ctx, m.tensors, m.hparams, s.kv, s.enc_out.tensor, n_enc);
  if (place_graph(s, cg.graph, nullptr) == nullptr || vt::sched_graph_compute(s.sched, cg.graph) != vt::Status::Success)
    return 1;
  const auto t0 = Clock::now();
  for (int i = 0; i < kTokens; ++i)
    if (!step(s, m, 300 + i, i, n_enc)) return 1;
  const double token_ms = ms_since(t0) / kTokens;
  const double bound_ms = encoder_flops() / blas_rate(threads) * 1000.0;
  std::printf("whisper_base_mel_ms_t%d %.1f\n", threads, mel_ms);
  std::printf("whisper_base_encode_ms_t%d %.1f\n", threads, encode_ms);
  std::printf("whisper_base_decode_token_ms_t%d %.2f\n", threads, token_ms);
  std::printf("whisper_base_encode_gemm_bound_ms_t%d %.1f\n", threads, bound_ms);
  std::printf("whisper_base_encode_bound_ratio_t%d %.2f\n", threads, encode_ms / bound_ms);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
