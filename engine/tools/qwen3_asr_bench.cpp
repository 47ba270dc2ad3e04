// qwen3-asr-bench [threads]: a synthetic qwen3_asr model (an 18-block encoder of width 896 with
// 14 heads, feed-forward 3584 and 480 convolution channels; a 28-layer decoder of width 1024 with
// 16 query and 8 key/value heads of 128, feed-forward 3072 and a 32768-token vocabulary; F16
// matrices; 128 mels, chunks of 100 frames, the 2048-position cache, the 256-token cap) transcribes
// 10 s of audio into 100 tokens on the CPU; prints the real-time factor, one decoder step's time,
// and both costed at the OpenBLAS rates of the same products.
#include <chrono>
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
#include "qwen3_asr_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kEncLayers = 18, kD = 896, kEncHeads = 14, kFF = 3584, kCh = 480, kMels = 128, kWindow = 50;
constexpr int kDecLayers = 28, kH = 1024, kHeads = 16, kKvHeads = 8, kHeadDim = 128, kInter = 3072, kVocab = 32768;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

int halve3(int n) { return ((((n + 1) / 2) + 1) / 2 + 1) / 2; }

// Flops of the encoder's products over `chunks` chunks and T output vectors (the convolutions as
// products too).
double encoder_flops(double chunks, double T) {
  const double c = 2 * kWindow;
  double f = chunks * (9.0 * kCh * (c / 2) * (kMels / 2) + 9.0 * kCh * kCh * (c / 4) * (kMels / 4) +
                       9.0 * kCh * kCh * (c / 8) * (kMels / 8) + double(kCh) * halve3(kMels) * kD * halve3(2 * kWindow));
  f += kEncLayers * (4.0 * kD * kD * T + 2.0 * kD * kFF * T + 2.0 * T * T * kD);
  f += double(kD) * kD * T + double(kD) * kH * T;
  return 2.0 * f;
}

// One decoder token's products through every layer (the head excluded).
double layer_flops_per_token() {
  const double Q = kHeads * kHeadDim, KV = kKvHeads * kHeadDim;
  return 2.0 * kDecLayers * (kH * (Q + 2 * KV) + Q * kH + 3.0 * kH * kInter);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("qwen3-asr-bench: encoder %d x %d (heads %d, ffn %d, conv %d), decoder %d x %d (heads %d/%d x %d, "
              "ffn %d), vocab %d, F16, %.0f s, %d tokens, %d threads\n",
              kEncLayers, kD, kEncHeads, kFF, kCh, kDecLayers, kH, kHeads, kKvHeads, kHeadDim, kInter, kVocab, kSeconds,
              kTokens, threads);
  transcribe::fixtures::Qwen3AsrSpec spec;
  spec.name = "qwen3-asr-bench";
  spec.enc_layers = kEncLayers;
  spec.d_model = kD;
  spec.enc_heads = kEncHeads;
  spec.ffn_dim = kFF;
  spec.channels = kCh;
  spec.num_mels = kMels;
  spec.n_window = kWindow;
  spec.dec_layers = kDecLayers;
  spec.hidden = kH;
  spec.intermediate = kInter;
  spec.dec_heads = kHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.mrope_t = 24;
  spec.mrope_h = 20;
  spec.mrope_w = 20;
  spec.max_positions = 65536;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  spec.frontend_tensors = false;
  // The decoder spells 100 tokens then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script_words = kTokens - 4;
  // The run's own breakdown gives the step time (the decoder time holds the prefill too).
  setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
  static double step_ms = -1;
  transcribe_log_set([](uint32_t level, const char* m, void*) {
    transcribe::fixtures::print_problem(level, m);
    if (const char* at = std::strstr(m, "steps, ")) step_ms = std::atof(at + 7);
  }, nullptr);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_qwen3_asr(spec, path); };
  if (!transcribe::fixtures::write_bench_model("qwen3-asr-bench", write, threads, model, session)) return 1;
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  const double frames = kSeconds * 100.0 + 1, chunks = std::ceil(frames / (2 * kWindow));
  const double T = (chunks - 1) * halve3(2 * kWindow) + halve3(static_cast<int>(frames - (chunks - 1) * 2 * kWindow));
  const double T_prompt = T + 15;
  const double gemm = transcribe::fixtures::blas_rate(static_cast<int>(T_prompt), threads,
                                                      {{kFF, kD}, {kD, kFF}, {kD, kD}, {kInter, kH}, {kH, kInter}});
  const double gemv = transcribe::fixtures::blas_rate(
      1, threads, {{kHeads * kHeadDim, kH}, {kInter, kH}, {kH, kInter}, {kVocab, kH}});
  const double prefill_bound = (encoder_flops(chunks, T) + T_prompt * layer_flops_per_token() + 2.0 * kH * kVocab) / gemm;
  const double step_bound = (layer_flops_per_token() + 2.0 * kH * kVocab) / gemv;
  std::printf("qwen3_asr_stage_ms_t%d mel %.0f encode %.0f decode %.0f (T_enc %.0f)\n", threads, tm.mel_ms,
              tm.encode_ms, tm.decode_ms, T);
  std::printf("qwen3_asr_rtf_t%d %.4f\n", threads, wall / kSeconds);
  std::printf("qwen3_asr_prefill_gemm_bound_ms_t%d %.1f\n", threads, prefill_bound * 1000.0);
  std::printf("qwen3_asr_step_ms_t%d %.3f\n", threads, step_ms);
  std::printf("qwen3_asr_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("qwen3_asr_bound_rtf_t%d %.4f (prefill bound + %d steps at the step bound)\n", threads,
              (prefill_bound + kTokens * step_bound) / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
