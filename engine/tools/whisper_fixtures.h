// Writers of tiny whisper model files: a byte-level BPE vocabulary with merges followed by the
// special, language, task and timestamp tokens in the multilingual or English-only id layout,
// seeded random weights, and broken variants (keys, tensors, types and shapes changed).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "legacy_whisper_writer.h"
#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

// The ids of the control tokens of one layout.
struct WhisperTokenIds {
  int32_t eot = 0, sot = 0, first_language = 0, translate = 0, transcribe = 0, start_of_lm = 0, prev = 0,
          no_speech = 0, no_timestamps = 0, timestamp_begin = 0;
  int32_t n_timestamps = 1501;  // <|0.00|> … <|30.00|>
  int32_t vocab_size = 0;
};

struct WhisperVocab {
  std::vector<std::string> pieces;
  std::vector<std::string> merges;
  std::vector<int32_t> token_types;  // 1 normal, 3 control
  WhisperTokenIds ids;
};

// The vocabulary of a layout: the multilingual one has one more text piece than the English-only
// one, so every control id is one higher, as in the full-size models. With `text_pieces` the text
// part is padded with filler words ("x123") up to that many pieces, which gives the full-size ids.
WhisperVocab whisper_vocab(bool multilingual, const std::vector<std::string>& languages, int32_t text_pieces = 0);

struct WhisperSpec {
  std::string name = "tiny-whisper";
  std::string variant;  // "stt.variant", omitted when empty
  bool multilingual = true;
  std::vector<std::string> languages = {"en", "de", "fr"};
  bool lang_detect = true;  // "stt.capability.lang_detect"
  int enc_layers = 2, dec_layers = 2, d_model = 16, n_heads = 2, ffn_dim = 32, num_mels = 16;
  int max_source_positions = 1500, max_target_positions = 448;
  vt::Type weight_type = vt::Type::F32;  // projections and the token embedding
  vt::Type conv_type = vt::Type::F32;    // the two convolution kernels
  uint32_t seed = 1;
  float scale = 0.3f;
  bool zero_weights = false;  // every projection, kernel and bias 0 and every norm weight 1
  int32_t text_pieces = 0;  // see whisper_vocab; the legacy format needs the full-size layout
  // Broken files: keys left out, replaced afterwards, tensors left out or reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
  std::map<std::string, std::vector<float>> tensor_values;
};

// What a scripted decoder picks (see scripted_whisper).
struct WhisperScript {
  std::vector<int32_t> tokens;      // the pick after decoder position p is tokens[p]; the last entry repeats
  std::map<int32_t, float> logits;  // a token's logit where it is the pick (40 when absent)
  // Tokens that point along another token's direction with a logit of their own, so they come
  // next to that token wherever it is the pick: token → {that token, its logit}.
  std::map<int32_t, std::pair<int32_t, float>> shadows;
};

// `base` with a scripted decoder: zero weights and biases everywhere, so every block passes its
// input through and the audio is never seen, width 32. The k-th distinct token of the script
// (shadows included) embeds along the zero-sum direction e(2k) - e(2k+1), scaled to its logit;
// position p of the position table points along the direction of tokens[p], far longer than any
// embedding; the final norm keeps the direction. So after position p the decoder picks tokens[p]
// with that logit (every other token 0, a shadow its own), whatever the input token and audio.
// At most 16 distinct tokens.
WhisperSpec scripted_whisper(const WhisperScript& script, WhisperSpec base = WhisperSpec{});

// The weights of a spec in catalogue order with their sizes and values (the PyTorch reference
// and the legacy writer read the same ones).
struct WhisperTensorData {
  std::string name;
  std::vector<int64_t> ne;
  std::vector<float> values;
  vt::Type type = vt::Type::F32;
};
std::vector<WhisperTensorData> whisper_tensors(const WhisperSpec& spec);

vt::gguf::Result<void> write_whisper(const WhisperSpec& spec, const std::string& path);

// A spec in the full-size id layout the legacy format implies: 80 mels, text pieces padded to
// 50257 (multilingual) or 50256, and 99 language slots (100 with `hundred_languages`), so the
// vocabulary has 51865, 51864 or 51866 entries.
WhisperSpec full_layout_whisper(bool multilingual, bool hundred_languages = false);

using convert::legacy_tensor_name;
using convert::legacy_tensor_record;

// The legacy file of a fixture model (whose vocabulary must have the full-size layout): header, the
// front end's filterbank, the text pieces as raw bytes and every weight of the fixture except the
// front-end tables, the convolution biases stored as [1, width]. Byte offsets: the header values
// are 4-byte fields from offset 4 in file order, the filterbank sizes at 48 and 52, the word
// count at 56 + 804 x mels.
std::string legacy_whisper_bytes(const WhisperSpec& spec);
vt::gguf::Result<void> write_legacy_whisper(const WhisperSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
