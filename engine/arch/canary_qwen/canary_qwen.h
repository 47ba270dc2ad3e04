// The canary_qwen family: the canary family's conformer encoder (8× subsampling of 128-bin
// log-mel features, relative-position blocks) with a linear "perception" projection to the width
// of a decoder-only language model, whose fixed chat prompt carries one placeholder per encoder
// vector; the vectors replace the placeholders' embeddings and greedy decoding writes the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "audio_lm.h"
#include "canary/canary.h"
#include "gguf_kv.h"
#include "mel.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::canary_qwen {

// The row's entry points; its session_init slot is init_context.
::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;
::transcribe::row::Run run;
::transcribe::row::RunBatch run_batch;

struct CanaryQwenHparams {
  // encoder
  int32_t enc_n_layers = 0, enc_d_model = 0, enc_n_heads = 0, enc_d_ff = 0, conv_kernel = 0;
  int32_t subsampling_factor = 0, subsampling_channels = 0, pos_emb_max_len = 0;  // the last is kept, not used
  // perception
  int32_t output_dim = 0, audio_locator_id = -1;
  // decoder
  int32_t dec_n_layers = 0, hidden_size = 0, intermediate_size = 0, dec_n_heads = 0, n_kv_heads = 0, head_dim = 0;
  int32_t max_position_embeddings = 0, vocab_size = 0;
  float rms_norm_eps = 0.0f, rope_theta = 0.0f;
  bool tie_word_embeddings = true;  // read only: the head is always the token embedding
  int32_t n_vocab = 0, bos_id = -1, eos_id = -1;
  // front end
  int32_t sample_rate = 0, num_mels = 0, n_fft = 0, win_length = 0, hop_length = 0;
  float pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode, normalize;
};

using EncoderBlock = canary::CanaryEncoderBlock;
using DecoderLayer = audio_lm::DecoderLayer;

struct CanaryQwenWeights {
  PreEncodeWeights pre;
  std::vector<EncoderBlock> enc;
  vt::Tensor *proj_w = nullptr, *proj_b = nullptr;
  vt::Tensor* token_embd = nullptr;  // also the output head
  vt::Tensor* output_norm = nullptr;
  std::vector<DecoderLayer> dec;
};

struct ChatTemplateIds {
  int32_t im_start = -1, im_end = -1, user = -1, assistant = -1;
};

class CanaryQwenModel : public audio_lm::LmModel {
 public:
  ~CanaryQwenModel() override;

  CanaryQwenHparams hparams;
  CanaryQwenWeights weights;
  vt::Context* bn_ctx = nullptr;
  vt::Buffer* bn_buffer = nullptr;
  vt::Context* conv_ctx = nullptr;  // F32 copies of F16 convolution kernels
  vt::Buffer* conv_buffer = nullptr;
  vt::Context* linear_ctx = nullptr;  // F32 copies of BF16 matrices (CPU back end)
  vt::Buffer* linear_buffer = nullptr;
  std::vector<int32_t> prefix_ids, suffix_ids;
  ChatTemplateIds chat;
};

class CanaryQwenSession : public audio_lm::LmSession {
 public:
  explicit CanaryQwenSession(CanaryQwenModel* m) : LmSession(m, false) {}
  CanaryQwenModel& cmodel() const { return *static_cast<CanaryQwenModel*>(model); }

  std::vector<float> pos_table, inv_freq;  // the encoder's relative-position input and its frequencies
};

// Positions held for the prompt when the audio length limit is worked out.
inline constexpr int32_t kReservedPositions = 288;
// The positions of the cache made with each session.
inline constexpr int32_t kSessionKvPositions = 2048;

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, CanaryQwenHparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const CanaryQwenHparams& hp, CanaryQwenWeights& w);
// f × (P − 288) × hop × 1000 / sr; 0 when P ≤ 288 or a size is not positive.
uint64_t compute_max_audio_ms(const CanaryQwenHparams& hp);
// The prefix and suffix ids around the audio placeholders; 4 (logged) without a byte-level BPE tokenizer.
transcribe_status build_chat_prompt(CanaryQwenModel& m);
transcribe_status fold_batch_norm(CanaryQwenModel& m);
transcribe_status promote_conv_f16(CanaryQwenModel& m);
transcribe_status promote_linear_bf16(CanaryQwenModel& m);
// The conformer sizes of the encoder and the view of the language model the shared decoding reads.
canary::ConformerSizes encoder_sizes(const CanaryQwenHparams& hp);
audio_lm::Lm lm_view(const CanaryQwenWeights& w, const CanaryQwenHparams& hp, vt::Backend* backend = nullptr);

// Encoder (encoder.cpp).
struct EncoderGraph {
  vt::Tensor *mel_in = nullptr, *pos_emb_in = nullptr, *out = nullptr;
  vt::Tensor *pre_encode_out = nullptr, *block0_out = nullptr, *mid_out = nullptr, *last_out = nullptr;
  vt::Tensor* final = nullptr;  // T' × d_model copy of the last block's output, for dumps
  vt::Graph* graph = nullptr;
};
// `kv_type` is always kFlashKvChoose: K and V are cast to F16 unless the key projection is F32.
EncoderGraph build_encoder_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                 int32_t n_mel_frames, int32_t kv_type, bool flash, const char* backend_name);
// 2T' − 1 rows of d_model values, positions T' − 1 down to −(T' − 1); `inv_freq` keeps the frequencies.
void rel_position_table(std::vector<float>& table, std::vector<float>& inv_freq, int32_t d_model, int32_t t_prime);
// The single run's encoder pass over the session's features (n_frames × 128) with dumps: the
// output_dim × T' vectors in s.enc_host; 0 or a status (logged).
transcribe_status encode_utterance(CanaryQwenSession& s, int32_t n_frames, int32_t& t_audio);
// The batched run's pass over one utterance's features, without messages or dumps: 0, or the
// status that leaves the utterance out; the compute time is added to `compute_us`.
transcribe_status encode_quietly(CanaryQwenSession& s, const std::vector<float>& mel, int32_t n_frames,
                                 std::vector<float>& out, int32_t& t_audio, int64_t& compute_us);

// Prompt and decoding (run.cpp).
// prefix, T_audio locator ids, suffix.
std::vector<int32_t> build_prompt(const CanaryQwenModel& m, int32_t t_audio);
// The session's context limit: n_ctx when 0 < n_ctx < max_position_embeddings, else the latter.
int32_t context_limit(const CanaryQwenSession& s);

using audio_lm::BatchedPrefillGraph;
using audio_lm::PrefillGraph;
using audio_lm::StepGraph;
PrefillGraph build_decoder_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                 const causal_lm::KvCache& kv, int32_t T_prompt, int32_t T_audio, int32_t prefix,
                                 int32_t suffix, bool flash);
StepGraph build_step_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                           const causal_lm::KvCache& kv, int32_t max_n_kv, bool flash);
BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w,
                                                const CanaryQwenHparams& hp, const causal_lm::KvCache& kv,
                                                int32_t T_max, int32_t T_audio_max, int32_t B, bool flash);
StepGraph build_step_graph_batched(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                   const causal_lm::KvCache& kv, int32_t n_kv, int32_t B, bool flash);

}  // namespace transcribe::canary_qwen
