// The cohere_asr family: a conformer encoder over 128-bin log-mel features with 8× subsampling
// and relative-position attention, projected to the width of a transformer decoder with learned
// absolute positions, self-attention over a key/value cache and cross-attention over the encoder
// output, decoded greedily from a fixed ten-token prompt.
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

namespace transcribe::cohere {

TRANSCRIBE_ROW_ENTRY_POINTS;

struct CohereHparams {
  // encoder
  int32_t enc_n_layers = 0, d_model = 0, enc_n_heads = 0, d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subsampling_channels = 0, pos_emb_max_len = 0;
  bool use_bias = true;
  // decoder
  int32_t dec_n_layers = 0, hidden_size = 0, dec_n_heads = 0, inner_size = 0, max_seq_len = 0;
  std::string activation;
  // token ids
  int32_t n_vocab = 0, decoder_start_token_id = 0, bos_id = -1, eos_id = -1;
  // head
  bool log_softmax = true, tied_weights = true;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode = "reflect";
};

// One conformer block: the core's layer weights (the fused batch norm in bn_scale / bn_shift) and
// the raw batch-norm tensors of the file.
struct CohereEncoderBlock {
  ConformerLayerWeights w;
  vt::Tensor *bn_weight = nullptr, *bn_bias = nullptr, *bn_mean = nullptr, *bn_var = nullptr;
};

// One decoder block (self-attention, cross-attention, feed-forward), in the engine's record.
using CohereDecoderLayer = EncDecDecoderLayer;

struct CohereWeights {
  PreEncodeWeights pre;
  std::vector<CohereEncoderBlock> enc;
  vt::Tensor *proj_w = nullptr, *proj_b = nullptr;
  vt::Tensor* token_embd = nullptr;
  vt::Tensor* pos_enc = nullptr;
  vt::Tensor *embed_norm_w = nullptr, *embed_norm_b = nullptr;
  std::vector<CohereDecoderLayer> dec;
  vt::Tensor *final_norm_w = nullptr, *final_norm_b = nullptr;
  vt::Tensor* head_bias = nullptr;
};

// The decoder graph keeps the outputs of this many first layers for the stage dumps; the layers
// past them run all the same and are not dumped.
inline constexpr int32_t kMaxDecoderLayers = 64;
// The prompt's length in tokens.
inline constexpr int32_t kPromptLength = 10;

// The decoder's key/value cache (rows of the decoder's hidden_size values).
using CohereKvCache = DecoderKvCache;

class CohereModel : public ArchModel {
 public:
  ~CohereModel() override;
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  CohereHparams hparams;
  CohereWeights weights;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
  vt::Context* promoted_ctx = nullptr;
  vt::Buffer* promoted_buffer = nullptr;
  std::optional<FrontendConfig> frontend_config;
  std::optional<MelFrontend> frontend;
};

class CohereSession : public ArchSession {
 public:
  explicit CohereSession(CohereModel* m) : ArchSession(m) {}
  ~CohereSession() override;
  CohereModel& cmodel() const { return *static_cast<CohereModel*>(model); }

  vt::Tensor* enc_out = nullptr;
  CohereKvCache kv;
  std::vector<float> mel, pos_table, inv_freq, enc_host;
  bool enc_flash = true, dec_flash = true;
};

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, CohereHparams& hp);
// The checks of the keys after reading: 0 or 4 (logged).
transcribe_status check_hparams(const CohereHparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const CohereHparams& hp, CohereWeights& w);
uint64_t compute_max_audio_ms(const CohereHparams& hp);
void set_model_defaults(CohereModel& m);
transcribe_status fuse_conv_batch_norm(CohereModel& m);
void fuse_q_bias(CohereModel& m);

// Encoder (encoder.cpp).
struct CohereEncoderGraph {
  vt::Tensor* mel_in = nullptr;
  vt::Tensor* pos_emb_in = nullptr;
  vt::Tensor* out = nullptr;
  vt::Tensor* pre_encode_out = nullptr;
  vt::Tensor *block0_out = nullptr, *mid_out = nullptr, *last_out = nullptr;
  vt::Tensor* final = nullptr;
  vt::Graph* graph = nullptr;
};

