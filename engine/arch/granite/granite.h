// The granite_speech family: a conformer encoder over pairs of stacked log-mel frames with
// block-local relative-position attention and a mid-stack CTC bypass, a windowed Q-former that
// turns each window of encoder frames into three audio embeddings, and a decoder-only language
// model (the core's causal_lm blocks) that reads a chat prompt with those embeddings spliced in and
// writes the transcript, a translation, or a transcript with word end-time tags.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "audio_lm.h"
#include "causal_lm.h"
#include "conformer.h"
#include "frontend_keys.h"
#include "gguf_kv.h"
#include "mel.h"
#include "tensor/graph.h"
#include "tokenizer.h"
#include "weight_binding.h"

namespace transcribe::granite {

TRANSCRIBE_ROW_ENTRY_POINTS;

// Query vectors per projector window ("proj.query" holds exactly this many).
inline constexpr int32_t kQueriesPerWindow = 3;
using audio_lm::kMaxNewTokens;
// Positions held for the prompt and the output when the audio length limit is worked out.
inline constexpr int32_t kReservedPositions = 320;

// The sizes of the conformer encoder (shared with the non-autoregressive family).
struct EncoderParams {
  int32_t n_layers = 0, hidden = 0, n_heads = 0, head_dim = 0, input_dim = 0, output_dim = 0;
  int32_t feedforward_mult = 0, conv_kernel_size = 0, conv_expansion = 0, max_pos_emb = 0, context_size = 0;
  std::vector<int32_t> cat_hidden_layers;  // blocks counted from 1
};

struct GraniteParams {
  std::string variant;
  EncoderParams enc;
  // projector
  int32_t prj_n_layers = 0, prj_hidden = 0, prj_intermediate = 0, prj_n_heads = 0, prj_encoder_hidden_size = 0;
  int32_t prj_cross_attn_frequency = 0, prj_max_pos_emb = 0;
  std::string prj_hidden_act, prj_position_embedding_type;
  float prj_layer_norm_eps = 0.0f;
  // decoder
  int32_t dec_n_layers = 0, dec_hidden_size = 0, dec_intermediate_size = 0, dec_n_heads = 0, dec_n_kv_heads = 0;
  int32_t dec_head_dim = 0, dec_max_position_embeddings = 0, dec_vocab_size = 0;
  std::string dec_hidden_act;
  float dec_rms_norm_eps = 0.0f, dec_rope_theta = 0.0f;
  bool dec_tie_word_embeddings = false;
  float dec_embedding_multiplier = 0.0f, dec_logits_scaling = 0.0f, dec_attention_multiplier = 0.0f;
  float dec_residual_multiplier = 0.0f;
  int32_t audio_token_id = 0, downsample_rate = 0, window_size = 0;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode = "reflect";
  bool center = true;
  std::string mel_norm = "htk";
  // from the tokenizer
  int32_t bos_id = -1, eos_id = -1, pad_id = -1, n_vocab = 0;
};

struct GraniteSpecialTokens {
  int32_t audio = -1, end_of_text = -1, pad = -1, start_of_role = -1, end_of_role = -1;
};

struct EncoderBlock {
  vt::Tensor *norm_ff1_w = nullptr, *norm_ff1_b = nullptr, *ff1_up_w = nullptr, *ff1_up_b = nullptr;
  vt::Tensor *ff1_down_w = nullptr, *ff1_down_b = nullptr;
  vt::Tensor *norm_attn_w = nullptr, *norm_attn_b = nullptr, *attn_q = nullptr, *attn_kv = nullptr;
  vt::Tensor *attn_out_w = nullptr, *attn_out_b = nullptr, *rel_pos_emb = nullptr;
  vt::Tensor *norm_conv_w = nullptr, *norm_conv_b = nullptr, *pw1_w = nullptr, *pw1_b = nullptr, *dw_w = nullptr;
  vt::Tensor *bn_w = nullptr, *bn_b = nullptr, *bn_mean = nullptr, *bn_var = nullptr, *pw2_w = nullptr, *pw2_b = nullptr;
  vt::Tensor *norm_ff2_w = nullptr, *norm_ff2_b = nullptr, *ff2_up_w = nullptr, *ff2_up_b = nullptr;
  vt::Tensor *ff2_down_w = nullptr, *ff2_down_b = nullptr;
  vt::Tensor *norm_post_w = nullptr, *norm_post_b = nullptr;
  ConformerLayerWeights fused;  // bn_scale and bn_shift, made by fuse_batch_norm
};

struct EncoderWeights {
  vt::Tensor *input_linear_w = nullptr, *input_linear_b = nullptr;
  vt::Tensor *ctc_proj_w = nullptr, *ctc_proj_b = nullptr, *ctc_bypass_w = nullptr, *ctc_bypass_b = nullptr;
  std::vector<EncoderBlock> blocks;
};

struct QformerLayer {
  vt::Tensor *sa_q_w = nullptr, *sa_q_b = nullptr, *sa_k_w = nullptr, *sa_k_b = nullptr;
  vt::Tensor *sa_v_w = nullptr, *sa_v_b = nullptr, *sa_out_w = nullptr, *sa_out_b = nullptr;
  vt::Tensor *norm_sa_w = nullptr, *norm_sa_b = nullptr;
  vt::Tensor *ca_q_w = nullptr, *ca_q_b = nullptr, *ca_k_w = nullptr, *ca_k_b = nullptr;
  vt::Tensor *ca_v_w = nullptr, *ca_v_b = nullptr, *ca_out_w = nullptr, *ca_out_b = nullptr;
  vt::Tensor *norm_ca_w = nullptr, *norm_ca_b = nullptr;
  vt::Tensor *ffn_up_w = nullptr, *ffn_up_b = nullptr, *ffn_down_w = nullptr, *ffn_down_b = nullptr;
  vt::Tensor *norm_ffn_w = nullptr, *norm_ffn_b = nullptr;
};

using audio_lm::DecoderLayer;

struct GraniteWeights {
  EncoderWeights enc;
  vt::Tensor *query = nullptr, *linear_w = nullptr, *linear_b = nullptr, *final_norm_w = nullptr, *final_norm_b = nullptr;
  std::vector<QformerLayer> qformer;
  vt::Tensor* token_embd = nullptr;
  std::vector<DecoderLayer> dec;
  vt::Tensor *output_norm = nullptr, *output = nullptr;  // output: null when tied
};

class GraniteModel : public audio_lm::LmModel {
 public:
  ~GraniteModel() override;

