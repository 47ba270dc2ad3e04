// The realtime voxtral family: log-mel frames through a causal convolutional embedder and a causal
// sliding-window transformer encoder, a projector that folds every `downsample_factor` encoder
// frames into one audio embedding of the decoder's width, and a decoder-only language model that
// reads exactly one audio embedding per position (token embedding + audio embedding), most of its
// outputs a streaming pad token. Each decoder layer's feed-forward norm is scaled by a vector
// computed from the number of delay tokens (the "ada" scale), so one file serves several latencies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "audio_lm.h"
#include "causal_lm.h"
#include "gguf_kv.h"
#include "log.h"
#include "mel.h"
#include "tensor/backend.h"
#include "tensor/tensor.h"
#include "tokenizer.h"

namespace transcribe::voxtral_realtime {

// The row's entry points; its session_init slot is init_context.
::transcribe::row::Load load;
::transcribe::row::SessionInit init_context;

struct Hparams {
  // encoder
  int32_t enc_n_layers = 0, enc_d_model = 0, enc_n_heads = 0, enc_n_kv_heads = 0, enc_head_dim = 0, enc_ffn_dim = 0;
  int32_t num_mel_bins = 0, enc_max_position_embeddings = 0, enc_sliding_window = 0;
  float enc_rope_theta = 0.0f, enc_rms_norm_eps = 0.0f;
  std::string enc_hidden_act;
  // projector
  int32_t downsample_factor = 0, proj_input_dim = 0, audio_length_per_tok = 0;
  std::string proj_hidden_act;
  // decoder (named as the shared decoder checks read them)
  int32_t dec_n_layers = 0, hidden_size = 0, intermediate_size = 0, dec_n_heads = 0, n_kv_heads = 0, head_dim = 0;
  std::string hidden_act;
  float rms_norm_eps = 0.0f, rope_theta = 0.0f;
  int32_t dec_sliding_window = 0, max_position_embeddings = 0;
  bool tie_word_embeddings = true;
  int32_t vocab_size = 0;
  // time conditioning
  int32_t default_num_delay_tokens = 0;
  float embed_theta = 0.0f;  // read and kept; nothing computes with it
  int32_t time_embed_dim = 0, ada_hidden = 0;
  int32_t streaming_pad_token_id = 32;
  int32_t bos_id = -1, eos_id = -1, n_vocab = 0;
  // front end
  std::string frontend_type;
  int32_t num_mels = 0, sample_rate = 0, n_fft = 0, win_length = 0, hop_length = 0;
  std::string window, normalize;
  float global_log_mel_max = 0.0f, dither = 0.0f, pre_emphasis = 0.0f, f_min = 0.0f, f_max = 0.0f;
  std::string pad_mode = "reflect";
  bool center = true;
  std::string mel_norm = "slaney";
  int32_t chunk_length = 0, n_samples = 0, nb_max_frames = 0;  // not used by this family
};

struct EncoderLayer {
  vt::Tensor* norm_attn = nullptr;
  vt::Tensor *q = nullptr, *q_b = nullptr, *k = nullptr, *v = nullptr, *v_b = nullptr, *out = nullptr, *out_b = nullptr;
  vt::Tensor* norm_ffn = nullptr;
  vt::Tensor *gate = nullptr, *up = nullptr, *down = nullptr, *down_b = nullptr;
};

// The shared decoder layer (no q-norm or k-norm) and, beside it, the layer's ada projections.
using audio_lm::DecoderLayer;
struct AdaLayer {
  vt::Tensor *linear_1 = nullptr, *linear_2 = nullptr;
};

struct Weights {
  vt::Tensor *conv0_w = nullptr, *conv0_b = nullptr, *conv1_w = nullptr, *conv1_b = nullptr;
  vt::Tensor* enc_final_norm = nullptr;
  std::vector<EncoderLayer> enc;
  vt::Tensor *linear_1 = nullptr, *linear_2 = nullptr;
  vt::Tensor* token_embd = nullptr;  // also the output head (tied)
  std::vector<DecoderLayer> dec;
  std::vector<AdaLayer> ada;  // one per decoder layer
  vt::Tensor* output_norm = nullptr;
  vt::Tensor* inv_freq = nullptr;
};

class Model : public audio_lm::LmModel {
 public:
  Hparams hparams;
  Weights weights;
  int32_t bos_id = -1, streaming_pad_id = 32, eos_id = -1;
  int32_t n_left_pad_tokens = 32;
};

// A stream's state between passes (stream.cpp); absolute indices count from the stream's start.
struct StreamState {
  // audio: the retained samples, how many were dropped from their front, the retained count at the
  // end of the last pass
  std::vector<float> pcm;
  int64_t dropped = 0, last_pass = 0;
  int32_t delay = -1, interval_ms = 1000;  // delay −1: no stream set up
  int64_t mel_done = 0;                   // mel frames embedded (absolute index of the next one)
  std::vector<float> conv0_cache, conv1_cache;  // the last two mel frames (frame-major), the last conv0 frame
  std::vector<float> embeds;                    // retained audio embeddings, hidden values each
  int64_t embed_first = 0, embeds_made = 0;
  bool prefilled = false, ended = false;
  int32_t pos = 0, last_token = -1;
  std::vector<int32_t> tokens;
  int64_t final_embeds = -1;  // known on the final pass
  std::vector<float> logits_raw, logits_gen8;  // kept for dumps
  int64_t mel_us = 0, conv_us = 0, enc_us = 0, compute_us = 0, dec_us = 0;
  int32_t passes = 0, encoder_chunks = 0, shifts = 0;  // tests read them
};

class Session : public audio_lm::LmSession {
 public:
  explicit Session(Model* m) : LmSession(m, true) {}
  ~Session() override;
  Model& vmodel() const { return *static_cast<Model*>(model); }

