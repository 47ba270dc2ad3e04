// The language-model half of the speech families whose audio embeddings stand in for placeholder
// tokens of a prompt (qwen3_asr, canary_qwen, voxtral, funasr_nano, granite): the model and
// session state they share, making sessions, the decoder's checks and packing at load, the
// caches, the prompt pass's inputs, the greedy step loop of one utterance, the batched prompt pass
// and decode of several, and their results. The graphs are lm_graphs.h's. Each family keeps its
// own argument checks, messages, prompts, budgets and dumps; what is the same for all lives here
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arch_family.h"
#include "arch_row.h"
#include "causal_lm.h"
#include "env.h"
#include "gguf_kv.h"
#include "lm_graphs.h"
#include "log.h"
#include "mel.h"
#include "tokenizer.h"

namespace transcribe::audio_lm {

// The most tokens one utterance generates, the first included, where the family fixes it.
inline constexpr int32_t kMaxNewTokens = 256;

// What a model of such a family holds besides its own keys and weights.
class LmModel : public ArchModel {
 public:
  ~LmModel() override;
  const Tokenizer* tokenizer() const override { return &tokenizer_; }

  Tokenizer tokenizer_;
  causal_lm::PackedGateUp packed;  // the decoder's fused gate/up products, freed with the model
  std::optional<FrontendConfig> frontend_config;
  std::optional<MelFrontend> frontend;
};

// What a session of such a family keeps between runs.
class LmSession : public ArchSession {
 public:
  LmSession(transcribe_model* m, bool encoder_flash) : ArchSession(m), enc_flash(encoder_flash) {}
  ~LmSession() override;