  GraniteParams hparams;
  GraniteSpecialTokens special;
  std::string chat_template;
  GraniteWeights weights;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
};

class GraniteSession : public audio_lm::LmSession {
 public:
  explicit GraniteSession(GraniteModel* m) : LmSession(m, false) {}
  GraniteModel& gmodel() const { return *static_cast<GraniteModel*>(model); }

  std::vector<float> features;  // stacked features of the last run, T vectors of input_dim
  std::vector<float> audio;     // audio embeddings of the last run, dec_hidden_size each
  int32_t n_audio = 0;
};

// The front end of either granite family's parameters (mel_config_of's fields and `pad_mode`,
// `window`, `normalize`): the log-mel maximum 1.5 of the "global" normalisation, no log floor.
template <typename Params>
FrontendConfig frontend_config_of(const Params& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = hp.window;
  c.normalize = hp.normalize;
  c.global_log_mel_max = 1.5f;
  c.log_clamp_min = 0.0f;
  return c;
}

// The front end's required keys of either granite family, in order: "stt.frontend.type", the
// sizes, then the window and normalisation kinds.
template <typename Params>
transcribe_status read_frontend_keys(const GgufFile& g, const char* family, Params& hp) {
  if (const auto st = kv_require_str(g, family, "stt.frontend.type", hp.frontend_type)) return st;
  if (const auto st = kv_require_all(g, family,
                                     {{"stt.frontend.num_mels", &hp.num_mels},
                                      {"stt.frontend.sample_rate", &hp.sample_rate},
                                      {"stt.frontend.n_fft", &hp.n_fft},
                                      {"stt.frontend.win_length", &hp.win_length},
                                      {"stt.frontend.hop_length", &hp.hop_length}}))
    return st;
  if (const auto st = check_frontend_sizes_of(family, hp)) return st;
  return kv_require_all(g, family, {{"stt.frontend.window", &hp.window}, {"stt.frontend.normalize", &hp.normalize}});
}

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, GraniteParams& hp);
transcribe_status bind_tensors(const vt::Context* ctx, const GraniteParams& hp, GraniteWeights& w);
transcribe_status resolve_special_tokens(const Tokenizer& tok, GraniteSpecialTokens& out);
transcribe_status fuse_batch_norm(GraniteModel& m);
uint64_t max_audio_ms(const GraniteParams& hp);
void init_capabilities(GraniteModel& m);
transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out);

