// Writers of tiny gigaam model files: every key of the family, every tensor of its catalogue (two
// encoder blocks of width 16 by default, 16 mels from a 320-point transform), a tokenizer whose
// last piece is the blank, and either head. Weights are seeded random values, or "scripted": a
// CTC head of biases only that gives the first script piece at every frame, or an RNN-T joint that
// emits the script pieces one after another (then the blank, or the last piece again and again).
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace transcribe::fixtures {

struct GigaamSpec : FileEdits {
  std::string name = "tiny-gigaam";
  std::string variant;       // "stt.variant", omitted when empty
  std::string head = "rnnt";  // "stt.gigaam.head_kind": "ctc" or "rnnt"
  int n_layers = 2, d_model = 16, n_heads = 2, d_ff = 32, conv_kernel = 3, subs_kernel = 3;
  int num_mels = 16, n_fft = 320, win_length = 320, hop_length = 160;
  int pred_layers = 1, joint_hidden = 32;
  int extra_pieces = 0;  // "▁w<n>" pieces after the standard ones
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  std::vector<std::string> script;
  bool scripted = false;
  bool script_blank = true;  // after the script the blank; otherwise the last piece again
  uint32_t seed = 1;
  float scale = 0.3f;
};

// The pieces of a fixture's tokenizer; the last is the blank "<blk>".
std::vector<std::string> gigaam_pieces(const GigaamSpec& spec);

vt::gguf::Result<void> write_gigaam(const GigaamSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
