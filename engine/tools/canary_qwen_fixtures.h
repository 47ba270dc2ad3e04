// Writers of tiny canary_qwen model files: every key of the family, every tensor of its catalogue
// (two conformer blocks, the perception projection and two decoder layers by default, 128 mels,
// subsampling by 8), and a byte-level BPE tokenizer with the chat pieces, the audio locator,
// "<asr_text>" and the characters of the fixed prompt. Weights are seeded random values, or
// "scripted": the decoder zero but for one-hot embeddings and a first-layer feed-forward that maps
// the prompt's last piece "Ċ" to "<asr_text>", that to "hi" and "hi" to the end token, so that
// greedy decoding spells "<asr_text>hi" whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct CanaryQwenSpec {
  std::string name = "tiny-canary-qwen";
  int enc_layers = 2, d_model = 16, enc_heads = 2, d_ff = 32, conv_kernel = 3, channels = 4;
  int subsampling_factor = 8, num_mels = 128;
  int dec_layers = 2, hidden = 16, intermediate = 16, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  int vocab_size = 0;  // more than the standard pieces adds "w<n>" pieces
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  bool scripted = false;
  bool script_eos = true;     // false: "hi" follows "hi" for ever
  bool script_empty = false;  // the end token follows "Ċ" at once
  int script_words = 0;       // this many pieces "w<n>" follow "hi" before the end token
  uint32_t seed = 1;
  float scale = 0.3f;
  // Broken files: keys left out or replaced afterwards, tensors left out, reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

// The pieces of the fixture's tokenizer (id = index); the end token is "<|endoftext|>" (0).
std::vector<std::string> canary_qwen_pieces(const CanaryQwenSpec& spec = {});
// The id of `piece` among the standard pieces (the padding pieces follow them), or −1.
int canary_qwen_piece_id(const std::string& piece);

vt::gguf::Result<void> write_canary_qwen(const CanaryQwenSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
