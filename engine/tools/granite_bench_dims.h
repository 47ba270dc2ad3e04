// Benchmark helper: the cost of granite's conformer encoder, shared by the granite benchmarks.
#pragma once

#include <cmath>

namespace transcribe::fixtures {

struct GraniteEncoderDims {
  int layers, hidden, ff_mult, expansion, block, mels, ctc;
};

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
