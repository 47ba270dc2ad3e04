// The qwen3_asr family: a chunked convolutional audio encoder with transformer blocks whose
// output vectors stand in for placeholder tokens of a chat-formatted prompt, read by a
// decoder-only language model (the core's causal_lm blocks) and decoded greedily.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "audio_lm.h"
#include "causal_lm.h"
#include "gguf_kv.h"
#include "mel.h"
#include "nn.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::qwen3_asr {

TRANSCRIBE_ROW_ENTRY_POINTS;

struct QwenAsrHparams {
  // encoder
  int32_t enc_n_layers = 0, enc_d_model = 0, enc_n_heads = 0, enc_ffn_dim = 0, num_mel_bins = 0;
  int32_t downsample_hidden = 0, output_dim = 0, max_source_positions = 0, n_window = 0, n_window_infer = 0;
  int32_t conv_chunksize = 0;
  std::string activation;
  // decoder
  int32_t dec_n_layers = 0, hidden_size = 0, intermediate_size = 0, dec_n_heads = 0, n_kv_heads = 0, head_dim = 0;
  std::string hidden_act;
  float rms_norm_eps = 0.0f, rope_theta = 0.0f;
  int32_t mrope_t = 0, mrope_h = 0, mrope_w = 0;
  bool mrope_interleaved = true;
  int32_t max_position_embeddings = 0;
  bool tie_word_embeddings = true;
  int32_t vocab_size = 0;
  // special tokens
  int32_t audio_token_id = -1, audio_start_token_id = -1, audio_end_token_id = -1;
  int32_t bos_id = -1, eos_id = -1, n_vocab = 0;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode = "reflect";
  bool center = true;
  std::string mel_norm = "slaney";
  int32_t chunk_length = 0, n_samples = 0, nb_max_frames = 0;
};

using EncoderBlock = EncoderBlockWeights;

using audio_lm::DecoderLayer;

struct QwenAsrWeights {
  vt::Tensor *conv_w[3] = {}, *conv_b[3] = {};
  vt::Tensor* conv_out = nullptr;
  std::vector<EncoderBlock> enc;
  vt::Tensor *ln_post_w = nullptr, *ln_post_b = nullptr;
  vt::Tensor *proj1_w = nullptr, *proj1_b = nullptr, *proj2_w = nullptr, *proj2_b = nullptr;
  vt::Tensor* token_embd = nullptr;
  std::vector<DecoderLayer> dec;
  vt::Tensor* output_norm = nullptr;
};

using ChatTemplateIds = audio_lm::ChatPieceIds;

class QwenAsrModel : public audio_lm::LmModel {
 public:
  QwenAsrHparams hparams;
  QwenAsrWeights weights;
  std::string chat_template;
  ChatTemplateIds chat;
};

class QwenAsrSession : public audio_lm::LmSession {
 public:
  explicit QwenAsrSession(QwenAsrModel* m) : LmSession(m, false) {}
  QwenAsrModel& qmodel() const { return *static_cast<QwenAsrModel*>(model); }
};

// Positions held for the prompt and the output when the audio length limit is worked out.
inline constexpr int32_t kReservedPositions = 304;
using audio_lm::kMaxNewTokens;
// The positions of the cache made with each session.
inline constexpr int32_t kSessionKvPositions = 2048;
// Prompt tokens before the audio and the fixed part after it.
inline constexpr int32_t kPromptPrefix = 9;
inline constexpr int32_t kPromptFixed = 15;

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, QwenAsrHparams& hp);
// The checks of the keys after reading: 0 or 4 (logged).
transcribe_status check_hparams(const QwenAsrHparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const QwenAsrHparams& hp, QwenAsrWeights& w);
// hop × (P − 304) × 8000 / sr, 0 when P < 305 or the front end sizes are not positive.
uint64_t compute_max_audio_ms(const QwenAsrHparams& hp);
using audio_lm::kv_type_of;
// The view of the model's language model the shared decoding reads.
audio_lm::Lm lm_view(const QwenAsrWeights& w, const QwenAsrHparams& hp, vt::Backend* backend = nullptr);