// The encoder blocks with the family's name and capture rule, so that another family can run them.
struct EncoderStyle {
  const char* family = "granite";
  // Whether the block outputs of cat_hidden_layers are kept after the CTC bypass of the middle
  // block (else before it).
  bool capture_after_bypass = false;
  // When set: the blocks (counted from 1) whose outputs make the graph's output, in this order and
  // without the last block's; else the sorted cat_hidden_layers followed by the last block's output.
  const std::vector<int32_t>* captures = nullptr;
  // Whether the graph also names block 0's four stages ("enc.block.0.post_ff1", "…post_attn",
  // "…post_conv", "…post_ff2") and the output of block L/2 − 1 (counted from 0) for the dumps.
  bool stage_names = false;
};

// Binds the encoder's weights "enc.…"; with `joined_names` a block's three-part names join their
// first two parts ("ff1_up.weight", "attn_q.weight", "conv_bn.running_var").
bool bind_encoder(const weights::Binder& bind, const EncoderParams& e, EncoderWeights& w, bool joined_names);
// The language model's token embedding ("dec.token_embd.weight", `vocab` rows of width `hidden`)
// and its `layers` decoder layers ("dec.<i>.…" with attention widths `q_width` and `kv_width` and
// feed-forward width `intermediate`); `check_layer(i, layer)`, when given, runs on each layer as it
// is bound and stops the binding with false.
bool bind_decoder_layers(const weights::Binder& bind, int64_t hidden, int64_t intermediate, int64_t vocab, int64_t q_width,
                         int64_t kv_width, int layers, vt::Tensor*& token_embd, std::vector<DecoderLayer>& dec,
                         const std::function<bool(int, const DecoderLayer&)>& check_layer = {});
// Folds every block's batch norm into a scale and shift in a buffer of their own on `backend`;
// out-of-memory failures are logged as "<family>: BatchNorm-fusion … allocation failed — …".
transcribe_status fuse_encoder_batch_norms(EncoderWeights& w, const EncoderParams& e, vt::Backend* backend,
                                           vt::Context*& ctx, vt::Buffer*& buffer, const char* family);

// Encoder and projector (encoder.cpp).
// Pairs of log-mel frames (an odd last frame dropped); the stride check's line starts with `family`.
transcribe_status stack_mel_frames(const MelFrontend& fe, const float* samples, int32_t n, int32_t threads,
                                   std::vector<float>& out, int32_t& T, const char* family = "granite");
std::vector<int32_t> attention_dists(int32_t S, int32_t P);
std::vector<float> last_block_mask(int32_t S, int32_t valid);

// Blocks and padding of T encoder frames in blocks of S.
struct BlockLayout {
  int32_t n_blocks = 0, last = 0, pad = 0;
};
BlockLayout block_layout(int32_t T, int32_t S);

