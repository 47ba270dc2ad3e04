// The language-model half of the speech families whose audio vectors stand in for placeholder
// tokens of a chat prompt (qwen3_asr, canary_qwen): the decoder's weights and a view of them, the
// session state its runs keep, the prefill and step graphs (single and batched) on the core's
// causal_lm blocks, and the greedy loops over them. Each family keeps its own argument checks and
// messages; what is the same for both lives here once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "arch_family.h"
#include "causal_lm.h"
#include "tensor/graph.h"

namespace transcribe::audio_lm {

struct DecoderLayer {
  vt::Tensor *norm_attn = nullptr, *norm_ffn = nullptr;
  vt::Tensor *q = nullptr, *k = nullptr, *v = nullptr, *o = nullptr, *q_norm = nullptr, *k_norm = nullptr;
  vt::Tensor *gate = nullptr, *up = nullptr;
  vt::Tensor* gate_up = nullptr;  // made by packing after the data is loaded
  vt::Tensor* down = nullptr;
};

// A family's language model as the graphs read it; the tensors belong to the model and must
// remain live while the view is in use.
struct Lm {
  const char* family = "";          // starts the messages of the shared steps
  vt::Tensor* token_embd = nullptr;  // the embedding, also the output head
  vt::Tensor* output_norm = nullptr;
  const std::vector<DecoderLayer>* layers = nullptr;
  causal_lm::HParams block;
  int32_t hidden = 0, vocab = 0, eos = -1;
  vt::Backend* backend = nullptr;  // where the caches live
  int32_t n_kv_heads = 0, head_dim = 0;
};

// The most tokens one utterance generates, the first included.
inline constexpr int32_t kMaxNewTokens = 256;

// What a session of such a family keeps between runs.
class LmSession : public ArchSession {
 public:
  explicit LmSession(transcribe_model* m) : ArchSession(m) {}
  ~LmSession() override;

