// Writers of tiny non-autoregressive granite_speech model files: every key of the family, every
// tensor of its catalogue (two encoder blocks, one projector block and two decoder layers by
// default, 16 mels, attention blocks of 8 frames, projector windows of 4 frames with 2 queries), a
// unigram tokenizer whose end token is id 1, and the optional front-end tables. Weights are seeded
// random values, or "scripted": bias-only CTC heads (every frame speech and every step the first
// pass's class, or every frame blank for `silent`) and a decoder that passes each slot through
// untouched but for the output head, which maps the first-pass piece to the script's text piece.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace transcribe::fixtures {

struct GraniteNarSpec : FileEdits {
  int enc_layers = 2, enc_hidden = 16, enc_heads = 2, enc_head_dim = 8, num_mels = 16, ctc_classes = 6;
  int ff_mult = 2, conv_kernel = 3, conv_expansion = 2, max_pos_emb = 16, context_size = 8;
  int bpe_classes = -1;  // -1: one more than the vocabulary (blank 0); 0: no BPE head
  int bpe_pool_window = 2, bpe_blank_id = 0;
  bool write_bpe_blank_id = true;
  std::vector<int32_t> layer_indices = {-1};
  bool write_layer_indices = true;
  int prj_layers = 1, prj_hidden = 16, prj_mlp_ratio = 2, prj_heads = 2, block_size = 4, downsample_rate = 2;
  int text_layers = 2, text_hidden = 16, text_intermediate = 24, text_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  int vocab_size = 16;
  float embedding_multiplier = 2.0f, logits_scaling = 4.0f, attention_multiplier = 0.25f, residual_multiplier = 0.5f;
  bool frontend_tensors = true;
  vt::Type weight_type = vt::Type::F32;
  vt::Type conv_type = vt::Type::F32;
  bool scripted = false;
  bool silent = false;  // scripted: every frame blank in the middle CTC head
  uint32_t seed = 1;
  float scale = 0.3f;
};

// The pieces of the fixture's tokenizer (id = index).
std::vector<std::string> granite_nar_pieces(const GraniteNarSpec& spec);
// The scripted fixture's first-pass piece and the text its decoder writes for it.
inline constexpr const char* kGraniteNarDraftPiece = "\xE2\x96\x81" "draft";
inline constexpr const char* kGraniteNarScriptText = "hello world";

vt::gguf::Result<void> write_granite_nar(const GraniteNarSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
