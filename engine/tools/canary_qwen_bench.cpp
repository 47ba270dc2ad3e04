// canary-qwen-bench [threads]: a synthetic canary_qwen model transcribes 10 s of audio into 100
// tokens on the CPU: the encoder of canary-bench (24 conformer blocks of width 1024, 8 heads,
// feed-forward 4096, kernel 9, 128 mels, subsampling by 8) with its projection, and a 28-layer
// decoder of width 1024 with 16 query and 8 key/value heads of 64, feed-forward 3072 and a
// 32768-token vocabulary; F16 matrices, the 2048-position cache, the 256-token cap. Prints the
// real-time factor, the prefill's cost at the OpenBLAS rates of the same products, one decoder
// step's time and its cost at the OpenBLAS matrix-vector rates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "canary_qwen_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kLayers = 24, kD = 1024, kHeads = 8, kFF = 4096, kKernel = 9, kCh = 256, kMels = 128;
constexpr int kDecLayers = 28, kH = 1024, kDecHeads = 16, kKvHeads = 8, kHeadDim = 64, kInter = 3072, kVocab = 32768;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

// One decoder token's products through every layer (the head excluded).
double layer_flops_per_token() {
  const double Q = kDecHeads * kHeadDim, KV = kKvHeads * kHeadDim;
  return 2.0 * kDecLayers * (kH * (Q + 2 * KV) + Q * kH + 3.0 * kH * kInter);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("canary-qwen-bench: encoder %d x %d (%d heads, ff %d, kernel %d), decoder %d x %d (heads %d/%d x %d, "
              "ffn %d), vocab %d, F16, %.0f s, %d tokens, %d threads\n",
              kLayers, kD, kHeads, kFF, kKernel, kDecLayers, kH, kDecHeads, kKvHeads, kHeadDim, kInter, kVocab,
              kSeconds, kTokens, threads);
  transcribe::fixtures::CanaryQwenSpec spec;
  spec.name = "canary-qwen-bench";
  spec.enc_layers = kLayers;
  spec.d_model = kD;
  spec.enc_heads = kHeads;
  spec.d_ff = kFF;
  spec.conv_kernel = kKernel;
  spec.channels = kCh;
  spec.dec_layers = kDecLayers;
  spec.hidden = kH;
  spec.intermediate = kInter;
  spec.dec_heads = kDecHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.max_positions = 65536;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  // The decoder spells 100 tokens then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script_words = kTokens - 3;
  // The run's decode profile gives the mean step time.
  setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
  static double step_ms = -1;
  transcribe_log_set([](uint32_t level, const char* m, void*) {
    transcribe::fixtures::print_problem(level, m);
    if (const char* at = std::strstr(m, "per-step compute ms: mean=")) step_ms = std::atof(at + 26);
  }, nullptr);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_canary_qwen(spec, path); };
  if (!transcribe::fixtures::write_bench_model("canary-qwen-bench", write, threads, model, session)) return 1;
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  const double T = std::floor((kSeconds * 100.0) / 8.0) + 1;
  const double T_prompt = T + 30;  // about 25 prefix and 5 suffix ids of the fixture's tokenizer
  const double gemm = transcribe::fixtures::blas_rate(static_cast<int>(T), threads,
                                                      {{kFF, kD}, {kD, kFF}, {kD, kD}, {kInter, kH}, {kH, kInter}});
  const double gemv = transcribe::fixtures::blas_rate(1, threads, {{kDecHeads * kHeadDim, kH}, {kInter, kH},
                                                                   {kH, kInter}, {kVocab, kH}});
  const double encoder_flops = transcribe::fixtures::conformer_encoder_flops(T, {kLayers, kD, kFF, kCh, kMels}) +
                               2.0 * kD * kH * T;
  const double prefill_bound = (encoder_flops + T_prompt * layer_flops_per_token() + 2.0 * kH * kVocab) / gemm;
  const double step_bound = (layer_flops_per_token() + 2.0 * kH * kVocab) / gemv;
  std::printf("canary_qwen_stage_ms_t%d mel %.0f encode %.0f decode %.0f (T_audio %.0f)\n", threads, tm.mel_ms,
              tm.encode_ms, tm.decode_ms, T);
  std::printf("canary_qwen_rtf_t%d %.4f\n", threads, wall / kSeconds);
  std::printf("canary_qwen_prefill_gemm_bound_ms_t%d %.1f\n", threads, prefill_bound * 1000.0);
  std::printf("canary_qwen_step_ms_t%d %.3f\n", threads, step_ms);
  std::printf("canary_qwen_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("canary_qwen_bound_rtf_t%d %.4f (prefill bound + %d steps at the step bound)\n", threads,
              (prefill_bound + kTokens * step_bound) / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