struct EncoderGraph {
  vt::Tensor *mel_in = nullptr, *dists = nullptr, *block_mask = nullptr, *zero_pad = nullptr;
  vt::Tensor *out = nullptr, *input_linear = nullptr, *block0 = nullptr, *block_mid = nullptr, *block_last = nullptr;
  vt::Tensor *ctc_logits = nullptr, *ctc_probs = nullptr;  // the middle block's CTC head [classes, T]
  std::vector<vt::Tensor*> named;  // the named intermediate tensors, in graph order
  BlockLayout layout;
  vt::Graph* graph = nullptr;
};
EncoderGraph build_encoder_graph(vt::Context* ctx, const EncoderWeights& w, const EncoderParams& p, int32_t T,
                                 const EncoderStyle& style);
EncoderGraph build_encoder_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, int32_t T);
// The encoder graph's host inputs: the distance table, the block masks and the zero padding.
void fill_encoder_inputs(const EncoderGraph& g, const EncoderParams& p, const float* features);

// Windows of T encoder frames for the projector.
struct WindowLayout {
  int32_t n_windows = 0, n_audio = 0, pad = 0;
};
WindowLayout window_layout(int32_t T, int32_t window_size, int32_t downsample_rate);

struct ProjectorGraph {
  vt::Tensor *enc_in = nullptr, *enc_pad = nullptr, *out = nullptr, *qformer_out = nullptr;
  WindowLayout layout;
  vt::Graph* graph = nullptr;
};
ProjectorGraph build_projector_graph(vt::Context* ctx, const GraniteWeights& w, const GraniteParams& hp, int32_t T);
vt::Tensor* multi_head_attention(vt::Context* ctx, vt::Tensor* q, vt::Tensor* k, vt::Tensor* v, int32_t heads,
                                 int32_t head_size);

// Frees the session's compute context and makes a metadata-only one of `mib` MiB: 0 or 4.
transcribe_status reset_compute_context(GraniteSession& s, size_t mib);
// The session's scheduler, made on first use; false when it cannot be made.
bool ensure_sched(GraniteSession& s);

// The encoder and projector of one utterance over s.features (T frames): the audio embeddings go to
// s.audio and s.n_audio, the compute time is added to `enc_us`. `batched` selects the messages of
// the batched run's per-utterance pass.
transcribe_status encode_one(GraniteSession& s, int32_t T, bool batched, int64_t& enc_us);

// Prompt and word timestamps (prompt.cpp).
struct TargetLanguage {
  const char* name;
  const char* spellings[5];  // lower case; unused slots null
};
extern const TargetLanguage kTargetLanguages[];
extern const size_t kTargetLanguageCount;
// The language name of a target spelling (ASCII case ignored), or null.
const char* target_language_name(const std::string& spelling);
// The instruction text of a run: transcription by variant, translation, or word-tagged transcription.
transcribe_status instruction_text(const GraniteParams& hp, const transcribe_run_params* p, std::string& out);
bool uses_role_form(const GraniteModel& m);
transcribe_status build_prompt(const GraniteModel& m, const transcribe_run_params* p, std::vector<int32_t>& prefix,
                               std::vector<int32_t>& suffix);

struct TimedWords {
  std::string text;
  std::vector<WordElement> words;
  std::vector<SegmentElement> segments;
};
TimedWords parse_word_timestamps(const std::string& decoded, int64_t duration_ms);

// Decoder and runs (decoder.cpp, run.cpp).
// The language model as the shared graphs and loops read it: embeddings and spliced rows times the
// embedding multiplier, attention scores times the attention multiplier, each block's outputs
// times the residual multiplier, and the scores over the logits scaling.
audio_lm::Lm lm_view(const GraniteModel& m);

// The session's context cap: n_ctx when 1 ≤ n_ctx < max_position_embeddings, else the latter.
int32_t context_cap(const GraniteSession& s);
// The single cache length for T_prompt: T_prompt + 256 rounded up to a multiple of 256.
int32_t single_cache_length(int32_t T_prompt);
// The batched cache length: the smallest power of two ≥ 1024 and ≥ T_max + 256, at most `cap`.
int32_t batched_cache_length(int32_t T_max, int32_t cap);
using audio_lm::kv_type_of;

}  // namespace transcribe::granite
