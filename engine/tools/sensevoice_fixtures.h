// Writers of tiny sensevoice model files: a sentencepiece-style vocabulary with the language,
// event, emotion and text-normalisation control tokens, seeded random weights, scripted networks
// whose prefix frames and audio frames emit chosen tokens, and broken variants (keys, tensors,
// types and shapes changed).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

// Ids of the sensevoice fixture vocabulary; id 0 is the blank.
struct SenseVoiceTokenIds {
  int32_t blank = 0;
  int32_t zh = 0, en = 0, yue = 0, ja = 0, ko = 0, nospeech = 0;
  int32_t speech = 0, neutral = 0, withitn = 0, woitn = 0;
  int32_t hello = 0, world = 0;  // "▁hello", "▁world"
  int32_t vocab_size = 0;
};
SenseVoiceTokenIds sensevoice_token_ids(int extra_pieces = 0);

// Rows of the prefix table the fixture's keys name.
struct SenseVoiceRows {
  int32_t lang_auto = 0, lang_zh = 3, lang_en = 4, lang_yue = 7, lang_ja = 11, lang_ko = 12, lang_nospeech = 13;
  int32_t withitn = 14, woitn = 15;
};

struct SenseVoiceSpec {
  std::string name = "tiny-sensevoice";
  std::string variant;  // "stt.variant", omitted when empty
  int n_blocks = 3, tp_blocks = 2, d_model = 32, n_heads = 4, d_ff = 64, kernel = 5;
  int num_mels = 8, lfr_m = 7, lfr_n = 6, win_length = 400, hop_length = 160, n_fft = 512;
  int extra_pieces = 0;  // plain pieces "<extra_N>" after the others (a larger vocabulary)
  vt::Type weight_type = vt::Type::F32;  // every matrix
  vt::Type fsmn_type = vt::Type::F32;    // the memory-block kernels
  uint32_t seed = 11;
  float scale = 0.3f;
  // A scripted network: each prefix frame emits the control token of its row (the automatic
  // language row emits `auto_token`), and every audio frame emits `audio_token` (0: blank),
  // whatever the audio.
  bool scripted = false;
  int32_t auto_token = -1;   // −1: "<|en|>"
  int32_t audio_token = -1;  // −1: "▁hello"
  // Broken files: keys left out, replaced afterwards, tensors left out or reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

vt::gguf::Result<void> write_sensevoice(const SenseVoiceSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
