// granite-nar-bench [threads]: a synthetic non-autoregressive granite_speech model (the encoder of
// granite-bench: 12 conformer blocks of width 1024, 8 heads, feed-forward 4096, 2048 convolution
// channels, kernel 15, attention blocks of 200 frames over 80 stacked mel pairs, with a BPE head
// over the vocabulary; a 2-block projector of width 1024 with 16 heads, feed-forward 4096 and
// windows of 15 frames with 3 queries; the decoder named in the first line; F16 matrices) runs 10 s
// of audio on the CPU: features, encoder, first pass (bias-only heads: one draft token, eight slots),
// projector and one decoder pass. Prints the real-time factor and the same products costed at the
// OpenBLAS rate.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_blas.h"
#include "bench_model.h"
#include "granite_bench_dims.h"
#include "granite_nar_fixtures.h"
#include "transcribe.h"

namespace {

constexpr transcribe::fixtures::GraniteEncoderDims kEnc = transcribe::fixtures::kBenchEncoder;
constexpr int kEncLayers = kEnc.layers, kH = kEnc.hidden, kEncHeads = kEnc.heads, kMult = kEnc.ff_mult;
constexpr int kExpansion = kEnc.expansion, kBlock = kEnc.block;
constexpr int kPrjLayers = 2, kQ = 1024, kPrjHeads = 16, kPrjRatio = 4, kWindow = 15, kDownsample = 5;
constexpr transcribe::fixtures::LmBenchDims kDec = {16, 1024, 16, 4, 64, 4096, 49152};
constexpr double kSeconds = 10.0;

// Flops of every product of a run with T encoder frames, n_audio audio tokens and n_text slots.
double run_flops(double T, double n_audio, double n_text) {
  double f = transcribe::fixtures::granite_encoder_mads(T, kEnc);
  f += double(kH) * (kDec.vocab + 1) * T;  // the BPE head
  const double windows = std::ceil(T / kWindow), q = double(kWindow) / kDownsample, frames = windows * kWindow;
  f += double(kH) * kQ * T;  // the layer projector
  double block = 2.0 * double(kQ) * kQ * windows * q + 2.0 * double(kQ) * kQ * frames;  // q, o; k, v
  block += 2.0 * double(kQ) * kQ * kPrjRatio * windows * q;                           // feed-forward pair
  block += 2.0 * windows * q * kWindow * kQ;                                          // scores and values
  f += kPrjLayers * block + double(kQ) * kDec.hidden * windows * q;
  const double N = n_audio + n_text;
  const double attention = 2.0 * kDec.layers * N * N * kDec.heads * kDec.head_dim;  // scores and values
  f += (transcribe::fixtures::lm_layer_flops_per_token(kDec) / 2.0) * N + attention;
  f += double(kDec.hidden) * kDec.vocab * n_text;  // the head over the slots
  return 2.0 * f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("granite-nar-bench: encoder %d x %d (heads %d, ffn %d, conv %d, blocks of %d), projector %d x %d "
              "(heads %d, ffn %d, windows of %d / %d), decoder %d x %d (heads %d/%d x %d, ffn %d), vocab %d, F16, "
              "%.0f s, %d threads\n",
              kEncLayers, kH, kEncHeads, kMult * kH, kExpansion * kH, kBlock, kPrjLayers, kQ, kPrjHeads,
              kPrjRatio * kQ, kWindow, kDownsample, kDec.layers, kDec.hidden, kDec.heads, kDec.kv_heads,
              kDec.head_dim, kDec.inter, kDec.vocab, kSeconds, threads);
  transcribe::fixtures::GraniteNarSpec spec;
  transcribe::fixtures::set_encoder(spec, kEnc);
  spec.bpe_pool_window = 4;
  spec.prj_layers = kPrjLayers;
  spec.prj_hidden = kQ;
  spec.prj_mlp_ratio = kPrjRatio;
  spec.prj_heads = kPrjHeads;
  spec.block_size = kWindow;
  spec.downsample_rate = kDownsample;
  spec.text_layers = kDec.layers;
  spec.text_hidden = kDec.hidden;
  spec.text_intermediate = kDec.inter;
  spec.text_heads = kDec.heads;
  spec.kv_heads = kDec.kv_heads;
  spec.head_dim = kDec.head_dim;
  spec.vocab_size = kDec.vocab;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  spec.frontend_tensors = false;
  // Bias-only heads: every frame speech and one draft token, so the decoder pass runs over eight
  // slots whatever the weights make of the audio; zero weights cost what real ones cost.
  spec.scripted = true;
  transcribe::fixtures::BenchRun run;
  const auto audio = transcribe::fixtures::speechlike_audio(kSeconds);
  if (!transcribe::fixtures::run_synthetic_model(
          "granite-nar-bench",
          [&](const std::string& path) { return transcribe::fixtures::write_granite_nar(spec, path).has_value(); },
          threads, audio, run))
    return 1;
  const int T = static_cast<int>(kSeconds * 100.0 + 1) / 2;
  const int n_audio = std::min(((T + kWindow - 1) / kWindow) * (kWindow / kDownsample), T / kDownsample);
  const int n_text = 8;  // one draft token: the fewest slots
  const double gemm = transcribe::fixtures::blas_rate(
      T, threads, {{kMult * kH, kH}, {kH, kMult * kH}, {kH, kH}, {2 * kExpansion * kH, kH}, {kDec.inter, kDec.hidden}});
  const double bound_ms = run_flops(T, n_audio, n_text) / gemm * 1000.0;
  const auto& tm = run.timings;
  std::printf("granite_nar_stage_ms_t%d mel %.0f encode %.0f decode %.0f (T_enc %d, %d audio tokens, %d slots)\n",
              threads, tm.mel_ms, tm.encode_ms, tm.decode_ms, T, n_audio, n_text);
  std::printf("granite_nar_rtf_t%d %.4f\n", threads, run.wall / kSeconds);
  std::printf("granite_nar_gemm_bound_rtf_t%d %.4f\n", threads, bound_ms / 1000.0 / kSeconds);
  return 0;
}
