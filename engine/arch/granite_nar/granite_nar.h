// The non-autoregressive granite_speech family: granite's conformer encoder with a character CTC
// head in its middle block (self-conditioning, and a per-frame speech weight) and a BPE CTC head on
// its last block that gives a first-pass token sequence; a windowed cross-attention projector with
// mean-pooled queries; and a language model that refines the first pass in one bidirectional pass
// over the audio embeddings and slots interleaving the end token with the first-pass tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "granite/granite.h"
#include "mel.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::granite_nar {

::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;
::transcribe::row::Run run;

using granite::EncoderBlock;
using granite::EncoderParams;
using granite::EncoderWeights;

struct GraniteNarParams {
  EncoderParams enc;  // its cat_hidden_layers stay empty: layer_indices name the captures
  int32_t bpe_output_dim = 0, bpe_pool_window = 0, bpe_blank_id = 0, self_cond_layer = 0;
  std::vector<int32_t> layer_indices;
  int32_t prj_n_layers = 0, prj_hidden = 0, prj_mlp_ratio = 0, prj_n_heads = 0, prj_encoder_dim = 0;
  int32_t prj_num_encoder_layers = 0, prj_block_size = 0, prj_downsample_rate = 0, prj_llm_dim = 0;
  float prj_layernorm_eps = 0.0f;
  bool prj_attn_bias = true, prj_mlp_bias = true, scale_projected_embeddings = true;
  int32_t text_n_layers = 0, text_hidden = 0, text_intermediate = 0, text_n_heads = 0, text_n_kv_heads = 0;
  int32_t text_head_dim = 0, text_max_position_embeddings = 0, text_vocab_size = 0;
  std::string text_hidden_act;
  float text_rms_norm_eps = 0.0f, text_rope_theta = 0.0f;
  bool text_tie_word_embeddings = true;
  float text_embedding_multiplier = 0.0f, text_logits_scaling = 0.0f, text_attention_multiplier = 0.0f;
  float text_residual_multiplier = 0.0f;
  int32_t text_bos_id = 0, text_eos_id = 0, text_pad_id = 0;
  std::string frontend_type;
  int32_t sample_rate = 0, num_mels = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize, pad_mode = "reflect", mel_norm = "htk";
  float pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;  // the front end's fixed band, set at load
  std::vector<std::string> ctc_chars;
};

struct ProjectorBlock {
  vt::Tensor *norm_attn_w = nullptr, *norm_attn_b = nullptr;
  vt::Tensor *q_w = nullptr, *q_b = nullptr, *k_w = nullptr, *k_b = nullptr, *v_w = nullptr, *v_b = nullptr;
  vt::Tensor *o_w = nullptr, *o_b = nullptr, *norm_ffn_w = nullptr, *norm_ffn_b = nullptr;
  vt::Tensor *fc1_w = nullptr, *fc1_b = nullptr, *fc2_w = nullptr, *fc2_b = nullptr;
};

struct LayerNormWeights {
  vt::Tensor *w = nullptr, *b = nullptr;
};

using DecoderLayer = audio_lm::DecoderLayer;  // no per-head norms, no packed gate and up

struct GraniteNarWeights {
  EncoderWeights enc;
  vt::Tensor *ctc_bpe_w = nullptr, *ctc_bpe_b = nullptr;  // null when the model has no BPE head
  vt::Tensor *layer_projector_w = nullptr, *layer_projector_b = nullptr, *out_norm_w = nullptr, *out_norm_b = nullptr;
  vt::Tensor *out_linear_w = nullptr, *out_linear_b = nullptr, *query = nullptr, *window_positions = nullptr;
  std::vector<LayerNormWeights> layer_norms;
  std::vector<ProjectorBlock> prj;
  vt::Tensor* token_embd = nullptr;
  std::vector<DecoderLayer> dec;
  vt::Tensor* output_norm = nullptr;
};

class GraniteNarModel : public ArchModel {
 public:
  ~GraniteNarModel() override;
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  GraniteNarParams hparams;
  GraniteNarWeights weights;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
  std::optional<FrontendConfig> frontend_config;
  std::optional<MelFrontend> frontend;
};

class GraniteNarSession : public ArchSession {
 public:
  explicit GraniteNarSession(GraniteNarModel* m) : ArchSession(m) {}
  GraniteNarModel& nmodel() const { return *static_cast<GraniteNarModel*>(model); }

  std::vector<float> features;    // T × 2·num_mels
  std::vector<float> enc_cat;     // the captured layers, T × (encoder_dim · layers)
  std::vector<float> ctc_logits;  // the middle block's character CTC logits, T × output_dim
  std::vector<float> bpe_logits;  // T × bpe_output_dim
  std::vector<float> audio;       // n_audio × llm_dim
  int32_t T = 0, n_audio = 0;
  bool enc_flash = false, dec_flash = true;  // read at creation; the graphs do not consult them
};

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, GraniteNarParams& hp);
transcribe_status bind_tensors(const vt::Context* ctx, const GraniteNarParams& hp, GraniteNarWeights& w);
transcribe_status fuse_batch_norm(GraniteNarModel& m);
uint64_t max_audio_ms(const GraniteNarParams& hp);

// The encoder block (counted from 1) a layer index selects: k ≥ 1 block k, 0 block 1, a negative k
// block n_layers + k + 1; 0 when that is outside 1 … n_layers.
int32_t captured_block(int32_t index, int32_t n_layers);

// The encoder graph (encoder.cpp): granite's blocks with the BPE head and the mid-layer blank
// probabilities as further outputs.
struct EncoderGraph {
  granite::EncoderGraph base;  // base.out is "enc.cat_out"
  vt::Tensor *bpe_logits = nullptr, *blank_probs = nullptr;
};
EncoderGraph build_encoder_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp, int32_t T);

// The greedy first pass over `window`-frame steps of BPE logits [T × B] pooled by `importance`.
std::vector<int32_t> bpe_ctc_first_pass(const std::vector<float>& importance, const float* logits, int32_t B,
                                        int32_t T, int32_t window, int32_t blank);

struct ProjectorGraph {
  vt::Tensor *enc_in = nullptr, *t_pad_zero = nullptr, *qformer_out = nullptr, *out = nullptr;
  int32_t n_windows = 0, n_queries = 0;
  vt::Graph* graph = nullptr;
};
ProjectorGraph build_projector_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp,
                                     int32_t T);

// Decoder and slots (decoder.cpp).
std::vector<int32_t> slot_sequence(const std::vector<int32_t>& tokens, int32_t eos);
struct DecoderGraph {
  vt::Tensor *audio_in = nullptr, *text_ids = nullptr, *positions = nullptr, *flat_embeds = nullptr;
  vt::Tensor* logits = nullptr;
  vt::Graph* graph = nullptr;
};
DecoderGraph build_decoder_graph(vt::Context* ctx, const GraniteNarWeights& w, const GraniteNarParams& hp,
                                 int32_t n_audio, int32_t n_text);
std::vector<int32_t> collapse_slots(const std::vector<float>& logits, int32_t V, int32_t n_text, int32_t eos);

// The decoder's context limit of a session: its own when 0 < n_ctx < max_position_embeddings.
int32_t context_limit(const GraniteNarSession& s);

}  // namespace transcribe::granite_nar
