// Writers of tiny realtime voxtral model files: every key of the family and every tensor of its
// catalogue (one encoder block with a sliding window of 8 frames, a downsampling of 4, two decoder
// layers with their ada projections, 16 mels), a byte-level BPE tokenizer whose ids 3 … 31 are
// control pieces and id 32 the streaming pad token, and optionally the front end's two tables.
// Weights are seeded random values.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace transcribe::fixtures {

struct VoxtralRealtimeSpec : FileEdits {
  std::string name = "tiny-voxtral-realtime";
  std::string variant;  // "stt.variant", omitted when empty
  int enc_layers = 1, d_model = 16, enc_heads = 2, enc_head_dim = 8, ffn_dim = 32, num_mels = 16;
  int enc_positions = 64, enc_window = 8, downsample = 4;
  int dec_layers = 2, hidden = 16, intermediate = 24, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int dec_window = 64, max_positions = 4096;
  int ada_hidden = 8, default_delay = 6, audio_length_per_tok = 8;
  int vocab_size = 0;  // more than the standard pieces adds "w<n>" pieces
  bool frontend_tables = false;  // "frontend.mel_filterbank" and "frontend.window"
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  // Scripted: zero audio embeddings and a decoder that maps the streaming pad token to the script's
  // first piece, each piece to the next and the last to the end token, whatever the audio.
  bool scripted = false;
  std::vector<std::string> script = {"hello", "\xC4\xA0world"};  // byte-level pieces in the vocabulary
  uint32_t seed = 1;
  float scale = 0.3f;
  std::vector<std::string> omit_pieces;  // broken files: tokenizer pieces left out (the rest in FileEdits)
};

// The pieces of the fixture's tokenizer (id = index): "<unk>", "<s>" (bos), "</s>" (end), control
// pieces "[CTRL_<i>]" up to id 31, "[STREAMING_PAD]" (id 32), then the text pieces.
std::vector<std::string> voxtral_realtime_pieces(const VoxtralRealtimeSpec& spec);

vt::gguf::Result<void> write_voxtral_realtime(const VoxtralRealtimeSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
