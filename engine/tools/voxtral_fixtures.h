// Writers of tiny voxtral model files: every key of the family and every tensor of its catalogue
// (one encoder block with 8 source positions and a downsampling of 4, so that a chunk is 16 mel
// frames, 0.16 s, and gives 2 audio embeddings; two decoder layers), and a byte-level BPE
// tokenizer holding the control tokens, every printable ASCII character, the pieces of "lang:"
// and the script's words. Weights are seeded random values, or "scripted": the decoder zero but
// for one-hot embeddings and head and a first-layer feed-forward that maps the prompt's last token
// ("[TRANSCRIBE]" or "[/INST]") to the script's first word, each word to the next and the last to
// the end token, so that greedy decoding spells the script whatever the audio.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/writer.h"
#include "tensor/types.h"

namespace transcribe::fixtures {

struct VoxtralSpec {
  std::string name = "tiny-voxtral";
  std::string variant;  // "stt.variant", omitted when empty
  int enc_layers = 1, d_model = 16, enc_heads = 2, ffn_dim = 32, num_mels = 128, source_positions = 8, downsample = 4;
  int dec_layers = 2, hidden = 16, intermediate = 16, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  // The chunk: "stt.frontend.chunk_length", "n_samples" and "nb_max_frames".
  int chunk_length = 0, chunk_samples = 2560, chunk_frames = 16;
  int vocab_size = 0;  // more than the standard pieces adds "w<n>" pieces
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  bool scripted = false;
  std::vector<std::string> script = {"hello", "\xC4\xA0world"};  // byte-level pieces
  bool script_eos = true;  // false: the last word follows itself for ever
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

// The pieces of the fixture's tokenizer (id = index): "<unk>", "<s>" (bos), "</s>" (end), the
// control tokens, "[AUDIO]" (the audio placeholder), then the text pieces.
std::vector<std::string> voxtral_pieces(const VoxtralSpec& spec);

vt::gguf::Result<void> write_voxtral(const VoxtralSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
