// The voxtral family: log-mel features cut into fixed chunks, a convolutional transformer audio
// encoder per chunk, a projector that folds every `downsample_factor` encoder vectors into one
// audio embedding of the decoder's width, and a decoder-only language model (the core's shared
// audio-reading decoder, audio_lm.h) that reads an instruction prompt whose audio placeholders hold
// those embeddings and writes the transcript or a translation greedily.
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
#include "log.h"
#include "mel.h"
#include "nn.h"
#include "tensor/graph.h"
#include "tokenizer.h"

namespace transcribe::voxtral {

// The row's entry points; its session_init slot is init_context.
::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;
::transcribe::row::Run run;
::transcribe::row::RunBatch run_batch;

struct VoxtralHparams {
  // encoder
  int32_t enc_n_layers = 0, enc_d_model = 0, enc_n_heads = 0, enc_head_dim = 0, enc_ffn_dim = 0;
  int32_t num_mel_bins = 0, max_source_positions = 0;
  std::string activation;
  // projector
  int32_t downsample_factor = 0, proj_input_dim = 0;
  std::string proj_hidden_act;
  // decoder
  int32_t dec_n_layers = 0, hidden_size = 0, intermediate_size = 0, dec_n_heads = 0, n_kv_heads = 0, head_dim = 0;
  std::string hidden_act;
  float rms_norm_eps = 0.0f, rope_theta = 0.0f;
  int32_t max_position_embeddings = 0;
  bool tie_word_embeddings = false;  // read and kept; the head is always `dec.output.weight`
  int32_t vocab_size = 0;
  int32_t audio_token_id = -1, bos_id = -1, eos_id = -1, n_vocab = 0;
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

using EncoderBlock = EncoderBlockWeights;  // k has no bias

using audio_lm::DecoderLayer;  // no q-norm or k-norm

struct VoxtralWeights {
  vt::Tensor *conv0_w = nullptr, *conv0_b = nullptr, *conv1_w = nullptr, *conv1_b = nullptr;
  vt::Tensor* pos_emb = nullptr;
  vt::Tensor *ln_post_w = nullptr, *ln_post_b = nullptr;
  std::vector<EncoderBlock> enc;
  vt::Tensor *linear_1 = nullptr, *linear_2 = nullptr;
  vt::Tensor *token_embd = nullptr, *output = nullptr;
  std::vector<DecoderLayer> dec;
  vt::Tensor* output_norm = nullptr;
};

struct VoxtralControlTokens {
  int32_t bos_id = -1, inst = -1, begin_audio = -1, inst_end = -1, transcribe = -1, eos_id = -1;
};

class VoxtralModel : public audio_lm::LmModel {
 public:
  VoxtralHparams hparams;
  VoxtralWeights weights;
  VoxtralControlTokens control;
};

// Its encoder runs with flash attention unless the variables say otherwise; enc_host holds the
// hidden × Nc × K audio embeddings of the last utterance.
class VoxtralSession : public audio_lm::LmSession {
 public:
  explicit VoxtralSession(VoxtralModel* m) : LmSession(m, true) {}
  VoxtralModel& vmodel() const { return *static_cast<VoxtralModel*>(model); }
};

// Positions kept for the output: every run needs this many beyond its prompt.
inline constexpr int32_t kOutputReserve = 448;
// The positions of the cache made with each session.
inline constexpr int32_t kSessionKvPositions = 4096;
// Prompt tokens before the audio: bos, [INST], [BEGIN_AUDIO].
inline constexpr int32_t kPromptPrefix = 3;

inline constexpr size_t kMiB = size_t{1} << 20;

// Logs the message at error level and returns `st`.
template <typename... Args>
transcribe_status fail(transcribe_status st, const char* fmt, Args... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, VoxtralHparams& hp);
// The checks of the keys after reading: 0 or 4 (logged).
transcribe_status check_hparams(const VoxtralHparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const VoxtralHparams& hp, VoxtralWeights& w);
transcribe_status read_control_tokens(const Tokenizer& tok, VoxtralControlTokens& out);
// One chunk's milliseconds × (P − 464) / (audio tokens per chunk); 0 when the sizes do not allow it.
uint64_t compute_max_audio_ms(const VoxtralHparams& hp);
// The view of the model's language model the shared decoding reads.
audio_lm::Lm lm_view(const VoxtralWeights& w, const VoxtralHparams& hp, vt::Backend* backend = nullptr);

// Encoder (encoder.cpp).
struct ChunkGeometry {
  int32_t samples = 0;  // R
  int32_t frames = 0;   // Fc
  int32_t tokens = 0;   // Nc
};
ChunkGeometry chunk_geometry(const VoxtralHparams& hp);
// max(1, ⌈n / R⌉).
int32_t chunk_count(int32_t n_samples, const ChunkGeometry& g);

struct EncoderGraph {
  vt::Tensor *mel_in = nullptr, *out = nullptr, *enc_out = nullptr, *proj_out = nullptr;
  std::vector<vt::Tensor*> blocks;
  vt::Graph* graph = nullptr;
};
EncoderGraph build_encoder_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp, int32_t n_frames,
                                 bool flash);
EncoderGraph build_encoder_graph_batched(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                         int32_t n_frames, int32_t n_chunks, bool flash);
// Chunk j of a bin-major mel array of `frames` frames, frame-major, appended to `out`.
void append_chunk(const float* mel, int32_t bins, int32_t frames, int32_t j, int32_t chunk_frames,
                  std::vector<float>& out);
using audio_lm::ensure_sched;
using audio_lm::new_compute_ctx;
using audio_lm::place;
// The encoding phase of a run: n samples into hidden × Nc × K embeddings in s.enc_host.
transcribe_status encode_utterance(VoxtralSession& s, const float* samples, int32_t n, int32_t& n_audio);

// Per-utterance output of the batch's encoding phase.
struct EncodedBatch {
  std::vector<uint8_t> valid;
  std::vector<int32_t> chunks;
  std::vector<std::vector<float>> audio;  // hidden × Nc × K per valid utterance
  int64_t mel_us = 0, enc_us = 0;
  bool any() const;
};
transcribe_status encode_batch(VoxtralSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                               EncodedBatch& out);

// Prompts and decoding (run.cpp).
struct LanguageName {
  const char* code;
  const char* name;
};
inline constexpr LanguageName kLanguageNames[] = {
    {"en", "English"}, {"fr", "French"},     {"de", "German"}, {"es", "Spanish"},
    {"it", "Italian"}, {"pt", "Portuguese"}, {"nl", "Dutch"},  {"hi", "Hindi"},
};
// The name of the translation instruction: "English" for null or empty, the code itself when unknown.
const char* language_name(const char* code);
// "Translate this to <name>."
std::string translate_instruction(const char* target);

transcribe_status build_translate_prompt(const VoxtralModel& m, const std::string& instruction, int32_t n_audio,
                                         std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix);
transcribe_status build_transcribe_prompt(const VoxtralModel& m, const char* language, int32_t n_audio,
                                          std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix);

// The prompt a run's parameters ask for (translation with a target, else transcription).
struct PromptRequest {
  bool translate = false;
  std::string instruction;
  const char* language = nullptr;
};
PromptRequest prompt_request(const transcribe_run_params* p);
transcribe_status build_prompt(const VoxtralModel& m, const PromptRequest& r, int32_t n_audio,
                               std::vector<int32_t>& ids, int32_t& prefix, int32_t& suffix);

// The output budget: min(max(Na, 448), limit − T).
int32_t generation_budget(int32_t n_audio, int32_t T, int32_t limit);
// The session's context limit: n_ctx when 0 < n_ctx < max_position_embeddings, else the latter.
int32_t context_limit(const VoxtralSession& s);
// The transcript of generated ids: a trailing end token dropped, detokenized, blanks trimmed.
std::string tokens_to_text(const VoxtralModel& m, std::vector<int32_t> tokens);

inline constexpr uint32_t kPrefillFlash = 1u << 0;
inline constexpr uint32_t kPrefillLastOnly = 1u << 8;
audio_lm::PrefillGraph build_decoder_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                           const causal_lm::KvCache& kv, int32_t T, int32_t n_audio, int32_t prefix,
                                           int32_t suffix, uint32_t flags);
audio_lm::StepGraph build_step_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                     const causal_lm::KvCache& kv, int32_t n_kv, bool flash);

// Batched run (run_batch.cpp).
audio_lm::BatchedPrefillGraph build_prefill_graph_batched(vt::Context* ctx, const VoxtralWeights& w,
                                                          const VoxtralHparams& hp, const causal_lm::KvCache& kv,
                                                          int32_t Tm, int32_t n_audio, int32_t U, bool flash);
audio_lm::StepGraph build_step_graph_batched(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                             const causal_lm::KvCache& kv, int32_t n_kv, int32_t U, bool flash);

}  // namespace transcribe::voxtral
