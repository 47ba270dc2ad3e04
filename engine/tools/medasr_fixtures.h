// Writers of tiny medasr model files: every key of the family, every tensor of its catalogue (two
// blocks of width 16 with two heads by default, 16 mels from a 320-point transform), and a
// tokenizer whose class 0 is the blank and classes 1–3 the special pieces. Weights are seeded
// random values, or "scripted": a CTC head of biases only whose best class on every frame is the
// first script piece.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace transcribe::fixtures {

struct MedasrSpec : FileEdits {
  std::string name = "tiny-medasr";
  std::string variant;  // "stt.variant", omitted when empty
  int n_layers = 2, hidden = 16, n_heads = 2, intermediate = 32, conv_kernel = 3;
  int sub_kernel = 3, sub_channels = 8, max_pos_emb = 5000;
  int num_mels = 16, n_fft = 320, win_length = 320, hop_length = 160;
  float ff_residual_w0 = 1.0f, ff_residual_w1 = 0.5f, conv_residual_w0 = 1.0f, conv_residual_w1 = 1.0f;
  float rope_theta = 10000.0f, layer_norm_eps = 1e-5f;
  int extra_pieces = 0;                  // "▁w<n>" pieces after the standard ones
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  std::vector<std::string> script;
  bool scripted = false;
  uint32_t seed = 1;
  float scale = 0.3f;
};

// The pieces of a fixture's tokenizer: "<blank>", "<s>", "</s>", "<unk>", then text pieces.
std::vector<std::string> medasr_pieces(const MedasrSpec& spec);

vt::gguf::Result<void> write_medasr(const MedasrSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
