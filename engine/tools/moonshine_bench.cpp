// moonshine-bench: a synthetic model of the moonshine-base dimensions (width 416, 8 + 8 blocks,
// 8 heads, vocabulary 32768, F16 weights) transcribes 10 s of audio on 2 threads with a scripted
// decoder that emits 40 tokens; prints the real-time factor and the same run's matrix products
// costed at the OpenBLAS rates measured in this process (products for the encoder, matrix-vector
// products for the token steps). Then the same figures for a synthetic SenseVoice-small model
// (sensevoice_bench.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "fixtures.h"
#include "moonshine_fixtures.h"
#include "sensevoice_bench.h"
#include "transcribe.h"

namespace {

constexpr int kD = 416, kLayers = 8, kHeads = 8, kFF = 1664, kVocab = 32768, kThreads = 2, kTokens = 40;
constexpr double kSeconds = 10.0;
constexpr int kKernels[] = {127, 7, 3}, kStrides[] = {64, 3, 2};

struct Flops {
  double encoder = 0;  // products over frames
  double steps = 0;    // one token at a time
};

// Encoder frames of n samples after the three stem convolutions.
int stem_frames(int n, int stages) {
  for (int i = 0; i < stages; ++i) n = (n - kKernels[i]) / kStrides[i] + 1;
  return n;
}

Flops run_flops(int n_samples) {
  const double T1 = stem_frames(n_samples, 1), T2 = stem_frames(n_samples, 2), T = stem_frames(n_samples, 3);
  Flops f;
  f.encoder = kKernels[0] * double(kD) * T1 + kKernels[1] * double(kD) * 2 * kD * T2 + kKernels[2] * 2.0 * kD * kD * T;
  f.encoder += kLayers * (4.0 * kD * kD * T + 2.0 * T * T * kD + 2.0 * kD * kFF * T);
  f.encoder += kLayers * 2.0 * kD * kD * T;  // cross keys and values
  const double per_token = kLayers * (4.0 * kD * kD + 2.0 * kD * kD + 3.0 * kD * kFF + 2.0 * T * kD) + double(kD) * kVocab;
  f.steps = (kTokens + 1) * per_token;
  f.encoder *= 2;
  f.steps *= 2;
  return f;
}

double blas_rate(int N) {
  if (N > 1) return transcribe::fixtures::blas_rate(N, kThreads, {{kFF, kD}, {kD, kFF}, {kD, kD}});
  return transcribe::fixtures::blas_rate(1, kThreads, {{kFF, kD}, {kD, kFF}, {kD, kD}, {kVocab, kD}});
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int extra = kVocab - transcribe::fixtures::moonshine_token_ids(0).vocab_size;
  const auto ids = transcribe::fixtures::moonshine_token_ids(extra);
  transcribe::fixtures::MoonshineSpec spec;
  spec.name = "moonshine-bench-base";
  spec.enc_layers = spec.dec_layers = kLayers;
  spec.d_model = kD;
  spec.n_heads = kHeads;
  spec.enc_ffn = spec.dec_ffn = kFF;
  spec.max_positions = 194;
  spec.extra_pieces = extra;
  spec.weight_type = spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  spec.script = {ids.bos};
  for (int i = 0; i < kTokens; ++i) spec.script.push_back(300 + i);
  spec.script.push_back(ids.eos);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("moonshine-bench-" + std::to_string(getpid()) + ".gguf")).string();
  std::printf("writing the synthetic model...\n");
  if (!transcribe::fixtures::write_moonshine(spec, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  if (!transcribe::fixtures::load_bench_model(path, kThreads, model, session)) return 1;
  const auto audio = transcribe::fixtures::seeded_values(static_cast<size_t>(kSeconds * 16000), 5, 0.3f);
  const double best = transcribe::fixtures::best_run_seconds(session, audio);
  if (best < 0) return 1;
  const Flops f = run_flops(static_cast<int>(audio.size()));
  const double bound = f.encoder / blas_rate(stem_frames(static_cast<int>(audio.size()), 3)) + f.steps / blas_rate(1);
  std::printf("moonshine_base_rtf_t%d %.4f\n", kThreads, best / kSeconds);
  std::printf("moonshine_base_gemm_bound_rtf_t%d %.4f\n", kThreads, bound / kSeconds);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return transcribe::fixtures::run_sensevoice_bench(kThreads);
}
