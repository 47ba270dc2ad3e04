// The funasr_nano family: a SAN-M encoder over low-frame-rate filterbank features, an adaptor
// that maps encoder frames to the width of a decoder-only language model, and that language model
// (the core's causal_lm blocks), which writes the transcript as the assistant turn of a fixed chat
// prompt whose audio placeholders take the adaptor rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "audio_lm.h"
#include "causal_lm.h"
#include "fbank.h"
#include "gguf_kv.h"
#include "sanm.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::funasr_nano {

TRANSCRIBE_ROW_ENTRY_POINTS;

struct FunAsrNanoHparams {
  // encoder
  int32_t n_blocks = 0, tp_blocks = 0, d_model = 0, d_input = 0, n_heads = 0, d_ff = 0, kernel_size = 0;
  int32_t sanm_shift = 0;
  std::string attention_type;
  bool normalize_before = true;
  // adaptor
  int32_t adaptor_n_blocks = 0, encoder_dim = 0, llm_dim = 0, pre_ffn_dim = 0, block_ffn_dim = 0;
  int32_t adaptor_n_heads = 0, adaptor_d_head = 0;
  float adaptor_eps = 0.0f;
  std::string adaptor_activation;
  int32_t downsample_rate = 0;
  bool use_low_frame_rate = true;
  // decoder
  int32_t n_layers = 0, hidden_size = 0, intermediate_size = 0, dec_n_heads = 0, n_kv_heads = 0, head_dim = 0;
  int32_t vocab_size = 0, max_position_embeddings = 0;
  float rms_norm_eps = 0.0f, rope_theta = 0.0f;
  bool tie_word_embeddings = true;
  std::string dec_activation;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize, fbank_style;
  float dither = 0.0f;
  bool upscale_samples = true, snip_edges = true;
  int32_t lfr_m = 0, lfr_n = 0;
  bool apply_cmvn = false;
  // from the tokenizer
  int32_t n_vocab = 0, eos_id = -1;
};

struct AdaptorBlock {
  vt::Tensor *norm_attn_w = nullptr, *norm_attn_b = nullptr;
  vt::Tensor *q_w = nullptr, *q_b = nullptr, *k_w = nullptr, *k_b = nullptr;
  vt::Tensor *v_w = nullptr, *v_b = nullptr, *out_w = nullptr, *out_b = nullptr;
  vt::Tensor *norm_ffn_w = nullptr, *norm_ffn_b = nullptr;
  vt::Tensor *fc1_w = nullptr, *fc1_b = nullptr, *fc2_w = nullptr, *fc2_b = nullptr;
};

using audio_lm::DecoderLayer;

struct FunAsrNanoWeights {
  SanmLayerWeights first;                 // "enc.encoders0.0", input width d_input
  std::vector<SanmLayerWeights> blocks;   // "enc.encoders.%d", n_blocks − 1
  vt::Tensor *after_norm_w = nullptr, *after_norm_b = nullptr;
  std::vector<SanmLayerWeights> tp_blocks;  // "enc.tp_encoders.%d"
  vt::Tensor *tp_norm_w = nullptr, *tp_norm_b = nullptr;
  vt::Tensor *linear1_w = nullptr, *linear1_b = nullptr, *linear2_w = nullptr, *linear2_b = nullptr;
  std::vector<AdaptorBlock> adaptor;
  vt::Tensor* token_embd = nullptr;  // input embedding and output head
  std::vector<DecoderLayer> dec;
  vt::Tensor* output_norm = nullptr;
};

using ChatPieceIds = audio_lm::ChatPieceIds;

// What the context of the language model holds, for callers that size their audio.
struct ContextBudget {
  bool valid = false;
  int32_t context_tokens = 0, prompt_overhead = 0, output_reserve = 0;
  double audio_ms_per_token = 0.0;
  int64_t kv_elements_per_token = 0;
};

class FunAsrNanoModel : public ArchModel {
 public:
  ~FunAsrNanoModel() override;
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  std::string chat_template;  // kept from the file, never used
  ChatPieceIds chat;
  FunAsrNanoHparams hparams;
  FunAsrNanoWeights weights;
  causal_lm::PackedGateUp packed;
  std::unique_ptr<FbankLfrFrontend> frontend;
  ContextBudget budget;
};