struct ConvChoice {
  bool direct_pointwise = false;
  bool direct_depthwise = false;
};
ConvChoice conv_choice(const char* backend_name);

CohereEncoderGraph build_encoder_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                       int32_t n_mel_frames, int32_t flash_kv_type, bool flash,
                                       const char* backend_name);
int32_t encoder_frame_count(int32_t mel_frames, int32_t factor);
// R = 2T′ − 1 rows of d values: row i at relative position T′ − 1 − i, (sin, cos) interleaved.
void rel_position_table(int32_t d, int32_t t_prime, std::vector<float>& table, std::vector<float>& inv_freq);
// The single run's encoder steps: features, length limit, graph, host copy; 0 or a status.
transcribe_status encode_utterance(CohereSession& s, const float* samples, int32_t n);
// The batched run's encoder steps over precomputed features into `out`; false on failure.
bool encode_one_to_host(CohereSession& s, const std::vector<float>& mel, int32_t frames, std::vector<float>& out,
                        int32_t& t_enc, int64_t& compute_us);

// Cache and graphs (graphs.cpp).
bool kv_cache_init(CohereKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t E, int32_t L,
                   int32_t kv_type);
bool kv_cache_init_batched(CohereKvCache& kv, vt::Backend* backend, int32_t n_ctx, int32_t T, int32_t E, int32_t L,
                           int32_t B, int32_t kv_type);
void kv_cache_free(CohereKvCache& kv);

struct DecoderGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *encoder_out = nullptr;
  vt::Tensor *logits = nullptr, *argmax = nullptr;
  vt::Tensor *token_emb = nullptr, *pos_emb = nullptr, *embed_norm = nullptr;
  vt::Tensor* block_out[kMaxDecoderLayers] = {};
  vt::Tensor *before_head = nullptr, *logits_raw = nullptr, *logits_final = nullptr;
  vt::Graph* graph = nullptr;
};

struct StepGraph {
  vt::Tensor *token_id = nullptr, *pos_id = nullptr, *kv_idx = nullptr, *mask = nullptr, *argmax = nullptr;
  int32_t n_kv = 0;
  vt::Graph* graph = nullptr;
};

struct BatchedStepGraph {
  vt::Tensor *token_ids = nullptr, *pos_ids = nullptr, *kv_idx = nullptr, *self_mask = nullptr,
             *cross_mask = nullptr, *argmax = nullptr;
  int32_t n_kv = 0, n_batch = 0;
  vt::Graph* graph = nullptr;
};

DecoderGraph build_cross_kv_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                  const CohereKvCache& kv, int32_t T_enc);
DecoderGraph build_cross_kv_graph_batched(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                          const CohereKvCache& kv, int32_t T, int32_t B);
DecoderGraph build_decoder_graph_kv(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                    const CohereKvCache& kv, int32_t n, int32_t n_past, int32_t T_enc,
                                    bool argmax_only, bool flash);
StepGraph build_step_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp, const CohereKvCache& kv,
                           int32_t n_kv, int32_t T_enc, bool flash);
BatchedStepGraph build_step_graph_batched(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                          const CohereKvCache& kv, int32_t n_kv, int32_t T, int32_t B, bool flash);

// Cross attention of layer `layer` for the normalised state x [E, n] over T_enc cached frames.
vt::Tensor* cross_attention(vt::Context* ctx, vt::Tensor* x, const CohereKvCache& kv, const CohereDecoderLayer& d,
                            const CohereHparams& hp, int32_t layer, int32_t T_enc, bool flash);

// Runs (run.cpp).
// The ten prompt ids for a language code (null: "en"); logs the first missing piece when `who`
// is given; false when one is missing.
bool prompt_ids(const Tokenizer& tok, const char* language, std::vector<int32_t>& ids, const char* who);
// The self-attention positions of a run: max_seq_len (1024 when below 1), lowered by a positive session n_ctx.
int32_t session_n_ctx(const CohereSession& s);
// min(n_ctx − 10, 512).
int32_t output_budget(int32_t n_ctx);

}  // namespace transcribe::cohere
