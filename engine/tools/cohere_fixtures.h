// Writers of tiny cohere_asr model files: every key of the family, every tensor of its catalogue
// (two encoder blocks and two decoder layers by default, 128 mels, subsampling by 8), a tokenizer
// with the prompt pieces and "<|endoftext|>", and the optional front-end tensors. Weights are
// seeded random values, or "scripted": the decoder's weights zero and its embeddings chosen so
// that greedy decoding spells a set sequence whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct CohereSpec {
  std::string name = "tiny-cohere";
  std::string variant;  // "stt.variant", omitted when empty
  int enc_layers = 2, d_model = 16, enc_heads = 2, d_ff = 32, conv_kernel = 3, channels = 4;
  int subsampling_factor = 8, num_mels = 128, pos_emb_max_len = 5000;
  int dec_layers = 2, hidden = 16, dec_heads = 2, inner = 32, max_seq_len = 64;
  std::string activation = "relu";
  std::string pad_mode;  // "stt.frontend.pad_mode", omitted when empty
  bool frontend_tensors = true;  // "frontend.mel_filterbank" and "frontend.window"
  bool with_eos = true;          // "tokenizer.ggml.eos_token_id"
  std::vector<std::string> languages = {"en", "de"};  // "<|xx|>" pieces (and the language list)
  int vocab_size = 0;  // more than the standard pieces adds "▁w<n>" pieces
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  // Scripted decoding: these pieces one after another from the first generated token, then
  // "<|endoftext|>" when `script_eos`, else "▁la" up to the last position.
  std::vector<std::string> script;
  bool scripted = false;
  bool script_eos = true;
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

// The pieces of every fixture's tokenizer.
std::vector<std::string> cohere_pieces(const CohereSpec& spec);

vt::gguf::Result<void> write_cohere(const CohereSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
