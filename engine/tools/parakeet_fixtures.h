// Writers of tiny parakeet model files: every head (TDT, RNN-T, CTC), attention style, norm kind,
// bias and prompt setting and weight type, with seeded random weights or "scripted" weights
// (zero everywhere but a prediction-network chain) that make a decoder emit a known sequence.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct ParakeetSpec {
  std::string name = "tiny-parakeet";
  std::string variant;  // "stt.variant", omitted when empty
  std::string head = "tdt";
  std::string style = "regular";
  int n_layers = 2, d_model = 16, n_heads = 2, d_ff = 32, conv_kernel = 3, channels = 4, num_mels = 16;
  bool xscaling = true;
  int att_left = -1, att_right = -1;
  std::vector<int> att_choices;  // flattened (left, right) pairs; key omitted when empty
  std::vector<int> chunk_left, chunk_chunk, chunk_right;  // keys omitted when empty
  int conv_left = -1, conv_right = -1;                    // keys omitted when negative
  bool layer_norm = false;
  bool use_bias = true;
  int pred_hidden = 8, pred_layers = 1, joint_hidden = 8;
  std::vector<int> durations = {0, 1, 2, 3, 4};
  int vocab_size = 0;  // pieces; more than the standard ones adds "▁w<n>" pieces, 0 keeps the standard set
  // Language prompt: locales with their ids; none when empty.
  std::vector<std::pair<std::string, int>> prompt_locales;
  int num_prompts = 3, prompt_hidden = 8;
  vt::Type weight_type = vt::Type::F32;  // linear weights
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  // Scripted: (piece, TDT duration) emitted one after another from the start, then blank.
  std::vector<std::pair<std::string, int>> script;
  uint32_t seed = 1;
  float scale = 0.3f;
  // Broken files: keys left out, replaced afterwards, tensors left out or reshaped or retyped.
  std::vector<std::string> omit_keys;
  // Set by the tests, directly or through the edits of engine/core/tests/fixture_edits.h.
  std::function<void(vt::gguf::Writer&)> edit_keys;
  std::vector<std::string> omit_tensors;
  std::map<std::string, std::vector<int64_t>> tensor_shapes;
  std::map<std::string, vt::Type> tensor_types;
  std::map<std::string, std::vector<float>> tensor_values;
};

// The sentencepiece-style pieces of every fixture ("▁" marks a word start); the blank is the id after the last.
const std::vector<std::string>& parakeet_pieces();
// The pieces of one spec: the standard ones, grown to `vocab_size`.
std::vector<std::string> parakeet_pieces(const ParakeetSpec& spec);

vt::gguf::Result<void> write_parakeet(const ParakeetSpec& spec, const std::string& path);

// A cache-aware streaming model (RNN-T head, chunked limited attention, causal convolution); with
// `scripted` its decoder says "hello world" whatever it hears.
ParakeetSpec cache_aware_streaming_spec(bool scripted = false);

}  // namespace transcribe::fixtures
