// Benchmark helper: granite's conformer encoder as the granite benchmarks size and cost it.
#pragma once

#include <cmath>

namespace transcribe::fixtures {

struct GraniteEncoderDims {
  int layers, hidden, ff_mult, expansion, block, mels, ctc, heads, kernel, max_pos;
};

// The encoder both benchmarks run: 12 blocks of width 1024, 8 heads, feed-forward 4096, 2048
// convolution channels, kernel 15, attention blocks of 200 frames over 80 stacked mel pairs.
inline constexpr GraniteEncoderDims kBenchEncoder = {12, 1024, 4, 2, 200, 80, 348, 8, 15, 512};

// Gives a fixture description (either granite family's) the encoder `d`.
template <typename Spec>
void set_encoder(Spec& s, const GraniteEncoderDims& d) {
  s.enc_layers = d.layers;
  s.enc_hidden = d.hidden;
  s.enc_heads = d.heads;
  s.enc_head_dim = d.hidden / d.heads;
  s.num_mels = d.mels;
  s.ctc_classes = d.ctc;
  s.ff_mult = d.ff_mult;
  s.conv_kernel = d.kernel;
  s.conv_expansion = d.expansion;
  s.max_pos_emb = d.max_pos;
  s.context_size = d.block;
}

// Multiply-adds of the encoder's products for T stacked frames: the input layer, every block
// (feed-forward halves, attention projections and block-local scores, pointwise convolutions) and
// the middle block's CTC head and bypass.
inline double granite_encoder_mads(double T, const GraniteEncoderDims& d) {
  const double H = d.hidden, M = double(d.ff_mult) * d.hidden, E = double(d.expansion) * d.hidden, I = 2.0 * d.mels;
  const double blocks = std::ceil(T / d.block), S = d.block;
  double block = 2 * 2.0 * H * M * T;  // two feed-forward halves, two products each
  block += 4.0 * H * H * T;             // q, the key/value pair, out
  block += 3.0 * blocks * S * S * H;    // scores, relative-position scores, weighted values
  block += H * 2 * E * T + E * H * T;   // the two pointwise convolutions
  return I * H * T + d.layers * block + 2.0 * H * d.ctc * T;
}

}  // namespace transcribe::fixtures
