// voxtral-realtime-bench [threads]: a synthetic realtime voxtral model (a 4-layer causal encoder
// of width 1280 with 20 heads of 64, feed-forward 5120 over 128 mels, a sliding window of 750
// frames; a 4-layer decoder of width 1536 with 12 query and 4 key/value heads of 128, feed-forward
// 4096, a 32768-token vocabulary and a sliding window of 2048 positions; F16 matrices; delay 1)
// transcribes 30 s of audio with one proposed token per verification on the CPU, then streams 60 s
// fed in 100 ms pieces at the default 1000 ms interval (the encoder's 1536-slot ring, chunks of at
// most 512 frames, the 2048-position decoder cache). Prints the real-time factor, the encoder's
// products at the OpenBLAS rate of the same shapes, one verification's time and the OpenBLAS bound
// of one step, the tokens one verification accepts, and the stream's median pass, its real-time
// factor and the OpenBLAS bound of the same passes' products.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "fixtures.h"
#include "transcribe.h"
#include "voxtral_realtime/voxtral_realtime.h"
#include "voxtral_realtime_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace vr = transcribe::voxtral_realtime;

constexpr int kEncLayers = 4, kD = 1280, kEncHeads = 20, kHd = 64, kFF = 5120, kMels = 128, kWindow = 750, kDown = 4;
constexpr int kDecLayers = 4, kH = 1536, kHeads = 12, kKvHeads = 4, kHeadDim = 128, kInter = 4096, kVocab = 32768;
constexpr int kDecWindow = 2048, kDelay = 1;
constexpr double kSeconds = 30.0, kStreamSeconds = 60.0;

// The encoder's products over T frames (convolutions as products, attention over at most the window).
double encoder_flops(double T) {
  const double keys = std::min<double>(T, kWindow);
  double f = 3.0 * kMels * kD * 2 * T + 3.0 * kD * kD * T;
  f += kEncLayers * (4.0 * kD * kD * T + 3.0 * kD * kFF * T + 2.0 * T * keys * kD);
  f += double(kD) * kDown * kH * (T / kDown) + double(kH) * kH * (T / kDown);
  return 2.0 * f;
}

// One decoder position's products through every layer and the head.
double step_flops() {
  const double Q = kHeads * kHeadDim, KV = kKvHeads * kHeadDim;
  return 2.0 * (kDecLayers * (kH * (Q + 2 * KV) + Q * kH + 3.0 * kH * kInter) + double(kH) * kVocab);
}

