// The canary family: a conformer encoder over 128-bin log-mel features with 8× subsampling and
// relative-position attention (optionally projected to the decoder width), and a pre-norm
// transformer decoder with learned positions, self-attention over a key/value cache and
// cross-attention over the encoder output. It transcribes and translates: a prompt of special
// tokens carries the task, the languages and punctuation, and greedy decoding writes the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "conformer.h"
#include "enc_dec_decoder.h"
#include "enc_dec_kv_cache.h"
#include "gguf_kv.h"
#include "mel.h"
#include "tensor/graph.h"
#include "tokenizer.h"
#include "weight_binding.h"

namespace transcribe::canary {

// The row's entry points; its session_init slot is init_context.
::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;
::transcribe::row::Run run;
::transcribe::row::RunBatch run_batch;

struct CanaryHparams {
  // encoder
  int32_t enc_n_layers = 0, enc_d_model = 0, enc_n_heads = 0, enc_d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subsampling_channels = 0, pos_emb_max_len = 0;
  bool use_bias = false;
  // decoder
  int32_t dec_n_layers = 0, dec_d_model = 0, dec_n_heads = 0, dec_d_ff = 0, max_position = 0, vocab_size = 0;
  std::string activation;
  bool pre_ln = true, learn_positional_encodings = false, encoder_decoder_proj = false;
  // tokenizer
  bool single_sp = false;
  int32_t bos_id = -1, eos_id = -1;
  std::string prompt_format;
  // special-token ids (−1 when the file has none)
  int32_t startoftranscript_id = -1, startofcontext_id = -1, endoftext_id = -1, pad_id = -1, nospeech_id = -1;
  int32_t pnc_id = -1, nopnc_id = -1, itn_id = -1, noitn_id = -1, timestamp_id = -1, notimestamp_id = -1;
  int32_t diarize_id = -1, nodiarize_id = -1, spkchange_id = -1, audioseparator_id = -1;
  int32_t transcribe_id = -1, translate_id = -1;
  // languages: codes and, at the same index, their token ids; advertised "src>tgt" pairs
  std::vector<std::string> lang_codes;
  std::vector<int32_t> lang_ids;
  std::vector<std::string> translation_pairs;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode = "reflect";

  // The width of the encoder's output: the decoder's with the projection, else the encoder's.
  int32_t encoder_out_width() const { return encoder_decoder_proj ? dec_d_model : enc_d_model; }
};

// One conformer block: the core's layer weights (the fused batch norm in bn_scale / bn_shift) and
// the raw batch-norm tensors of the file.
struct CanaryEncoderBlock {
  ConformerLayerWeights w;
  vt::Tensor *bn_weight = nullptr, *bn_bias = nullptr, *bn_mean = nullptr, *bn_var = nullptr;
};

// One decoder layer: norm1 and self-attention, norm2 and cross-attention, norm3 and the
// feed-forward (ffn.up, ffn.down), in the engine's decoder-block record.
using CanaryDecoderLayer = EncDecDecoderLayer;

struct CanaryWeights {
  PreEncodeWeights pre;
  std::vector<CanaryEncoderBlock> enc;
  vt::Tensor *proj_w = nullptr, *proj_b = nullptr;  // only with encoder_decoder_proj
  vt::Tensor* token_embd = nullptr;
  vt::Tensor* pos_enc = nullptr;
  vt::Tensor *embed_norm_w = nullptr, *embed_norm_b = nullptr;
  std::vector<CanaryDecoderLayer> dec;
  vt::Tensor *final_norm_w = nullptr, *final_norm_b = nullptr;
  vt::Tensor *head_w = nullptr, *head_b = nullptr;
};

// The decoder graph keeps sublayer outputs of layers below this index.
inline constexpr int32_t kMaxDumpedLayers = 64;

// The decoder's key/value cache (rows of the decoder's d_model values).
using CanaryKvCache = DecoderKvCache;

class CanaryModel : public ArchModel {
 public:
  ~CanaryModel() override;
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  CanaryHparams hparams;
  CanaryWeights weights;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
  vt::Context* promoted_ctx = nullptr;
  vt::Buffer* promoted_buffer = nullptr;
  std::optional<FrontendConfig> frontend_config;
  std::optional<MelFrontend> frontend;
};

class CanarySession : public ArchSession {
 public:
  explicit CanarySession(CanaryModel* m) : ArchSession(m) {}
  ~CanarySession() override;
  CanaryModel& cmodel() const { return *static_cast<CanaryModel*>(model); }

