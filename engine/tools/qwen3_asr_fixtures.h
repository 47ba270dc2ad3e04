// Writers of tiny qwen3_asr model files: every key of the family, every tensor of its catalogue
// (one encoder block and two decoder layers by default, 128 mels, chunks of 100 frames), a
// byte-level BPE tokenizer holding the chat pieces, "<asr_text>", the audio placeholders and the
// pieces of "language English", and the optional front-end tensors. Weights are seeded random
// values, or "scripted": the decoder zero but for one-hot embeddings and a first-layer
// feed-forward that maps each of "Ċ", "language", "ĠEnglish", "<asr_text>", "hi" to the next, so
// that greedy decoding spells "language English<asr_text>hi" whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct Qwen3AsrSpec {
  std::string name = "tiny-qwen3-asr";
  std::string variant;  // "stt.variant", omitted when empty
  int enc_layers = 1, d_model = 16, enc_heads = 2, ffn_dim = 32, num_mels = 128, channels = 4, n_window = 50;
  int dec_layers = 2, hidden = 16, intermediate = 16, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  int mrope_t = 2, mrope_h = 1, mrope_w = 1;
  int vocab_size = 0;  // more than the standard pieces adds "w<n>" pieces
  bool frontend_tensors = true;
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  bool scripted = false;
  bool script_eos = true;    // false: "hi" follows "hi" for ever
  bool script_empty = false;  // the end token follows "Ċ" at once
  int script_words = 0;       // this many padding pieces "w<n>" follow "hi" before the end token
  uint32_t seed = 1;
  float scale = 0.3f;
  // Broken files: pieces, keys or tensors left out, keys replaced afterwards, tensors reshaped or retyped.
  std::vector<std::string> omit_pieces;
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

// The pieces of the fixture's tokenizer (id = index); the end token is "<|endoftext|>".
std::vector<std::string> qwen3_asr_pieces(const Qwen3AsrSpec& spec);

vt::gguf::Result<void> write_qwen3_asr(const Qwen3AsrSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
