// voxtral-bench [threads]: a synthetic voxtral model (a 6-block encoder of width 1280 with 20
// heads of 64 and feed-forward 5120 over 128 mels, 1500 source positions downsampled by 4, so a
// 30 s chunk of 3000 frames gives 375 audio embeddings; a 6-layer decoder of width 1536 with 12
// query and 4 key/value heads of 128, feed-forward 4096 and a 32768-token vocabulary; F16
// matrices; the 4096-position cache) transcribes 30 s of audio into 100 tokens on the CPU; prints
// the real-time factor, the encoder's products costed at the OpenBLAS rate of the same shapes, one
// decoder step's time (between the abort polls that precede the steps) and its OpenBLAS bound.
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
#include "fixtures.h"
#include "transcribe.h"
#include "voxtral_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEncLayers = 6, kD = 1280, kEncHeads = 20, kFF = 5120, kMels = 128, kSource = 1500, kDown = 4;
constexpr int kDecLayers = 6, kH = 1536, kHeads = 12, kKvHeads = 4, kHeadDim = 128, kInter = 4096, kVocab = 32768;
constexpr int kTokens = 100;
constexpr double kSeconds = 30.0;
constexpr int kFrames = 2 * kSource, kAudioTokens = kSource / kDown;

// The encoder's and the projector's products for one chunk (the convolutions as products too).
double encoder_flops() {
  const double S = kSource;
  double f = 3.0 * kMels * kD * kFrames + 3.0 * kD * kD * S;
  f += kEncLayers * (4.0 * kD * kD * S + 2.0 * kD * kFF * S + 2.0 * S * S * kD);
  f += double(kD) * kDown * kH * kAudioTokens + double(kH) * kH * kAudioTokens;
  return 2.0 * f;
}

// One decoder token's products through every layer (the head excluded).
double layer_flops_per_token() {
  const double Q = kHeads * kHeadDim, KV = kKvHeads * kHeadDim;
  return 2.0 * kDecLayers * (kH * (Q + 2 * KV) + Q * kH + 3.0 * kH * kInter);
}

// The times of the abort polls of one run: one at its start, one per encoder chunk, one per step.
std::vector<Clock::time_point> g_polls;

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("voxtral-bench: encoder %d x %d (heads %d x %d, ffn %d, %d positions / %d), decoder %d x %d (heads "
              "%d/%d x %d, ffn %d), vocab %d, F16, %.0f s, %d tokens, %d threads\n",
              kEncLayers, kD, kEncHeads, kD / kEncHeads, kFF, kSource, kDown, kDecLayers, kH, kHeads, kKvHeads,
              kHeadDim, kInter, kVocab, kSeconds, kTokens, threads);
  transcribe::fixtures::VoxtralSpec spec;
  spec.name = "voxtral-bench";
  spec.enc_layers = kEncLayers;
  spec.d_model = kD;
  spec.enc_heads = kEncHeads;
  spec.ffn_dim = kFF;
  spec.num_mels = kMels;
  spec.source_positions = kSource;
  spec.downsample = kDown;
  spec.chunk_length = 30;
  spec.chunk_samples = 480000;
  spec.chunk_frames = kFrames;
  spec.dec_layers = kDecLayers;
  spec.hidden = kH;
  spec.intermediate = kInter;
  spec.dec_heads = kHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  // The decoder spells 100 tokens then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script.clear();
  for (int i = 0; i < kTokens - 1; ++i) spec.script.push_back(transcribe::fixtures::numbered_piece(200 + i));
  transcribe_log_set([](uint32_t level, const char* m, void*) { transcribe::fixtures::print_problem(level, m); }, nullptr);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_voxtral(spec, path); };
  if (!transcribe::fixtures::write_bench_model("voxtral-bench", write, threads, model, session)) return 1;
  transcribe_set_abort_callback(session, [](void*) -> int32_t {
    g_polls.push_back(Clock::now());
    return 0;
  }, nullptr);
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  // The last run's steps: 99 polls (the first token comes from the prefill, the end token is the
  // 100th), one step apart.
  constexpr size_t kSteps = kTokens - 1;
  double step_ms = -1;
  if (g_polls.size() >= kSteps) {
    const auto from = g_polls[g_polls.size() - kSteps], to = g_polls.back();
    step_ms = std::chrono::duration<double, std::milli>(to - from).count() / double(kSteps - 1);
  }
  const double gemm = transcribe::fixtures::blas_rate(kSource, threads, {{kFF, kD}, {kD, kFF}, {kD, kD}});
  const double gemv = transcribe::fixtures::blas_rate(
      1, threads, {{kHeads * kHeadDim, kH}, {kInter, kH}, {kH, kInter}, {kVocab, kH}});
  const double encoder_bound = encoder_flops() / gemm;
  const double step_bound = (layer_flops_per_token() + 2.0 * kH * kVocab) / gemv;
  std::printf("voxtral_stage_ms_t%d mel %.0f encode %.0f decode %.0f (prefill and steps)\n", threads, tm.mel_ms,
              tm.encode_ms, tm.decode_ms);
  std::printf("voxtral_rtf_t%d %.4f\n", threads, wall / kSeconds);
  std::printf("voxtral_encoder_gemm_bound_ms_t%d %.1f\n", threads, encoder_bound * 1000.0);
  std::printf("voxtral_step_ms_t%d %.3f\n", threads, step_ms);
  std::printf("voxtral_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("voxtral_bound_rtf_t%d %.4f (encoder bound + %d steps at the step bound; the prefill not counted)\n",
              threads, (encoder_bound + kTokens * step_bound) / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