  vt::Tensor* enc_out = nullptr;
  CanaryKvCache kv;
  std::vector<float> mel, pos_table, inv_freq, enc_host;
  bool enc_flash = true, dec_flash = true;
};

// The sizes of the conformer encoder a model file describes; other families with the same encoder
// bind and build it through the functions below.
struct ConformerSizes {
  int32_t n_layers = 0, d_model = 0, n_heads = 0, d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subsampling_channels = 0, num_mels = 0;
};
ConformerSizes conformer_sizes(const CanaryHparams& hp);
// "enc.pre_encode.…" and the blocks "enc.blocks.<i>.…" into `pre` and `blocks`; false (logged) on
// the first weight that is missing or does not fit.
bool bind_conformer(const weights::Binder& bind, const ConformerSizes& sz, PreEncodeWeights& pre,
                    std::vector<CanaryEncoderBlock>& blocks);

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, CanaryHparams& hp);
transcribe_status read_special_id(const GgufFile& g, const char* key, int32_t& id);
transcribe_status read_optional_special_id(const GgufFile& g, const char* key, int32_t& id);
// The eleven checks of the keys after reading: 0 or 4 (logged).
transcribe_status check_hparams(const CanaryHparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const CanaryHparams& hp, CanaryWeights& w);
uint64_t compute_max_audio_ms(const CanaryHparams& hp);
void set_model_defaults(CanaryModel& m);
transcribe_status fuse_conv_batch_norm(CanaryModel& m);

// Encoder (encoder.cpp).
struct CanaryEncoderGraph {
  vt::Tensor* mel_in = nullptr;
  vt::Tensor* pos_emb_in = nullptr;
  vt::Tensor* out = nullptr;
  vt::Tensor* pre_encode_out = nullptr;
  vt::Tensor *block0_out = nullptr, *mid_out = nullptr, *last_out = nullptr;
  vt::Tensor* native = nullptr;
  vt::Tensor* final = nullptr;
  vt::Graph* graph = nullptr;
};

// The conformer stack up to the last block's output (`out`), its input tensors and the outputs it
// names: "mel.in" (T × 128), "pos_emb.in" (with blocks), "enc.block.<i>.out" for blocks 0, n/2 and
// n − 1. Logs "<family> encoder: invalid arg …" for no context or no frames and "<family> encoder:
// unsupported geometry …" (followed by `geometry_note`) for other than 8× and 128 mels; `out` is
// null then and when a block cannot be built.
struct ConformerStack {
  vt::Tensor *mel_in = nullptr, *pos_emb_in = nullptr, *pre_encode_out = nullptr;
  vt::Tensor *block0_out = nullptr, *mid_out = nullptr, *last_out = nullptr, *out = nullptr;
};
struct ConformerRun {
  int32_t kv_type = kFlashKvChoose;
  bool flash = false;
  const char* backend_name = "";
  const char* family = "canary";
  const char* geometry_note = "";
};
ConformerStack build_conformer_stack(vt::Context* ctx, const PreEncodeWeights& pre,
                                     const std::vector<CanaryEncoderBlock>& blocks, const ConformerSizes& sz,
                                     int32_t n_mel_frames, const ConformerRun& run);

CanaryEncoderGraph build_encoder_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                       int32_t n_mel_frames, int32_t kv_type, bool flash, const char* backend_name);
int32_t encoder_frame_count(int32_t mel_frames, int32_t factor);
// P × d floats: row i at relative position (P + 1) / 2 − 1 − i, (sin, cos) interleaved.
void rel_position_table(int32_t d, int32_t rows, std::vector<float>& table, std::vector<float>& inv_freq);
// The single run's encoder steps: features, length limit, graph with dumps, host copy.
transcribe_status encode_utterance(CanarySession& s, const float* samples, int32_t n);
// The batched run's encoder pass over precomputed features into `out`: 0, 1, 4 or 7.
transcribe_status encode_one_to_host(CanarySession& s, const std::vector<float>& mel, int32_t frames,
                                     std::vector<float>& out, int32_t& t_enc, int64_t& compute_us);