  causal_lm::KvCache kv;          // one utterance; only grows
  causal_lm::KvCache kv_batched;  // several, made for kv_batch utterances of kv_batched.n_ctx positions
  int32_t kv_batch = 0;
  std::vector<float> mel, enc_host;  // the features and the audio embeddings of the last utterance
  bool enc_flash = false, dec_flash = true;
};

// 16-bit cache entries unless the session asks for 32-bit ones (compute type 1).
int32_t kv_type_of(const LmSession& s);
// The session's context limit: n_ctx when 0 < n_ctx < `max_positions`, else the latter.
int32_t context_limit(const LmSession& s, int32_t max_positions);
// The cache size for a need of n positions: the smallest power of two ≥ 1024 and ≥ n, capped at limit.
int32_t kv_positions(int32_t need, int32_t limit);
// The session's scheduler (made on first use); false when it cannot be made.
bool ensure_sched(ArchSession& s);
// Frees the compute context and makes a new metadata-only one of `bytes`.
bool new_compute_ctx(ArchSession& s, size_t bytes);
// Resets the session's scheduler and allocates `graph` on it.
bool place(ArchSession& s, vt::Graph* graph);

// A row's session entry for such a family: the caller's threads, compute type and (from a params
// struct of at least 20 bytes) n_ctx; the flash flags as Session's constructor sets them, then the
// flash variables; a single cache of `positions` on the primary back end, a layer for each of the
// weights' decoder layers. Failure to make the cache: "<family> init_context: KV cache allocation
// failed (n_ctx=…, … kv-heads x … head-dim x … layers) — out of memory.", 7, and no session.
template <typename Session, typename Model>
transcribe_status init_session(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out, const char* family, int32_t positions) {
  transcribe_session* made = nullptr;
  const transcribe_status st = make_session<Session, Model>(model, params, &made, family, [&](Session& s) {
    s.n_ctx = params != nullptr && params->struct_size >= 20 ? params->n_ctx : 0;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
  if (st != TRANSCRIBE_OK) return st;
  auto* s = static_cast<Session*>(made);
  const auto& m = *static_cast<const Model*>(model);
  const auto& hp = m.hparams;
  const auto layers = static_cast<int32_t>(m.weights.dec.size());
  if (!causal_lm::kv_init(s->kv, m.backends.primary, positions, hp.n_kv_heads, hp.head_dim, layers, kv_type_of(*s))) {
    log(TRANSCRIBE_LOG_ERROR,
        "%s init_context: KV cache allocation failed (n_ctx=%d, %d kv-heads x %d head-dim x %d layers) \xE2\x80\x94 "
        "out of memory.",
        family, positions, hp.n_kv_heads, hp.head_dim, layers);
    delete s;
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  *out = s;
  return TRANSCRIBE_OK;
}

// The ids of the chat-template pieces a prompt of the "<|im_start|>role\n … <|im_end|>" form is
// made of.
struct ChatPieceIds {
  int32_t im_start = -1, im_end = -1, newline = -1, system = -1, user = -1, assistant = -1;
};
// Loading: the ids of those pieces in `tok` (the newline as its byte-level piece); a piece the
// tokenizer lacks gives "<family>: chat-template piece \"%s\" not in tokenizer" and 4.
transcribe_status chat_piece_ids(const Tokenizer& tok, ChatPieceIds& out, const char* family);

// Where a family keeps its decoder's sizes.
struct DecoderSizes {
  int32_t *n_layers, *hidden_size, *intermediate_size, *n_heads, *n_kv_heads, *head_dim;
};
// Those of hyper-parameters that name them `dec_n_layers`, `hidden_size`, `intermediate_size`,
// `dec_n_heads`, `n_kv_heads` and `head_dim`.
template <typename Hparams>
DecoderSizes decoder_sizes_of(Hparams& hp) {
  return {&hp.dec_n_layers, &hp.hidden_size, &hp.intermediate_size, &hp.dec_n_heads, &hp.n_kv_heads, &hp.head_dim};
}
// Loading: the required UINT32 keys "<prefix>n_layers", "hidden_size", "intermediate_size",
// "n_heads", "n_kv_heads" and "head_dim", in that order (gguf_kv's messages for <family>).
transcribe_status read_decoder_sizes(const GgufFile& g, const char* family, const std::string& prefix,
                                     const DecoderSizes& out);
transcribe_status read_decoder_act_norm_rope(const GgufFile& g, const char* family, const std::string& prefix,
                                            std::string& hidden_act, float& rms_norm_eps, float& rope_theta);
// Those, then the required "<prefix>hidden_act" (string), "rms_norm_eps" and "rope_theta" (FLOAT32).
template <typename Hparams>
transcribe_status read_decoder_keys(const GgufFile& g, const char* family, const std::string& prefix, Hparams& hp) {
  if (const auto st = read_decoder_sizes(g, family, prefix, decoder_sizes_of(hp))) return st;
  return read_decoder_act_norm_rope(g, family, prefix, hp.hidden_act, hp.rms_norm_eps, hp.rope_theta);
}

// Loading: the decoder's sizes positive ("<family>: decoder hparams must be positive"), its heads
// a multiple of its key/value heads ("<family>: n_heads (%d) not divisible by n_kv_heads (%d)") and
// its activation silu or swish ("<family>: unsupported decoder hidden_act \"%s\" (only
// silu/swish)"); 4 (logged) otherwise.
template <typename Hparams>
transcribe_status check_decoder_hparams(const Hparams& hp, const char* family) {
  if (hp.dec_n_layers <= 0 || hp.hidden_size <= 0 || hp.dec_n_heads <= 0 || hp.n_kv_heads <= 0 || hp.head_dim <= 0 ||
      hp.intermediate_size <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: decoder hparams must be positive", family);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (hp.dec_n_heads % hp.n_kv_heads != 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: n_heads (%d) not divisible by n_kv_heads (%d)", family, hp.dec_n_heads,
        hp.n_kv_heads);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (hp.hidden_act != "silu" && hp.hidden_act != "swish") {
    log(TRANSCRIBE_LOG_ERROR, "%s: unsupported decoder hidden_act \"%s\" (only silu/swish)", family,
        hp.hidden_act.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  return TRANSCRIBE_OK;
}

// Loading: the fused gate/up product of every decoder layer of `m` (its weights' `dec`, its
// `packed` storage), 4 when it cannot be made; and the check before it that each layer's gate and
// up have one type ("<family>: ffn gate/up dtype mismatch at layer %d (%d vs %d)", 4).
// The same for layers of the given widths on `backend`, into `packed`.
transcribe_status pack_decoder(vt::Backend* backend, int32_t hidden, int32_t intermediate,
                               std::vector<DecoderLayer>& layers, causal_lm::PackedGateUp& packed, const char* family);
template <typename Model>
transcribe_status pack_decoder(Model& m, const char* family) {
  return pack_decoder(m.backends.primary, m.hparams.hidden_size, m.hparams.intermediate_size, m.weights.dec, m.packed,
                      family);
}
transcribe_status check_gate_up_types(const std::vector<DecoderLayer>& layers, const char* family);

// The single cache of at least K positions, cleared: kept when it holds them, made anew otherwise;
// false when it cannot be made (the family logs it).
bool ready_cache(LmSession& s, const Lm& lm, int32_t K);

// Uploads a prompt pass's inputs: the ids, the audio embeddings (when the graph has them),
// positions 0 … T − 1 and the causal 16-bit mask.
void upload_prefill_inputs(const PrefillGraph& g, const std::vector<int32_t>& prompt, const std::vector<float>& audio);
// The first maximum of the prompt pass's scores.
int32_t host_argmax(const vt::Tensor* logits, int32_t vocab);

// The durations of a greedy step loop, in microseconds; `per_step` receives each compute time when given.
struct StepTimes {
  int64_t input_set = 0, compute = 0, argmax_get = 0;
  int32_t steps = 0;
  std::vector<int64_t>* per_step = nullptr;
};

// How one utterance's greedy steps run.
struct StepRun {
  int32_t T_prompt = 0, n_kv = 0;
  int32_t max_tokens = kMaxNewTokens;     // the first included
  bool poll_abort = false;                // the abort callback before every step (13)
  const char* compute_failed = "";        // logged with the tensor layer's status ("%d"); the loop returns 4
  std::function<void(int32_t)> after_step;  // after the k-th step's compute (k from 1)
};

// Greedy steps on `g` from `tokens` (the first token already there) at positions T_prompt and on,
// until the end token, max_tokens tokens or n_kv positions; the cache's counters follow.
transcribe_status step_loop(LmSession& s, const Lm& lm, const StepGraph& g, const StepRun& run,
                            std::vector<int32_t>& tokens, StepTimes& times);

// One utterance of a batch: its status (1 until it becomes valid), prompt, audio embedding count
// and the position of its first embedding.
struct BatchItem {
  bool valid = false;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<int32_t> prompt;
  int32_t t_enc = 0, audio_at = 0;
};

// The batched cache for n utterances of n_kv positions: cleared when the session's is that, made
// anew otherwise; false when it cannot be made (the family logs it).
bool ready_batched_cache(LmSession& s, const Lm& lm, int32_t n, int32_t n_kv);

// The compute contexts of a family's batched prompt pass and decode, and how their failures end:
// with `report_oom`, a context or allocation that cannot be made logs "<family> run_batch:
// ggml_init (prefill|step) failed — out of memory." or "<family> run_batch: prefill|step graph
// allocation failed — out of memory." (or the family's own line for it, when given) and gives 7;
// without, 4 and no message.
struct BatchContexts {
  size_t prefill_bytes = 0, step_bytes = 0;
  bool report_oom = false;
  const char *prefill_ctx_failed = nullptr, *prefill_alloc_failed = nullptr;
  const char *step_ctx_failed = nullptr, *step_alloc_failed = nullptr;
};

// A family's batched graph builders (with its own checks): prefill of (Tm, largest audio count, B),
// step of (n_kv, B).
using BatchedPrefillBuilder =
    std::function<BatchedPrefillGraph(vt::Context*, const causal_lm::KvCache&, int32_t, int32_t, int32_t)>;
using BatchedStepBuilder = std::function<StepGraph(vt::Context*, const causal_lm::KvCache&, int32_t, int32_t)>;
// The builders of a family whose batched graphs take the shared check alone (`batched_args_ok`,
// "<family> prefill(batched)|step(batched): invalid arg"); `lm` is copied.
BatchedPrefillBuilder checked_prefill_builder(const Lm& lm, bool flash);
BatchedStepBuilder checked_step_builder(const Lm& lm, bool flash);

// The batched prompt pass of every valid item (a missing graph or a failing compute gives 4); the
// first token of each in `first`.
transcribe_status prefill_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                  const std::vector<std::vector<float>>& enc, const BatchContexts& contexts,
                                  const BatchedPrefillBuilder& build, std::vector<int32_t>& first);
// The batched greedy decode after it, each item to at most `max_tokens` tokens (its first included)
// or n_kv positions: every valid item's tokens after the first in `outputs`, whether it ended
// without the end token in `cut`. 4 for a missing graph, else `causal_lm::generate`'s status.
transcribe_status decode_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                 const std::vector<int32_t>& first, int32_t n_kv, int32_t max_tokens,
                                 const BatchContexts& contexts, const BatchedStepBuilder& build,
                                 std::vector<std::vector<int32_t>>& outputs, std::vector<uint8_t>& cut,
                                 causal_lm::GenStats& stats);

// A family's batched path: the session, the utterances and the run's parameters.
using BatchedRun = std::function<transcribe_status(LmSession&, const float* const* samples, const int32_t* counts,
                                                   int32_t n, const transcribe_run_params* p)>;
// A row's `run_batch` for such a family: 1 for a null session, samples or counts, n < 1, no model,
// or a model without back ends or front end; then, with dumps set up first, `batched` when the
// decoder's flash flag is on (and the encoder's too with `encoder_flash_too`), dumps are off and
// there are two or more utterances, else one `run` per utterance.
transcribe_status run_batch(transcribe_session* session, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p, row::Run* run, bool encoder_flash_too,
                            const BatchedRun& batched);

// After one run's decoding: when the last token is not `eos` (or there is none), sets the
// session's truncation flag and warns "<family> run: output truncated at <count> tokens — decode
// reached the generation budget before end-of-stream; the transcript may be incomplete."
void note_truncation(LmSession& s, const char* family, const std::vector<int32_t>& tokens, int32_t eos);
// The milliseconds of n samples at `sample_rate` (integer division; 0 without a rate).
int64_t audio_ms(int32_t n_samples, int32_t sample_rate);
// The session's result of one run: `text`, timestamp kind 0, ready, one segment of it from 0 to end_ms.
void set_run_result(ArchSession& s, const std::string& text, int64_t end_ms);

// The totals of a batched run's phases, shared out evenly among its valid utterances.
struct BatchTimes {
  int64_t mel_us = 0, enc_us = 0, decode_us = 0;
};
// Fills an utterance's text fields (text, and what else the family reports: words, segments, the
// timestamp kind) from its tokens: the
// first one and the decoded ones, a final end token still there.
using BatchText = std::function<void(size_t index, std::vector<int32_t> tokens, UtteranceResult& r)>;
// Appends the batch's results in utterance order: an empty one with its status for an item left
// out; else the text of `text_of`, ready, one segment of it from 0 to the length of counts[b]
// samples (unless `text_of` gave segments of its own), status 18 when `cut` (the session's
// truncation flag then set) else 0, and its timing shares.
void push_batch_results(LmSession& s, const std::vector<BatchItem>& items, const std::vector<int32_t>& first,
                        const std::vector<std::vector<int32_t>>& outputs, const std::vector<uint8_t>& cut,
                        const int32_t* counts, int32_t sample_rate, const BatchTimes& totals, const BatchText& text_of);
// An empty result carrying `status`.
UtteranceResult status_only(int32_t status);

}  // namespace transcribe::audio_lm