  causal_lm::KvCache kv;          // one utterance
  causal_lm::KvCache kv_batched;  // several, made for kv_batch utterances of kv_batched.n_ctx positions
  int32_t kv_batch = 0;
  std::vector<float> mel, enc_host;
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

// The prefill graph over T_prompt positions: prefix token embeddings, T_audio audio vectors,
// suffix token embeddings (the token embeddings alone when T_audio is 0), the layers, the output
// norm and the head over the last position. Inputs "dec.input_ids", `audio_name` (hidden × T_audio,
// not made without audio), "dec.positions", "dec.attn_mask"; "dec.audio_injected" and
// "dec.out_before_head" are named. Every layer's output is in `layers`. Null graph on failure.
struct PrefillGraph {
  vt::Tensor *input_ids = nullptr, *audio_in = nullptr, *positions = nullptr, *attn_mask = nullptr;
  vt::Tensor *token_emb = nullptr, *injected = nullptr, *before_head = nullptr, *logits = nullptr;
  std::vector<vt::Tensor*> layers;
  vt::Graph* graph = nullptr;
};
PrefillGraph build_prefill(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t T_prompt,
                           int32_t T_audio, int32_t prefix, int32_t suffix, const char* audio_name, bool flash,
                           bool last_only);

struct StepGraph {
  vt::Tensor *input_id = nullptr, *position = nullptr, *kv_idx = nullptr, *mask = nullptr;
  vt::Tensor *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};
// One token over cache rows 0 … n_kv − 1: "step.input_id", "step.position", "step.kv_idx",
// "step.mask" in, "step.logits" and "step.argmax" (an output) out.
StepGraph build_step(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv, bool flash);

// The batched graphs over a cache of B sequences: the prefill of T_max positions each (audio
// vectors in `audio_dense` where `keep_mask` is 0), and one step for every sequence.
struct BatchedPrefillGraph {
  vt::Tensor *input_ids = nullptr, *audio_dense = nullptr, *keep_mask = nullptr, *positions = nullptr;
  vt::Tensor *mask = nullptr, *kv_idx = nullptr, *last_idx = nullptr, *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};
struct BatchedStepGraph {
  vt::Tensor *input_ids = nullptr, *position = nullptr, *kv_idx = nullptr, *mask = nullptr;
  vt::Tensor *logits = nullptr, *argmax = nullptr;
  vt::Graph* graph = nullptr;
};
// `names` gives the graphs' tensors their names (qwen3_asr's) or leaves them unnamed; a layer that
// cannot be built leaves a null graph and, with `layer_failed`, logs it ("%d" is the layer).
BatchedPrefillGraph build_prefill_batched(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t T_max,
                                          int32_t B, bool flash, bool names, const char* layer_failed);
BatchedStepGraph build_step_batched(vt::Context* ctx, vt::Graph* graph, const Lm& lm, const causal_lm::KvCache& kv, int32_t n_kv,
                                    int32_t B, bool flash, bool names);

// Uploads a prefill's inputs: the ids, the audio vectors (when the graph has them), positions
// 0 … T − 1 and the causal 16-bit mask.
void upload_prefill_inputs(const PrefillGraph& g, const std::vector<int32_t>& prompt, const std::vector<float>& audio);
// The first maximum of the prefill's logits.
int32_t host_argmax(const vt::Tensor* logits, int32_t vocab);

// Frees the graph memory and places `graph` on the session's scheduler.
bool place(ArchSession& s, vt::Graph* graph);

// The single cache of at least K positions: cleared when it holds them, made anew otherwise
// ("<family> run: KV cache allocation failed …", 7).
transcribe_status ready_cache(LmSession& s, const Lm& lm, int32_t K);

// The durations of a greedy step loop, in microseconds; `per_step` receives each compute time when given.
struct StepTimes {
  int64_t input_set = 0, compute = 0, argmax_get = 0;
  int32_t steps = 0;
  std::vector<int64_t>* per_step = nullptr;
};
// Greedy steps on `g` from `tokens` (the first token already there) at positions T_prompt and on,
// until the end token, kMaxNewTokens tokens or n_kv positions. `after_step(k)` runs after the k-th
// step's compute (k from 1). 0, or 4 with `compute_failed` ("%d": the tensor layer's status) logged.
transcribe_status step_loop(LmSession& s, const Lm& lm, const StepGraph& g, int32_t T_prompt, int32_t n_kv,
                            std::vector<int32_t>& tokens, const char* compute_failed, StepTimes& times,
                            const std::function<void(int32_t)>& after_step);

// One utterance of a batch: its status (1 until it becomes valid), prompt, audio vector count and
// the position of its first audio vector.
struct BatchItem {
  bool valid = false;
  int32_t status = TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::vector<int32_t> prompt;
  int32_t t_enc = 0, audio_at = 0;
};

// The batched cache for n utterances of n_kv positions: cleared when the session's fits, made anew
// otherwise ("<family> run_batch: batched KV cache allocation failed …", 7).
transcribe_status ready_batched_cache(LmSession& s, const Lm& lm, int32_t n, int32_t n_kv);
// A family's batched graph builders (with its own checks): prefill of (T_max, T_audio_max, B), step of (n_kv, B).
using BatchedPrefillBuilder = std::function<BatchedPrefillGraph(vt::Context*, const causal_lm::KvCache&, int32_t,
                                                                int32_t, int32_t)>;
using BatchedStepBuilder = std::function<BatchedStepGraph(vt::Context*, const causal_lm::KvCache&, int32_t, int32_t)>;
// The batched prefill of every valid item in a new 32 MiB context (4 on any failure); the first
// token of each in `first`.
transcribe_status prefill_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                  const std::vector<std::vector<float>>& enc, const BatchedPrefillBuilder& build,
                                  std::vector<int32_t>& first);
// The batched greedy decode after the prefill in a new 16 MiB context (4 on a failure to build or
// place its graph): every valid item's tokens after the first in `outputs`, whether it ran out of
// budget in `cut`.
transcribe_status decode_batched(LmSession& s, const Lm& lm, const std::vector<BatchItem>& items,
                                 const std::vector<int32_t>& first, int32_t n_kv, const BatchedStepBuilder& build,
                                 std::vector<std::vector<int32_t>>& outputs, std::vector<uint8_t>& cut,
                                 causal_lm::GenStats& stats);

}  // namespace transcribe::audio_lm