// Cache and graphs (graphs.cpp).
bool kv_cache_init(CanaryKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T_enc, int32_t D, int32_t L,
                   int32_t kv_type);
bool kv_cache_init_batched(CanaryKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T_max, int32_t D,
                           int32_t L, int32_t B, int32_t kv_type);
void kv_cache_free(CanaryKvCache& kv);

struct CanaryDecoderGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *encoder_out = nullptr, *causal_mask = nullptr;
  vt::Tensor *token_emb = nullptr, *pos_emb = nullptr, *embed_norm = nullptr;
  vt::Tensor* self_out[kMaxDumpedLayers] = {};
  vt::Tensor* cross_out[kMaxDumpedLayers] = {};
  vt::Tensor* ffn_out[kMaxDumpedLayers] = {};
  vt::Tensor *before_head = nullptr, *logits_raw = nullptr, *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};

struct CanaryStepGraph {
  vt::Tensor *token_id = nullptr, *pos_id = nullptr, *kv_idx = nullptr, *mask = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
  int32_t n_kv = 0;
};

struct CanaryBatchedStepGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *kv_idx = nullptr, *self_mask = nullptr,
             *cross_mask = nullptr, *argmax = nullptr;
  int32_t n_kv = 0, T_max = 0;
  vt::Graph* graph = nullptr;
};

CanaryDecoderGraph build_cross_kv_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                        const CanaryKvCache& kv, int32_t T_enc);
CanaryDecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                                const CanaryKvCache& kv, int32_t T_max, int32_t B);
CanaryDecoderGraph build_decoder_graph_kv(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                          const CanaryKvCache& kv, int32_t n_tokens, int32_t n_past, int32_t T_enc,
                                          bool argmax_only, bool flash);
vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* h, const CanaryKvCache& kv, const CanaryDecoderLayer& d,
                            int32_t n_heads, int32_t D, int32_t layer, int32_t T_enc, bool flash);
CanaryStepGraph build_step_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                 const CanaryKvCache& kv, int32_t max_n_kv, int32_t T_enc, bool flash);
CanaryBatchedStepGraph build_step_graph_batched(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                                const CanaryKvCache& kv, int32_t n_kv, int32_t T_max, int32_t B,
                                                bool flash);

// Session and runs (run.cpp, run_batch.cpp).
int32_t lang_token_id(const CanaryHparams& hp, const char* code);
bool pair_advertised(const CanaryHparams& hp, const char* src, const char* tgt);
std::vector<int32_t> build_prompt_canary(const CanaryHparams& hp, int32_t src, int32_t tgt, const char* task,
                                         bool pnc);
std::vector<int32_t> build_prompt_canary2(const CanaryModel& m, const CanaryHparams& hp, int32_t src, int32_t tgt,
                                          bool pnc);
void finish_transcript(CanarySession& s, int64_t decode_start_us, const std::vector<int32_t>& tokens,
                       const transcribe_run_params* p);

// What a run's parameters ask of the prompt.
struct PromptRequest {
  std::string source, target, task;  // task: "translate" or "asr"
  bool pnc = true;
};
PromptRequest prompt_request(const transcribe_run_params* p);
// The prompt of a request: 0, 10 (language or pair, logged when `loud`), 1 (no prompt, logged when `loud`).
transcribe_status make_prompt(const CanaryModel& m, const PromptRequest& r, bool loud, std::vector<int32_t>& prompt);
// The cache's self positions for a session: max_position (1024 when below 1), lowered by a
// session n_ctx between 1 and it.
int32_t session_n_ctx(const CanarySession& s);
// The first step size of a batched decode over a cache of `kv_cap` rows: 64, or the largest
// power of two not above a smaller cap.
int32_t first_step_size(int32_t kv_cap);
// The text of generated ids: control tokens dropped unless the run keeps special tokens,
// detokenised, one leading space removed.
std::string transcript_text(const CanaryModel& m, const std::vector<int32_t>& tokens, const transcribe_run_params* p);

}  // namespace transcribe::canary
