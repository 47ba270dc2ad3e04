// Writers of tiny canary model files: every key of the family (special ids, language lists and
// pairs, front end), every tensor of its catalogue (two encoder blocks and two decoder layers by
// default, 128 mels, subsampling by 8), a tokenizer with the prompt pieces, and the optional
// front-end tensors. Weights are seeded random values, or "scripted": the decoder's weights zero
// and its embeddings, positions and head chosen so that greedy decoding spells a set sequence
// whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct CanarySpec {
  std::string name = "tiny-canary";
  std::string prompt_format = "canary2";  // "canary" or "canary2"
  bool single_sp = false;
  bool space_piece = true;  // the "▁" piece in the tokenizer
  int enc_layers = 2, enc_d_model = 16, enc_heads = 2, enc_d_ff = 32, conv_kernel = 3, channels = 4;
  int subsampling_factor = 8, num_mels = 128, pos_emb_max_len = 5000;
  int dec_layers = 2, dec_d_model = 16, dec_heads = 2, dec_d_ff = 32, max_position = 64;
  bool encoder_decoder_proj = false;
  std::string activation = "relu";
  int n_fft = 512;
  bool frontend_tensors = true;  // "frontend.mel_filterbank" and "frontend.window"
  bool with_eos = true;          // "tokenizer.ggml.eos_token_id"
  // "stt.canary.tokenizer.lang_codes", "general.languages", and the codes that get a
  // "stt.canary.special.lang.<code>_id" key (all pieces "<|code|>" exist either way).
  std::vector<std::string> lang_codes = {"en", "de"};
  std::vector<std::string> general_languages = {"en", "de", "fr"};
  std::vector<std::string> lang_keys = {"en", "de", "fr"};
  std::vector<std::string> pairs;  // "stt.translation.pairs", omitted when empty
  int vocab_size = 0;              // more than the standard pieces adds "▁w<n>" pieces
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  // Scripted decoding: these pieces one after another from the first generated token, then
  // "<|endoftext|>" when `script_eos`, else "▁la" up to the last position.
  std::vector<std::string> script;
  bool scripted = false;
  bool script_eos = true;
  uint32_t seed = 1;
  float scale = 0.3f;
  // Broken files: keys left out or replaced afterwards, tensors left out, added, reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

// The pieces of a fixture's tokenizer.
std::vector<std::string> canary_pieces(const CanarySpec& spec);
// The id of `piece` in the fixture's tokenizer, or −1.
int canary_piece_id(const CanarySpec& spec, const std::string& piece);
// The prompt length of the fixture's format: 5, or 9 (10 with single_sp).
int canary_prompt_length(const CanarySpec& spec);

vt::gguf::Result<void> write_canary(const CanarySpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
