// Writers of tiny moonshine_streaming model files: a sentencepiece-style vocabulary with the
// start, end and padding tokens, seeded random weights, scripted decoders that emit a chosen chain
// of tokens, and broken variants (keys, tensors, types
// and shapes changed).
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

struct MoonshineStreamingSpec {
  std::string name = "tiny-moonshine-streaming";
  int enc_layers = 2, enc_d_model = 32, enc_heads = 2, enc_head_dim = 16, enc_ffn = 64;
  int dec_layers = 2, dec_d_model = 32, dec_heads = 2, dec_ffn = 32;
  int frame_len = 80;
  int max_positions = 64;
  std::vector<int32_t> windows = {16, 4, 16, 0};  // (left, right) per encoder layer
  bool adapter_proj = false;
  vt::Type weight_type = vt::Type::F32;  // every matrix
  vt::Type conv_type = vt::Type::F32;    // the two stem kernels
  uint32_t seed = 13;
  float scale = 0.3f;
  // A scripted decoder: the start token followed by the tokens it then emits, one after the other
  // (the last one again and again unless it is the end token), whatever the audio.
  std::vector<int32_t> script;
  // Broken files: keys left out, replaced afterwards, tensors left out or reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

// Token ids of the fixture vocabulary: "▁hello", "▁world" and "▁" are plain pieces.
inline constexpr int32_t kMsStart = 1, kMsEnd = 2, kMsPad = 3, kMsHello = 4, kMsWorld = 5, kMsSpace = 6, kMsVocab = 8;

vt::gguf::Result<void> write_moonshine_streaming(const MoonshineStreamingSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