// The flash flags start on together; only the decoder's is consulted.
class FunAsrNanoSession : public audio_lm::LmSession {
 public:
  explicit FunAsrNanoSession(FunAsrNanoModel* m) : LmSession(m, true) {}
  FunAsrNanoModel& fmodel() const { return *static_cast<FunAsrNanoModel*>(model); }

  std::vector<float> features, pe, enc_out, adaptor_out;
};

// Tokens the prompt's fixed text takes, and the output's share of the context.
inline constexpr int32_t kPromptOverhead = 48;
using audio_lm::kMaxNewTokens;
inline constexpr int32_t kReservedPositions = kPromptOverhead + kMaxNewTokens;  // 304
// The positions of the cache made with each session.
inline constexpr int32_t kSessionKvPositions = 2048;

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, FunAsrNanoHparams& hp);
transcribe_status load_sanm_block_tensors(const vt::Context* ctx, const std::string& prefix, int32_t in,
                                          int32_t d_model, int32_t d_ff, int32_t kernel_size, SanmLayerWeights& b);
transcribe_status load_tensors(const vt::Context* ctx, const FunAsrNanoHparams& hp, FunAsrNanoWeights& w);
// The audio length the context leaves room for; 0 when the sizes do not allow any.
uint64_t compute_max_audio_ms(const FunAsrNanoHparams& hp);
ContextBudget compute_context_budget(const FunAsrNanoHparams& hp);
transcribe_status init_context(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out);

// Encoder and adaptor (encoder.cpp).
struct EncoderGraph {
  vt::Tensor *features = nullptr, *pe = nullptr, *out = nullptr;
  vt::Tensor *embed = nullptr, *first = nullptr, *block0 = nullptr, *block_mid = nullptr, *block_last = nullptr;
  vt::Tensor *after_norm = nullptr, *tp0 = nullptr, *tp_mid = nullptr, *tp_last = nullptr;
  vt::Graph* graph = nullptr;
};
struct AdaptorGraph {
  vt::Tensor *in = nullptr, *out = nullptr, *linear1 = nullptr, *linear2 = nullptr, *block0 = nullptr;
  vt::Graph* graph = nullptr;
};
EncoderGraph build_encoder_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                                 int32_t T_lfr);
AdaptorGraph build_adaptor_graph(vt::Context* ctx, const FunAsrNanoWeights& w, const FunAsrNanoHparams& hp,
                                 int32_t T_lfr);
int32_t audio_token_count(int32_t T_lfr, bool use_low_frame_rate);
// Frees the session's compute context and makes a descriptions-only one of `mib` MiB; 0 or 4.
transcribe_status reset_compute_context(FunAsrNanoSession& s, size_t mib);
using audio_lm::ensure_sched;
// Encoder and adaptor over the session's T_lfr feature rows: the adaptor output in s.adaptor_out
// and N_audio; `quiet` leaves failures unlogged (the batched path). Times go to `enc_us`.
transcribe_status encode_features(FunAsrNanoSession& s, int32_t T_lfr, bool quiet, int32_t& n_audio, int64_t& enc_us);

// Prompt and decoding (run.cpp).
transcribe_status encode_with_chat_markers(const Tokenizer& tok, const ChatPieceIds& ids, const std::string& text,
                                           std::vector<int32_t>& out);
// The instruction text of the prompt for a language (null or empty: none) and the ITN request.
std::string instruction_text(const char* language, bool itn);
transcribe_status build_prompt(const Tokenizer& tok, const ChatPieceIds& ids, const char* language, bool itn,
                               int32_t n_audio, std::vector<int32_t>& out, int32_t& prefix_len);
// The session's context limit: n_ctx capped by max_position_embeddings, or the latter when n_ctx ≤ 0.
int32_t context_limit(const FunAsrNanoSession& s);
using audio_lm::kv_positions;
// The language model as the shared graphs and loops read it.
audio_lm::Lm lm_view(const FunAsrNanoModel& m);

}  // namespace transcribe::funasr_nano