  // The ada-scale cache: "ada.scale_all", hidden × decoder layers, for `ada_delay` delay tokens.
  vt::Context* ada_ctx = nullptr;
  vt::Buffer* ada_buf = nullptr;
  vt::Tensor* ada_scale = nullptr;
  int32_t ada_delay = -1;
  int32_t ada_computations = 0;  // how many times the scale was computed (tests read it)
  int32_t verify_computations = 0;  // verifications of the last speculative run

  // The streaming encoder's KV ring (kEncoderRingSlots per layer, 32-bit rows of rotated keys and
  // values) and its counters: write slot, the absolute position held in slot 0, frames done.
  causal_lm::KvCache enc_kv;
  int32_t enc_write = 0, enc_base = 0, enc_done = 0;

  StreamState st;
  bool truncation_warned = false;  // the stream's truncation warning, once per session
};

// The encoder ring's slots per layer and the most encoder frames one chunk takes.
inline constexpr int32_t kEncoderRingSlots = 1536;
inline constexpr int32_t kMaxChunkFrames = 512;
// The positions of the decoder cache made with each session.
inline constexpr int32_t kSessionKvPositions = 2048;
inline constexpr size_t kMiB = size_t{1} << 20;

// Loading (load.cpp).
transcribe_status load_hparams(const GgufFile* gguf, Hparams& hp);
// The checks of the keys after reading: 0 or 4 (logged).
transcribe_status check_hparams(const Hparams& hp);
transcribe_status load_tensors(const vt::Context* ctx, const Hparams& hp, Weights& w);

// The per-layer feed-forward norm scale for `delay` delay tokens, (1 + ada(t(delay))) ⊙ norm_ffn,
// into the session's "ada.scale_all"; computed again only when the delay changes.
transcribe_status update_ada_scale(Session& s, const Model& m, int32_t delay);
// The time embedding of `delay`: cos(delay · f) for each inverse frequency f, then the sines.
std::vector<float> time_embedding(const std::vector<float>& inv_freq, int32_t delay);

// Encoder (encoder.cpp). Frame counts: T = (N − 2) div 2 + 1 encoder frames for N > 4 mel frames
// (0 otherwise), A = T div ds audio embeddings.
int32_t encoder_frames(int32_t n_mel);

struct FullEncoderGraph {
  vt::Tensor *mel_in = nullptr, *positions = nullptr, *mask = nullptr, *out = nullptr;
  vt::Tensor *embedder_out = nullptr, *enc_out = nullptr;
  std::vector<vt::Tensor*> blocks;
  vt::Graph* graph = nullptr;
  int32_t T = 0, A = 0;
};
// All N frames of one utterance; the mask input is T × T (query rows), filled by fill_window_mask.
FullEncoderGraph build_encoder_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t N, bool flash);

struct BatchedEncoderGraph {
  vt::Tensor *mel_in = nullptr, *positions = nullptr, *mask = nullptr, *out = nullptr;
  vt::Graph* graph = nullptr;
  int32_t T = 0, A = 0, B = 0;
};
// B utterances of up to N frames each ("enc.mel.in.batched", M·N × B, zeros after an utterance's
// own frames) through one graph; the mask T × T is shared; "proj.out.batched" is H × A × B.
BatchedEncoderGraph build_encoder_graph_batched(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t N,
                                                int32_t B, bool flash);

