// A synthetic model of the SenseVoice-small dimensions (50 + 20 SAN-M blocks, width 512, 4 heads,
// feed-forward 2048, memory kernel 11, LFR 7/6 over 80 mels, vocabulary 25055, F16 matrices)
// transcribes 10 s of audio; prints the real-time factor and the same run's matrix products
// costed at the OpenBLAS rate measured in this process.
#include "sensevoice_bench.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench_blas.h"
#include "bench_model.h"
#include "fixtures.h"
#include "sensevoice_fixtures.h"

namespace transcribe::fixtures {
namespace {

constexpr int kBlocks = 50, kTpBlocks = 20, kD = 512, kHeads = 4, kFF = 2048, kKernel = 11, kMels = 80;
constexpr int kLfrM = 7, kLfrN = 6, kInput = kMels * kLfrM, kVocab = 25055;
constexpr double kSeconds = 10.0;

// Encoder positions of n samples: stacked frames plus the four prefix frames.
int positions(int n) {
  const int frames = (n - 400) / 160 + 1;
  return (frames + kLfrN - 1) / kLfrN + 4;
}

// The run's product flops: projections, attention scores and sums, feed-forward, CTC head.
double run_flops(int S) {
  const double block = 3.0 * kD * kD + double(kD) * kD + 2.0 * kD * kFF;
  double f = (kBlocks - 1 + kTpBlocks) * block + (3.0 * kInput * kD + double(kD) * kD + 2.0 * kD * kFF);
  f += (kBlocks + kTpBlocks) * 2.0 * S * kD;  // scores and weighted sums per position
  f += double(kD) * kVocab;
  return 2.0 * f * S;
}

}  // namespace

int run_sensevoice_bench(int threads) {
  SenseVoiceSpec spec;
  spec.name = "sensevoice-bench-small";
  spec.n_blocks = kBlocks;
  spec.tp_blocks = kTpBlocks;
  spec.d_model = kD;
  spec.n_heads = kHeads;
  spec.d_ff = kFF;
  spec.kernel = kKernel;
  spec.num_mels = kMels;
  spec.lfr_m = kLfrM;
  spec.lfr_n = kLfrN;
  spec.extra_pieces = kVocab - sensevoice_token_ids(0).vocab_size;
  spec.weight_type = vt::Type::F16;
  spec.fsmn_type = vt::Type::F16;
  spec.scale = 0.03f;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sensevoice-bench-" + std::to_string(getpid()) + ".gguf")).string();
  std::printf("writing the synthetic sensevoice model...\n");
  if (!write_sensevoice(spec, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  if (!load_bench_model(path, threads, model, session)) return 1;
  const auto audio = seeded_values(static_cast<size_t>(kSeconds * 16000), 5, 0.3f);
  const double best = best_run_seconds(session, audio);
  transcribe_session_free(session);
  transcribe_model_free(model);
  if (best < 0) return 1;
  const int S = positions(static_cast<int>(audio.size()));
  const double rate = blas_rate(S, threads, {{3 * kD, kD}, {kD, kD}, {kFF, kD}, {kD, kFF}, {kVocab, kD}});
  std::printf("sensevoice_small_rtf_t%d %.4f\n", threads, best / kSeconds);
  std::printf("sensevoice_small_gemm_bound_rtf_t%d %.4f\n", threads, run_flops(S) / rate / kSeconds);
  return 0;
}

}  // namespace transcribe::fixtures