// Encoder (encoder.cpp).
struct EncoderTiming {
  int32_t n_mel_frames = 0, chunk_frames = 0, n_chunks = 0, last_chunk_frames = 0;
  int32_t per_chunk_aftercnn = 0, last_chunk_aftercnn = 0, padded_len = 0, t_enc = 0, whole_aftercnn = 0;
};
EncoderTiming compute_encoder_timing(int32_t n_mel_frames, const QwenAsrHparams& hp);
// The length after three stride-2 convolutions.
int32_t after_cnn(int32_t frames);
void pack_mel_chunks(const float* mel, int32_t n_mels, int32_t n_frames, const EncoderTiming& t, std::vector<float>& out);
std::vector<float> sinusoid_position_table(int32_t channels, int32_t positions, double max_timescale);

struct EncoderGraph {
  vt::Tensor *mel_in = nullptr, *pos_emb_in = nullptr, *attn_mask_in = nullptr, *out = nullptr;
  vt::Tensor *subsample = nullptr, *pos_add = nullptr, *block0 = nullptr, *block_last = nullptr, *ln_post = nullptr;
  vt::Graph* graph = nullptr;
};
EncoderGraph build_encoder_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                 const EncoderTiming& t, bool flash);
EncoderGraph build_encoder_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                         int32_t n_chunks_max, int32_t n_batch, bool flash);
// Features and the encoder of several utterances in one graph: per utterance whether it is valid,
// its output_dim × t_enc vectors and t_enc; the times are added to `mel_us` and `enc_us`.
transcribe_status encode_all_batched(QwenAsrSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                                     std::vector<uint8_t>& valid, std::vector<std::vector<float>>& enc,
                                     std::vector<int32_t>& t_enc, int64_t& mel_us, int64_t& enc_us);
using audio_lm::ensure_sched;
using audio_lm::new_compute_ctx;
// The encoder pass of one utterance over the session's features: output_dim × t_enc floats in
// s.enc_host; 0 or a status (logged).
transcribe_status encode_utterance(QwenAsrSession& s, int32_t n_mels, int32_t n_frames, int32_t& t_enc);

// Prompt and decoding (run.cpp).
struct LanguageName {
  const char* code;
  const char* name;
};
inline constexpr LanguageName kLanguages[] = {
    {"zh", "Chinese"},    {"en", "English"},  {"yue", "Cantonese"}, {"ar", "Arabic"},     {"de", "German"},
    {"fr", "French"},     {"es", "Spanish"},  {"pt", "Portuguese"}, {"id", "Indonesian"}, {"it", "Italian"},
    {"ko", "Korean"},     {"ru", "Russian"},  {"th", "Thai"},       {"vi", "Vietnamese"}, {"ja", "Japanese"},
    {"tr", "Turkish"},    {"hi", "Hindi"},    {"ms", "Malay"},      {"nl", "Dutch"},      {"sv", "Swedish"},
    {"da", "Danish"},     {"fi", "Finnish"},  {"pl", "Polish"},     {"cs", "Czech"},      {"fil", "Filipino"},
    {"fa", "Persian"},    {"el", "Greek"},    {"ro", "Romanian"},   {"hu", "Hungarian"},  {"mk", "Macedonian"},
};
const char* language_name(const std::string& code);
const char* language_code(const std::string& name);

transcribe_status build_language_hint(const Tokenizer& tok, const std::string& code, std::vector<int32_t>& out);
// The prompt ids and the positions of its audio tokens.
void build_prompt(const QwenAsrHparams& hp, const ChatTemplateIds& ids, int32_t t_enc, const std::vector<int32_t>* hint,
                  std::vector<int32_t>& out, std::vector<int32_t>& audio_positions);
// The session's context limit: n_ctx when 0 < n_ctx < max_position_embeddings, else the latter.
int32_t context_limit(const QwenAsrSession& s);
using audio_lm::kv_positions;
// The transcript of decoded text: what follows "<asr_text>"; without a hint the language named
// before it goes to `detected` (its code, empty when the name is unknown).
std::string clean_transcript(const std::string& decoded, bool hinted, std::string& detected);

using audio_lm::BatchedPrefillGraph;
using audio_lm::PrefillGraph;
using audio_lm::StepGraph;
// "prefill.positions" holds T_max positions per utterance (T_max × B): the shared layer rotates
// every row by its own position.
BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                                const causal_lm::KvCache& kv, int32_t T_max, int32_t T_enc_max,
                                                int32_t B, bool flash);
StepGraph build_step_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                   const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash);
PrefillGraph build_decoder_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t T_enc, int32_t prefix,
                                 int32_t suffix, bool flash, bool last_only);
StepGraph build_step_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                           const causal_lm::KvCache& kv, int32_t n_kv, bool flash);

}  // namespace transcribe::qwen3_asr