std::vector<Clock::time_point> g_polls;

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("voxtral-realtime-bench: encoder %d x %d (heads %d x %d, ffn %d, window %d, ring %d, chunks <= %d), "
              "decoder %d x %d (heads %d/%d x %d, ffn %d, window %d, cache %d), vocab %d, F16, delay %d, one proposal, "
              "%.0f s run, %.0f s stream, %d threads\n",
              kEncLayers, kD, kEncHeads, kHd, kFF, kWindow, vr::kEncoderRingSlots, vr::kMaxChunkFrames, kDecLayers, kH,
              kHeads, kKvHeads, kHeadDim, kInter, kDecWindow, vr::kSessionKvPositions, kVocab, kDelay, kSeconds,
              kStreamSeconds, threads);
  transcribe::fixtures::VoxtralRealtimeSpec spec;
  spec.name = "voxtral-realtime-bench";
  spec.enc_layers = kEncLayers;
  spec.d_model = kD;
  spec.enc_heads = kEncHeads;
  spec.enc_head_dim = kHd;
  spec.ffn_dim = kFF;
  spec.num_mels = kMels;
  spec.enc_positions = 1 << 16;
  spec.enc_window = kWindow;
  spec.downsample = kDown;
  spec.dec_layers = kDecLayers;
  spec.hidden = kH;
  spec.intermediate = kInter;
  spec.dec_heads = kHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.dec_window = kDecWindow;
  spec.max_positions = 1 << 16;
  spec.ada_hidden = 32;
  spec.default_delay = kDelay;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_voxtral_realtime(spec, path); };
  if (!transcribe::fixtures::write_and_load_bench_model("voxtral-realtime-bench", write, threads, model, session))
    return 1;
  auto& s = *static_cast<vr::Session*>(session);
  const auto& m = *static_cast<const vr::Model*>(s.model);
  transcribe_set_abort_callback(session, [](void*) -> int32_t {
    g_polls.push_back(Clock::now());
    return 0;
  }, nullptr);

  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  // The last run: one poll at its start, then one per verification.
  const int32_t verifies = s.verify_computations;
  double step_ms = -1;
  if (verifies >= 2 && g_polls.size() >= static_cast<size_t>(verifies)) {
    const auto from = g_polls[g_polls.size() - static_cast<size_t>(verifies)], to = g_polls.back();
    step_ms = std::chrono::duration<double, std::milli>(to - from).count() / double(verifies - 1);
  }
  const auto audio = transcribe::fixtures::speechlike_audio(kSeconds);
  std::string text;
  std::vector<int32_t> tokens;
  if (vr::run_one(s, m, audio.data(), static_cast<int32_t>(audio.size()), kDelay, false, 1, text, &tokens) != 0) {
    std::fprintf(stderr, "the speculative run failed\n");
    return 1;
  }
  const double per_verify = s.verify_computations > 0 ? double(tokens.size() - 1) / s.verify_computations : 0.0;

  const double gemm = transcribe::fixtures::blas_rate(512, threads, {{kFF, kD}, {kD, kFF}, {kD, kD}});
  const double gemv = transcribe::fixtures::blas_rate(
      1, threads, {{kHeads * kHeadDim, kH}, {kInter, kH}, {kH, kInter}, {kVocab, kH}});
  // The padded clip: 32 embeddings of silence before, delay + 11 after.
  const double padded = kSeconds + (32 + kDelay + 11) * 0.08;
  const double enc_frames = padded * 50.0;
  const double encoder_bound = encoder_flops(enc_frames) / gemm;
  const double step_bound = step_flops() / gemv;
  const double positions = enc_frames / kDown;
  std::printf("voxtral_realtime_stage_ms_t%d mel %.0f encode %.0f decode %.0f\n", threads, tm.mel_ms, tm.encode_ms,
              tm.decode_ms);
  std::printf("voxtral_realtime_rtf_t%d %.4f\n", threads, wall / kSeconds);
  std::printf("voxtral_realtime_encoder_gemm_bound_ms_t%d %.1f\n", threads, encoder_bound * 1000.0);
  std::printf("voxtral_realtime_step_ms_t%d %.3f (one verification of the current and one proposed token)\n", threads,
              step_ms);
  std::printf("voxtral_realtime_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound * 1000.0);
  std::printf("voxtral_realtime_tokens_per_verify %.3f\n", per_verify);
  std::printf("voxtral_realtime_bound_rtf_t%d %.4f (encoder bound + one step bound per position)\n", threads,
              (encoder_bound + positions * step_bound) / kSeconds);

  // The stream: 60 s in 100 ms pieces at the default interval; every feed that ran a pass is timed.
  const auto long_audio = transcribe::fixtures::speechlike_audio(kStreamSeconds);
  if (transcribe_stream_begin(session, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "stream begin failed\n");
    return 1;
  }
  std::vector<double> pass_ms;
  for (size_t at = 0; at < long_audio.size(); at += 1600) {
    const int32_t before = s.st.passes;
    const auto t0 = Clock::now();
    const int32_t n = static_cast<int32_t>(std::min<size_t>(1600, long_audio.size() - at));
    if (transcribe_stream_feed(session, long_audio.data() + at, n, nullptr) != 0) {
      std::fprintf(stderr, "stream feed failed\n");
      return 1;
    }
    if (s.st.passes != before) pass_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  transcribe_stream_reset(session);
  if (pass_ms.empty()) return 1;
  double total = 0;
  for (const double p : pass_ms) total += p;
  std::vector<double> sorted = pass_ms;
  std::sort(sorted.begin(), sorted.end());
  // The same passes' products: the first pass also encodes the 2.56 s of left padding.
  const double stream_frames = (kStreamSeconds + 32 * 0.08) * 50.0;
  const double stream_bound =
      (encoder_flops(stream_frames) / transcribe::fixtures::blas_rate(50, threads, {{kFF, kD}, {kD, kFF}, {kD, kD}}) +
       stream_frames / kDown * step_bound) * 1000.0;
  std::printf("voxtral_realtime_stream_pass_ms_t%d %.1f (median of %zu passes)\n", threads, sorted[sorted.size() / 2],
              pass_ms.size());
  std::printf("voxtral_realtime_stream_rtf_t%d %.4f\n", threads, total / 1000.0 / kStreamSeconds);
  std::printf("voxtral_realtime_stream_bound_rtf_t%d %.4f (the passes' products at the OpenBLAS rates)\n", threads,
              stream_bound / 1000.0 / kStreamSeconds);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
