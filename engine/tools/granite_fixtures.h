// Writers of tiny granite_speech model files: every key of the family, every tensor of its
// catalogue (two encoder blocks, one Q-former layer and two decoder layers by default, 16 mels,
// attention blocks of 8 frames, projector windows of 6), a byte-level tokenizer holding every byte,
// the family's special pieces and the pieces of a script, and the optional front-end tables.
// Weights are seeded random values, or "scripted": the decoder zero but for one-hot embeddings and
// a first-layer feed-forward that maps the prompt's last token to the script's first piece and each
// piece to the next, so that greedy decoding spells the script whatever the audio.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace transcribe::fixtures {

struct GraniteSpec : FileEdits {
  std::string name = "tiny-granite-speech";
  std::string variant;  // "stt.variant", omitted when empty
  int enc_layers = 2, enc_hidden = 16, enc_heads = 2, enc_head_dim = 8, num_mels = 16, ctc_classes = 10;
  int ff_mult = 2, conv_kernel = 3, conv_expansion = 2, max_pos_emb = 16, context_size = 8;
  std::vector<int32_t> cat_hidden_layers;  // written only when not empty
  int prj_layers = 1, prj_hidden = 16, prj_intermediate = 32, prj_heads = 2, window_size = 6, downsample_rate = 2;
  int dec_layers = 2, dec_hidden = 16, dec_intermediate = 24, dec_heads = 2, kv_heads = 1, head_dim = 8;
  int max_positions = 4096;
  int vocab_size = 0;  // when larger than the pieces listed, filled up with plain pieces "w<id>"
  float embedding_multiplier = 2.0f, logits_scaling = 4.0f, attention_multiplier = 0.25f, residual_multiplier = 0.5f;
  bool tied = false;           // "stt.granite.decoder.tie_word_embeddings"; no "dec.output.weight" when true
  bool role_tokens = true;     // "<|start_of_role|>", "<|end_of_role|>" and a chat template naming them
  bool word_timestamps = true; // "stt.capability.word_timestamps"
  bool frontend_tensors = true;
  vt::Type weight_type = vt::Type::F32;  // matrices
  vt::Type conv_type = vt::Type::F32;    // convolution kernels
  bool scripted = false;
  std::vector<std::string> script = {"hello", "\xC4\xA0[T:45]", "\xC4\xA0world", "\xC4\xA0[T:82]"};
  bool script_eos = true;  // false: the last piece follows itself for ever
  uint32_t seed = 1;
  float scale = 0.3f;
  std::vector<std::string> omit_pieces;  // broken files: tokenizer pieces left out (the rest in FileEdits)
};

// The sizes of granite's conformer encoder.
struct GraniteEncoderSizes {
  int layers, hidden, heads, head_dim, num_mels, ctc_classes, ff_mult, conv_kernel, conv_expansion, max_pos_emb;
};
// Appends the encoder's weights in file order: input linear, CTC projection and bypass, then the
// blocks "enc.blocks.<i>.…"; with `joined_names` a block's three-part names join their first two
// parts ("ff1_up.weight", "conv_bn.running_var").
void add_granite_encoder(std::vector<CatalogueWeight>& out, const GraniteEncoderSizes& s, bool joined_names);

// The pieces of the fixture's tokenizer (id = index); the end token "<|end_of_text|>" is id 0.
std::vector<std::string> granite_pieces(const GraniteSpec& spec);

vt::gguf::Result<void> write_granite(const GraniteSpec& spec, const std::string& path);

}  // namespace transcribe::fixtures
