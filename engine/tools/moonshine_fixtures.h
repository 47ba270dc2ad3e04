// Writers of tiny moonshine model files: a byte-level vocabulary with a few merged pieces and
// three control tokens, seeded random weights, scripted decoders that emit a chosen chain of
// tokens, and broken variants (keys, tensors, types and shapes changed).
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

// Ids of the moonshine fixture vocabulary.
struct MoonshineTokenIds {
  int32_t bos = 0, eos = 0, pad = 0;
  int32_t hello = 0, space_hello = 0, space_world = 0, space = 0;
  int32_t vocab_size = 0;
};
MoonshineTokenIds moonshine_token_ids(int extra_pieces = 0);

struct MoonshineSpec {
  std::string name = "tiny-moonshine";
  int enc_layers = 2, dec_layers = 2, d_model = 32, n_heads = 2, enc_ffn = 64, dec_ffn = 32;
  int max_positions = 64;
  int extra_pieces = 0;  // plain pieces "<extra_N>" after the control tokens (a larger vocabulary)
  int pad_head_dim = 0;
  float partial_rotary = 0.9f;
  std::vector<int32_t> conv_kernels = {127, 7, 3}, conv_strides = {64, 3, 2};
  vt::Type weight_type = vt::Type::F32;  // every linear weight
  vt::Type conv_type = vt::Type::F32;    // the three stem kernels
  uint32_t seed = 7;
  float scale = 0.3f;
  // A scripted decoder: the decoder start token followed by the tokens it then emits, one after
  // the other (the last one is emitted again and again unless it is the end token).
  std::vector<int32_t> script;
  // Broken files: keys left out, replaced afterwards, tensors left out or reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
};

vt::gguf::Result<void> write_moonshine(const MoonshineSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
