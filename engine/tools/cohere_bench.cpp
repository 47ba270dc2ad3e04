// cohere-bench [threads]: a synthetic cohere_asr model of the real dimensions (a 24-block conformer
// encoder of width 1024, an 8-layer decoder of width 1024 with 8 heads and a 1024-position cache,
// F16 matrices) transcribes 10 s of audio into 100 tokens on the CPU; prints the real-time factor,
// one decoder step's time, and both costed at the OpenBLAS rates of the same products.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "cohere_fixtures.h"
#include "transcribe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 24, kD = 1024, kHeads = 8, kFF = 4096, kKernel = 9, kCh = 256, kMels = 128;
constexpr int kDecLayers = 8, kE = 1024, kDecHeads = 8, kInner = 4096, kPositions = 1024, kVocab = 16384;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

// Flops of one decoder step's matrix-vector products: self q, k, v, out; cross q, out; the
// feed-forward pair; the tied head.
double step_flops() {
  return 2.0 * (kDecLayers * (6.0 * kE * kE + 2.0 * kE * kInner) + double(kE) * kVocab);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  transcribe::fixtures::CohereSpec spec;
  spec.name = "cohere-bench";
  spec.enc_layers = kLayers;
  spec.d_model = kD;
  spec.enc_heads = kHeads;
  spec.d_ff = kFF;
  spec.conv_kernel = kKernel;
  spec.channels = kCh;
  spec.dec_layers = kDecLayers;
  spec.hidden = kE;
  spec.dec_heads = kDecHeads;
  spec.inner = kInner;
  spec.max_seq_len = kPositions;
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
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_cohere(spec, path); };
  if (!transcribe::fixtures::write_bench_model("cohere-bench", write, threads, model, session)) return 1;
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  const std::string text = transcribe_full_text(session);
  int words = text.empty() ? 0 : 1;
  for (char c : text) words += c == ' ';
  const double T = std::floor((kSeconds * 100.0) / 8.0) + 1;
  std::printf("cohere_stage_ms_t%d mel %.0f encode %.0f decode %.0f (%d tokens)\n", threads, tm.mel_ms, tm.encode_ms,
              tm.decode_ms, words);
  std::printf("cohere_rtf_t%d %.4f\n", threads, wall / kSeconds);
  const double gemm = transcribe::fixtures::blas_rate(static_cast<int>(T), threads,
                                                       {{kFF, kD}, {kD, kFF}, {kD, kD}, {2 * kD, kD}});
  const double gemv = transcribe::fixtures::blas_rate(1, threads, {{kE, kE}, {kInner, kE}, {kE, kInner}, {kVocab, kE}});
  // The encoder's products and the projection to the decoder width.
  const double enc_flops = transcribe::fixtures::conformer_encoder_flops(T, {kLayers, kD, kFF, kCh, kMels}) + 2.0 * kD * kE * T;
  const double encoder_bound = enc_flops / gemm;
  const double step_bound = step_flops() / gemv;
  std::printf("cohere_encoder_gemm_bound_rtf_t%d %.4f\n", threads, encoder_bound / kSeconds);
  std::printf("cohere_step_ms_t%d %.3f\n", threads, tm.decode_ms / (words + 1));
  std::printf("cohere_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("cohere_bound_rtf_t%d %.4f (encoder bound + %d steps at the step bound)\n", threads,
              (encoder_bound + kTokens * step_bound) / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
