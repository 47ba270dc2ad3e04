// Writers of tiny funasr_nano model files: every key of the family, every tensor of its catalogue
// (three encoder blocks and one tp block over 8 mels × LFR 7/6, one adaptor block, two decoder
// layers by default), and a byte-level BPE tokenizer holding every byte piece (so any prompt text
// encodes), the chat pieces and "hi". Weights are seeded random values, or "scripted": the decoder
// zero but for one-hot embeddings and a first-layer feed-forward that maps "Ċ" (the prompt's last
// piece) to "hi" and "hi" to the end token, so that greedy decoding writes "hi" whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct FunasrNanoSpec {
  std::string name = "tiny-funasr-nano";
  std::string variant;  // "stt.variant", omitted when empty
  int n_blocks = 3, tp_blocks = 1, d_model = 16, enc_heads = 2, d_ff = 32, kernel = 5;
  int num_mels = 8, lfr_m = 7, lfr_n = 6, win_length = 400, hop_length = 160;
  int adaptor_blocks = 1, pre_ffn = 24, block_ffn = 32, adaptor_heads = 2, adaptor_d_head = 8;
  int dec_layers = 2, hidden = 16, intermediate = 16, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  bool low_frame_rate = true;
  bool defaulted_bools = false;  // the six BOOL keys left out (their defaults apply)
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type fsmn_type = vt::Type::F32;    // memory kernels
  bool scripted = false;
  bool script_eos = true;  // false: "hi" follows "hi" for ever
  bool script_empty = false;  // the end token follows "Ċ" at once
  int script_words = 0;       // this many padding pieces "w<n>" follow "hi" before the end token
  std::vector<std::string> script_after_hi;  // pieces written after "hi" (a byte piece such as "ÿ" for 0xFF)
  int vocab_size = 0;         // more than the standard pieces adds padding pieces "w<n>"
  uint32_t seed = 5;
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

// The pieces of the fixture's tokenizer (id = index); the end token is "<|endoftext|>" (id 0).
std::vector<std::string> funasr_nano_pieces(const FunasrNanoSpec& spec);

vt::gguf::Result<void> write_funasr_nano(const FunasrNanoSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
