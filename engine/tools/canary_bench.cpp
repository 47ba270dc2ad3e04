// canary-bench [threads]: a synthetic canary model of the real dimensions transcribes 10 s of audio
// into 100 tokens on the CPU: a 24-block conformer encoder of width 1024 (8 heads, feed-forward
// 4096, kernel 9, 128 mels, subsampling by 8) and a 4-layer decoder of width 1024 with 8 heads,
// feed-forward 4096, 1024 positions and a 16384-token vocabulary, F16 matrices, the nine-token
// "canary2" prompt. Prints the real-time factor, one decoder step's time, and both costed at the
// OpenBLAS rates of the same products.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "canary_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kLayers = 24, kD = 1024, kHeads = 8, kFF = 4096, kKernel = 9, kCh = 256, kMels = 128;
constexpr int kDecLayers = 4, kDecD = 1024, kDecHeads = 8, kDecFF = 4096, kPositions = 1024, kVocab = 16384;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

// Flops of one decoder step's matrix-vector products: self q, k, v, o; cross q, o; the
// feed-forward pair; the output head.
double step_flops() {
  return 2.0 * (kDecLayers * (6.0 * kDecD * kDecD + 2.0 * kDecD * kDecFF) + double(kDecD) * kVocab);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("canary-bench: encoder 24 x 1024 (8 heads, ff 4096, kernel 9), decoder %d x %d (%d heads, ff %d, "
              "%d positions, vocabulary %d), F16, %d threads\n",
              kDecLayers, kDecD, kDecHeads, kDecFF, kPositions, kVocab, threads);
  transcribe::fixtures::CanarySpec spec;
  spec.name = "canary-bench";
  spec.prompt_format = "canary2";
  spec.enc_layers = kLayers;
  spec.enc_d_model = kD;
  spec.enc_heads = kHeads;
  spec.enc_d_ff = kFF;
  spec.conv_kernel = kKernel;
  spec.channels = kCh;
  spec.dec_layers = kDecLayers;
  spec.dec_d_model = kDecD;
  spec.dec_heads = kDecHeads;
  spec.dec_d_ff = kDecFF;
  spec.max_position = kPositions;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  spec.frontend_tensors = false;
  // The decoder spells 100 tokens then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script.assign(kTokens, "\xE2\x96\x81la");
  transcribe_log_set([](uint32_t level, const char* m, void*) { transcribe::fixtures::print_problem(level, m); }, nullptr);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_canary(spec, path); };
  if (!transcribe::fixtures::write_bench_model("canary-bench", write, threads, model, session)) return 1;
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  const std::string text = transcribe_full_text(session);
  int words = text.empty() ? 0 : 1;
  for (char c : text) words += c == ' ';
  const double T = std::floor((kSeconds * 100.0) / 8.0) + 1;
  std::printf("canary_stage_ms_t%d mel %.0f encode %.0f decode %.0f (%d tokens)\n", threads, tm.mel_ms, tm.encode_ms,
              tm.decode_ms, words);
  std::printf("canary_rtf_t%d %.4f\n", threads, wall / kSeconds);
  const double gemm = transcribe::fixtures::blas_rate(static_cast<int>(T), threads,
                                                       {{kFF, kD}, {kD, kFF}, {kD, kD}, {2 * kD, kD}});
  const double gemv =
      transcribe::fixtures::blas_rate(1, threads, {{kDecD, kDecD}, {kDecFF, kDecD}, {kDecD, kDecFF}, {kVocab, kDecD}});
  const double encoder_bound = transcribe::fixtures::conformer_encoder_flops(T, {kLayers, kD, kFF, kCh, kMels}) / gemm;
  const double step_bound = step_flops() / gemv;
  std::printf("canary_encoder_gemm_bound_rtf_t%d %.4f\n", threads, encoder_bound / kSeconds);
  std::printf("canary_step_ms_t%d %.3f\n", threads, tm.decode_ms / (words + 1));
  std::printf("canary_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("canary_bound_rtf_t%d %.4f (encoder bound + %d steps at the step bound)\n", threads,
              (encoder_bound + kTokens * step_bound) / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
