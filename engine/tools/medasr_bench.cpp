// medasr-bench [threads]: a synthetic medasr model of width 512 with 8 heads (16 conformer blocks,
// feed-forward width 2048, 128 mels, two stride-2 convolutions to 40 ms frames, rotary range 5000,
// F16 matrices) transcribes 20 s of audio on the CPU; prints the real-time factor and the encoder
// costed at the OpenBLAS rate of the same products.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_blas.h"
#include "bench_model.h"
#include "medasr_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kLayers = 16, kH = 512, kHeads = 8, kFF = 2048, kKernel = 15, kSubKernel = 5, kSubChannels = 512,
              kMels = 128, kExtraPieces = 500;
constexpr double kSeconds = 20.0;

int conv_frames(int x) { return x < kSubKernel ? 0 : (x - kSubKernel) / 2 + 1; }

// Flops of the encoder's products for T mel frames, T1 after the first convolution and T2 encoder
// frames: the subsampling's dense layers and convolutions, then per block the two feed-forward
// halves, the four attention projections, the scores and the weighted sum, the two pointwise
// convolutions; then the CTC head over `vocab` classes.
double encoder_flops(double T, double T1, double T2, double vocab) {
  double f = double(kMels) * kH * T + double(kSubKernel) * kH * kH * T1 + double(kSubKernel) * kH * kSubChannels * T2 +
             double(kSubChannels) * kH * T2;
  const double block = 4.0 * kH * kFF * T2 + 4.0 * kH * kH * T2 + 2.0 * T2 * T2 * kH + 3.0 * kH * kH * T2;
  f += kLayers * block + kH * vocab * T2;
  return 2.0 * f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("medasr-bench: %d blocks, width %d, %d heads, feed-forward %d, %d mels, 40 ms frames, "
              "F16 matrices, %.0f s\n",
              kLayers, kH, kHeads, kFF, kMels, kSeconds);
  transcribe::fixtures::MedasrSpec spec;
  spec.name = "medasr-bench";
  spec.n_layers = kLayers;
  spec.hidden = kH;
  spec.n_heads = kHeads;
  spec.intermediate = kFF;
  spec.conv_kernel = kKernel;
  spec.sub_kernel = kSubKernel;
  spec.sub_channels = kSubChannels;
  spec.num_mels = kMels;
  spec.max_pos_emb = 5000;
  spec.extra_pieces = kExtraPieces;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  if (!transcribe::fixtures::time_bench_model("medasr", threads, kSeconds, [&](const std::string& path) {
        return transcribe::fixtures::write_medasr(spec, path).has_value();
      }))
    return 1;
  const int T = static_cast<int>((kSeconds * 16000 - spec.win_length) / spec.hop_length) + 1;
  const int T1 = conv_frames(T), T2 = conv_frames(T1);
  const double vocab = static_cast<double>(transcribe::fixtures::medasr_pieces(spec).size());
  const double gemm =
      transcribe::fixtures::blas_rate(T2, threads, {{kFF, kH}, {kH, kFF}, {kH, kH}, {2 * kH, kH}});
  std::printf("medasr_encoder_gemm_bound_rtf_t%d %.4f\n", threads, encoder_flops(T, T1, T2, vocab) / gemm / kSeconds);
  return 0;
}