struct EmbedderChunkGraph {
  vt::Tensor *mel_in = nullptr, *conv0_cache = nullptr, *conv1_cache = nullptr, *out = nullptr, *conv1_next = nullptr;
  vt::Graph* graph = nullptr;
  int32_t frames = 0;
};
// The two convolutions over n new mel frames (n even, ≥ 2) after their carried left context.
EmbedderChunkGraph build_embedder_chunk_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, int32_t n);

struct EncoderChunkGraph {
  vt::Tensor *embed_in = nullptr, *positions = nullptr, *mask = nullptr, *out = nullptr, *enc_out = nullptr;
  vt::Graph* graph = nullptr;
  int32_t frames = 0, read_len = 0, A = 0;
};
// The layers and projector over n new embedded frames: their keys and values go to ring slots
// write … write + n − 1, attention reads slots read … read + len − 1.
EncoderChunkGraph build_encoder_chunk_graph(vt::Context* ctx, const Weights& w, const Hparams& hp,
                                            const causal_lm::KvCache& kv, int32_t n, int32_t write, int32_t read,
                                            int32_t len, bool flash);

// The ring's counters and the plan of the next chunk: its frames, whether the ring shifts first
// (keeping `keep` slots, the base moving on), the write slot, the read start and length.
struct RingState {
  int32_t write = 0, base = 0;
};
struct RingStep {
  int32_t n = 0;
  bool shift = false;
  int32_t keep = 0, base = 0, write = 0, read = 0, len = 0;
};
RingStep plan_ring_step(const RingState& st, int32_t waiting, int32_t window, int32_t slots = kEncoderRingSlots);
// A 16-bit mask of nq query rows (positions q0 …) over nk keys (positions k0 …): 0 where the key
// is not later than the query and fewer than `window` positions back, −∞ elsewhere.
void fill_window_mask(std::vector<uint16_t>& mask, int64_t q0, int32_t nq, int64_t k0, int32_t nk, int32_t window);
// The encoder's positions 0 … T − 1 and its T × T window mask, for a pass over a whole utterance.
void set_full_encoder_inputs(vt::Tensor* positions, vt::Tensor* mask, int32_t T, int32_t window);
// Copies 32-bit integers into a back-end tensor of their size.
void set_i32(vt::Tensor* t, const std::vector<int32_t>& v);
// Moves ring slots write − keep … write − 1 to 0 … keep − 1 in every layer, keys and values.
void shift_encoder_kv(Session& s, const Model& m, int32_t keep, int32_t write);

// Decoder graphs (graphs.cpp); `ada` is the session's "ada.scale_all" or null (the layers' own norms).
struct PrefillGraph {
  vt::Tensor *input_ids = nullptr, *audio = nullptr, *positions = nullptr, *mask = nullptr, *logits = nullptr;
  std::vector<vt::Tensor*> named;  // token embeddings, their sum with the audio, three layer outputs, the final norm
  vt::Graph* graph = nullptr;
  int32_t T = 0;
};
PrefillGraph prefill(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                     const vt::Tensor* ada, int32_t T, bool flash, bool all_logits);
struct StepGraph {
  vt::Tensor *ids = nullptr, *audio = nullptr, *positions = nullptr, *kv_idx = nullptr, *mask = nullptr;
  vt::Tensor *argmax = nullptr, *logits = nullptr;
  vt::Graph* graph = nullptr;
  int32_t Tv = 0, n_kv = 0;
};
StepGraph build_step_graph(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                           const vt::Tensor* ada, int32_t n_kv, bool flash);
// Tv positions at once ("verify.*"); with stage "step" and Tv = 1 the step graph ("step.*").
StepGraph verify(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                 const vt::Tensor* ada, int32_t Tv, int32_t n_kv, bool flash, const char* stage = "verify");

// Batched decoder graphs (graphs.cpp); flash attention only, over a cache made for B sequences.
struct BatchedPrefill {
  vt::Tensor *input_ids = nullptr, *audio = nullptr, *positions = nullptr, *mask = nullptr, *kv_idx = nullptr;
  vt::Tensor *last_idx = nullptr, *argmax = nullptr, *logits = nullptr;
  vt::Graph* graph = nullptr;
  int32_t T = 0, B = 0;
};
BatchedPrefill prefill_batched(vt::Context* ctx, const Weights& w, const Hparams& hp, const causal_lm::KvCache& kv,
                               const vt::Tensor* ada, int32_t T, int32_t B, bool flash);
