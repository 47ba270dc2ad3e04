// granite-bench [threads]: a synthetic granite_speech model (a 12-block conformer encoder of width
// 1024 with 8 heads of 128, feed-forward 4096, 2048 convolution channels, kernel 15 and attention
// blocks of 200 frames over 80 stacked mel pairs; a 2-layer Q-former of width 1024 with 16 heads,
// feed-forward 4096, windows of 15 frames and 3 queries each; a 16-layer decoder of width 1024 with
// 16 query and 4 key/value heads of 64, feed-forward 4096 and a 49152-token vocabulary; F16 matrices;
// the cache rounded to 256 and the 256-token reserve) transcribes 10 s of audio into 100 tokens on
// the CPU; prints the real-time factor, the encoder and projector costed at the OpenBLAS rate of the
// same products, one decoder step's time, and the step costed at the OpenBLAS matrix-vector rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "granite_bench_dims.h"
#include "granite_fixtures.h"
#include "transcribe.h"

namespace {

constexpr transcribe::fixtures::GraniteEncoderDims kEnc = transcribe::fixtures::kBenchEncoder;
constexpr int kEncLayers = kEnc.layers, kH = kEnc.hidden, kEncHeads = kEnc.heads, kMult = kEnc.ff_mult;
constexpr int kExpansion = kEnc.expansion, kBlock = kEnc.block;
constexpr int kPrjLayers = 2, kQ = 1024, kPrjHeads = 16, kPrjInter = 4096, kWindow = 15, kDownsample = 5;
constexpr int kDecLayers = 16, kD = 1024, kHeads = 16, kKvHeads = 4, kHeadDim = 64, kInter = 4096, kVocab = 49152;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

// Flops of the encoder's and the projector's products for T stacked frames: two per multiply-add.
double encoder_projector_flops(double T) {
  double f = transcribe::fixtures::granite_encoder_mads(T, kEnc);
  const double windows = std::ceil(T / kWindow), q = kWindow / kDownsample, n_audio = windows * q;
  double layer = 6.0 * double(kQ) * kQ * n_audio;             // self q, k, v, out; cross q, out
  layer += 2.0 * double(kH) * kQ * windows * kWindow;         // cross k and v over the window frames
  layer += 2.0 * double(kQ) * kPrjInter * n_audio;            // feed-forward pair
  layer += windows * q * kWindow * 2.0 * kQ + windows * q * q * 2.0 * kQ;  // attention scores and values
  f += kPrjLayers * layer + double(kQ) * kD * n_audio;       // layers and the projection to the decoder
  return 2.0 * f;
}

// Flops of one decoder step's matrix-vector products: q, k, v, o, gate, up, down and the head.
double step_flops() {
  const double Ad = kHeads * kHeadDim, Kd = kKvHeads * kHeadDim;
  return 2.0 * (kDecLayers * (kD * (Ad + 2 * Kd) + Ad * kD + 3.0 * kD * kInter) + double(kD) * kVocab);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("granite-bench: encoder %d x %d (heads %d, ffn %d, conv %d, blocks of %d), projector %d x %d "
              "(heads %d, ffn %d, windows of %d), decoder %d x %d (heads %d/%d x %d, ffn %d), vocab %d, F16, %.0f s, "
              "%d tokens, %d threads\n",
              kEncLayers, kH, kEncHeads, kMult * kH, kExpansion * kH, kBlock, kPrjLayers, kQ, kPrjHeads, kPrjInter,
              kWindow, kDecLayers, kD, kHeads, kKvHeads, kHeadDim, kInter, kVocab, kSeconds, kTokens, threads);
  transcribe::fixtures::GraniteSpec spec;
  spec.name = "granite-bench";
  transcribe::fixtures::set_encoder(spec, kEnc);
  spec.prj_layers = kPrjLayers;
  spec.prj_hidden = kQ;
  spec.prj_intermediate = kPrjInter;
  spec.prj_heads = kPrjHeads;
  spec.window_size = kWindow;
  spec.downsample_rate = kDownsample;
  spec.dec_layers = kDecLayers;
  spec.dec_hidden = kD;
  spec.dec_intermediate = kInter;
  spec.dec_heads = kHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  spec.frontend_tensors = false;
  // The decoder spells 100 distinct pieces then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script.clear();
  for (int i = 0; i < kTokens; ++i) {
    std::string piece = "\xC4\xA0p";
    piece += std::to_string(i);
    spec.script.push_back(std::move(piece));
  }
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  if (!transcribe::fixtures::write_and_load_bench_model(
          "granite-bench", [&](const std::string& path) { return transcribe::fixtures::write_granite(spec, path).has_value(); },
          threads, model, session))
    return 1;
  const auto audio = transcribe::fixtures::speechlike_audio(kSeconds);
  const double wall = transcribe::fixtures::best_run_seconds(session, audio);
  if (wall < 0) return 1;
  transcribe_timings tm;
  transcribe_timings_init(&tm);
  transcribe_get_timings(session, &tm);
  // The decoder time is the prefill's; what the run spent after the encoder and the prefill is the
  // steps (one per output token, the last one giving the end token).
  const double steps_ms = wall * 1000.0 - tm.mel_ms - tm.encode_ms - tm.decode_ms;
  std::istringstream text(transcribe_full_text(session));  // one word per output piece
  int words = 0;
  for (std::string w; text >> w;) ++words;
  const int T = static_cast<int>(kSeconds * 100.0 + 1) / 2;
  const double gemm = transcribe::fixtures::blas_rate(
      T, threads, {{kMult * kH, kH}, {kH, kMult * kH}, {kH, kH}, {2 * kExpansion * kH, kH}, {kPrjInter, kQ}});
  const double gemv = transcribe::fixtures::blas_rate(
      1, threads, {{kHeads * kHeadDim, kD}, {kInter, kD}, {kD, kInter}, {kVocab, kD}});
  const double encoder_bound_ms = encoder_projector_flops(T) / gemm * 1000.0;
  const double step_bound_ms = step_flops() / gemv * 1000.0;
  std::printf("granite_stage_ms_t%d mel %.0f encode %.0f prefill %.0f steps %.0f (T_enc %d, %d tokens)\n", threads,
              tm.mel_ms, tm.encode_ms, tm.decode_ms, steps_ms, T, words);
  std::printf("granite_rtf_t%d %.4f\n", threads, wall / kSeconds);
  std::printf("granite_encoder_gemm_bound_ms_t%d %.1f\n", threads, encoder_bound_ms);
  std::printf("granite_step_ms_t%d %.3f\n", threads, steps_ms / std::max(words, 1));
  std::printf("granite_step_gemv_bound_ms_t%d %.3f\n", threads, step_bound_ms);
  std::printf("granite_bound_rtf_t%d %.4f (encoder bound + %d steps at the step bound)\n", threads,
              (encoder_bound_ms + kTokens * step_bound_ms) / 1000.0 / kSeconds, kTokens);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