struct BatchedStep {
  vt::Tensor *ids = nullptr, *audio = nullptr, *positions = nullptr, *kv_idx = nullptr, *mask = nullptr;
  vt::Tensor *argmax = nullptr, *logits = nullptr;
  vt::Graph* graph = nullptr;
  int32_t n_kv = 0, B = 0;
};
BatchedStep build_step_graph_batched(vt::Context* ctx, const Weights& w, const Hparams& hp,
                                     const causal_lm::KvCache& kv, const vt::Tensor* ada, int32_t n_kv, int32_t B,
                                     bool flash);

// The batched run (batch.cpp): the row's run_batch, its greedy loop and its fallbacks.
::transcribe::row::RunBatch run_batch;
struct BatchRecording {
  bool active = true;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<float> embeds;  // A × H
  int32_t A = 0, last = -1, pos = 0;
  bool done = false;
  std::vector<int32_t> tokens;
};
transcribe_status run_batch_decode(Session& s, const Model& m, const BatchedStep& g, int32_t n_kv,
                                   std::vector<BatchRecording>& recs);
transcribe_status run_batch_sequential(Session& s, const float* const* samples, const int32_t* counts, int32_t n,
                                       const transcribe_run_params* p);
void push_failed_results(Session& s, const std::vector<BatchRecording>& recs);

// The single run (run.cpp): n samples into `text` with `delay` delay tokens and d proposals per
// verification (0: greedy); `tokens` receives the generated ids when given.
transcribe_status run_one(Session& s, const Model& m, const float* samples, int32_t n, int32_t delay, bool dump,
                          int32_t d, std::string& text, std::vector<int32_t>* tokens = nullptr);
::transcribe::row::Run run;

// Streaming (stream.cpp): the row's stream slots, the extension check, and the one pass that turns
// newly retained audio into embeddings and decoder steps.
::transcribe::row::StreamBegin stream_begin_hook;
::transcribe::row::StreamInit stream_begin;
::transcribe::row::StreamFeed stream_feed;
::transcribe::row::StreamFinalize stream_finalize;
::transcribe::row::StreamReset stream_reset;
::transcribe::row::ExtAccepts ext_accepts;
inline constexpr int32_t kDefaultIntervalMs = 1000;
transcribe_status stream_process(Session& s, const Model& m, bool final, bool* changed = nullptr);
// Computes `graph` on the session's scheduler (made when missing, then reset): allocates it,
// lets `fill` set its inputs, computes on the session's threads; `us` receives the compute time.
bool compute_stream_graph(Session& s, const Model& m, vt::Graph* graph, const std::function<void()>& fill,
                          int64_t* us = nullptr);
// Makes `text` the session's full text and only segment (0 … end_ms), timestamps none.
void set_stream_result(Session& s, const std::string& text, int64_t end_ms);

// Decoding on the host (decode.cpp).
inline constexpr int32_t kMaxProposals = 8;
inline constexpr int32_t kUnseenProposal = 32;  // proposed for a token the history has not seen
// Tokens proposed per verification from the run parameters: 1 without them (or a struct shorter
// than 60 bytes), 0 for 0 (greedy), 1 below 2, at most kMaxProposals.
int32_t proposal_count(const transcribe_run_params* p);
// bos, then n_left_pad_tokens + delay streaming pad tokens.
std::vector<int32_t> build_prompt(const Model& m, int32_t delay);
// `left` embeddings of silence, the samples rounded up to whole embeddings of `per_embedding`
// samples, then delay + 11 embeddings of silence.
std::vector<float> padded_audio(const float* samples, int32_t n, int64_t per_embedding, int32_t left, int32_t delay);
// The decoder cache for a clip of n_audio embeddings: the smallest of 2048, 4096, … above it.
int32_t kv_capacity_for(int32_t n_audio);
int64_t segment_end_ms(int64_t samples, int32_t sample_rate);

// The token history of a speculative run and where each token last occurred in it.
struct Proposer {
  std::vector<int32_t> history;
  std::unordered_map<int32_t, int32_t> last;
  void seed(const std::vector<int32_t>& prompt);
  // The d tokens that followed `current`'s last occurrence (kUnseenProposal past the end or when unseen).
  std::vector<int32_t> propose(int32_t current, int32_t d) const;
  void accept(int32_t token);
};

// The transcript: control tokens dropped, the rest detokenized, blanks trimmed at both ends.
std::string tokens_to_text(const Model& m, const std::vector<int32_t>& tokens);

}  // namespace transcribe::voxtral_realtime
