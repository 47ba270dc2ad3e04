// The decoder-only language model behind several speech encoders: its key/value cache (single
// and batched), the graph of one transformer layer in five forms (prompt prefill, one-token step,
// several-token step, batched step, batched prefill), gate/up weight packing and the batched
// greedy generation loop. Builders only append nodes to a caller-owned context and graph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tensor/backend.h"
#include "tensor/ops.h"
#include "tensor/sched.h"
#include "transcribe.h"

namespace causal_lm {

struct KvCache {
  vt::Tensor* k = nullptr;  // 1-D, n_ctx × n_kv_head × head_dim × n_layer × n_seq elements
  vt::Tensor* v = nullptr;
  vt::Context* ctx = nullptr;
  vt::Buffer* buffer = nullptr;
  int32_t n_ctx = 0;
  int32_t n_used = 0;     // set by the families after each prefill or step
  int32_t write_pos = 0;  // likewise
  int32_t n_seq = 1;
};

struct LayerWeights {
  vt::Tensor* attn_norm = nullptr;
  vt::Tensor* ffn_norm = nullptr;
  vt::Tensor* wq = nullptr;
  vt::Tensor* wk = nullptr;
  vt::Tensor* wv = nullptr;
  vt::Tensor* wo = nullptr;
  vt::Tensor* q_norm = nullptr;  // optional, per head
  vt::Tensor* k_norm = nullptr;  // optional
  vt::Tensor* gate_up = nullptr;  // [hidden, 2·intermediate]: gate rows, then up rows
  vt::Tensor* down = nullptr;
  vt::Tensor* ffn_scale = nullptr;  // optional
};

struct HParams {
  int32_t n_head = 1;
  int32_t n_kv_head = 1;
  int32_t head_dim = 64;
  int32_t rope_n_ctx_orig = 0;
  float rms_eps = 1e-6f;
  float rope_freq_base = 10000.0f;
  float attn_scale = 0.0f;      // the score scale; 0: 1 / sqrt(head_dim)
  float residual_scale = 1.0f;  // scales the attention and feed-forward outputs before each residual add
  int32_t rope_mode = vt::kRopeModeNeox;  // kRopeModeNormal where each rotary pair's values sit side by side
};

struct PackedGateUp {
  vt::Context* ctx = nullptr;
  vt::Buffer* buffer = nullptr;
};

struct PackEntry {
  vt::Tensor* gate = nullptr;
  vt::Tensor* up = nullptr;
  vt::Tensor** packed = nullptr;  // where to store the packed tensor
};

struct StepIO {
  vt::Tensor* token_ids = nullptr;  // I32 [n_seq]
  vt::Tensor* positions = nullptr;  // I32 [n_seq]
  vt::Tensor* row_idx = nullptr;    // I64 [n_seq]
  vt::Tensor* mask = nullptr;       // F16, n_ctx values per sequence
  vt::Tensor* argmax = nullptr;     // I32 [n_seq]
  vt::Graph* graph = nullptr;
};

struct GenState {
  std::vector<int32_t> last_token;  // per sequence
  std::vector<int32_t> position;    // of the next token
  std::vector<uint8_t> active;
};

struct GenStats {
  int32_t steps = 0;
  int64_t elapsed_us = 0;
};

bool kv_init(KvCache& cache, vt::Backend* backend, int32_t n_ctx, int32_t n_kv_head, int32_t head_dim,
             int32_t n_layer, int32_t kv_type);
bool kv_init_batched(KvCache& cache, vt::Backend* backend, int32_t n_ctx, int32_t n_kv_head, int32_t head_dim,
                     int32_t n_layer, int32_t kv_type, int32_t n_seq);
void kv_free(KvCache& cache);

// T prompt tokens of sequence `seq` (positions 0 … T−1); `mask` [T, T] (F16 for flash).
vt::Tensor* block_prefill(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w, const HParams& hp,
                          const KvCache& cache, int32_t layer, int32_t T, vt::Tensor* mask, vt::Tensor* positions,
                          bool flash, bool last_row_only, int32_t seq, int32_t n_seq);
// One new token written at `row_idx` (I64 [1]); attention over cache rows 0 … n_kv−1.
vt::Tensor* block_step(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w, const HParams& hp,
                       const KvCache& cache, int32_t layer, int32_t n_kv, vt::Tensor* mask, vt::Tensor* positions,
                       vt::Tensor* row_idx, bool flash);
vt::Tensor* block_step_multi(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                             const HParams& hp, const KvCache& cache, int32_t layer, int32_t n_new, int32_t n_kv,
                             vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx, bool flash);
// One token per sequence of a batched cache; flash attention only.
vt::Tensor* block_step_batched(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                               const HParams& hp, const KvCache& cache, int32_t layer, int32_t n_kv, int32_t n_batch,
                               vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx, bool flash);

// T tokens of each of n_batch sequences written at `row_idx` (I64 [T, n_batch]); flash only.
vt::Tensor* block_prefill_batched(vt::Context* ctx, vt::Graph* graph, vt::Tensor* x, const LayerWeights& w,
                                  const HParams& hp, const KvCache& cache, int32_t layer, int32_t T, int32_t n_batch,
                                  vt::Tensor* mask, vt::Tensor* positions, vt::Tensor* row_idx, bool flash);

// The F16 causal mask of a T-token prompt, [T, T]: 0 where the key position is at most the query
// position, −infinity above.
std::vector<uint16_t> causal_mask(int32_t T);

// One sequence of a batched prefill: its token list and the `n_spliced` vectors (of the model's
// width each) that replace the embeddings of the positions from `splice_at`; no tokens: the
// sequence takes no part.
struct PrefillSequence {
  const std::vector<int32_t>* tokens = nullptr;
  const float* spliced = nullptr;
  int32_t splice_at = 0, n_spliced = 0;
};

// The host inputs of a batched prefill of T positions for each sequence: token ids [T, n] (zeros
// after a list), spliced vectors [width, T × n] (zeros elsewhere), the text weight [T × n] (0 at
// the spliced positions, else 1), positions and cache rows 0 … T−1 for each sequence, the last
// index of each list (0 for a sequence that takes no part) and the shared causal mask.
struct BatchedPrefillInputs {
  std::vector<int32_t> ids, positions, last;
  std::vector<float> spliced, text_weight;
  std::vector<int64_t> rows;
  std::vector<uint16_t> mask;
};
BatchedPrefillInputs batched_prefill_inputs(const std::vector<PrefillSequence>& seqs, int32_t T, int32_t width);

bool pack_gate_up(vt::Backend* backend, int32_t hidden, int32_t intermediate, const std::vector<PackEntry>& entries,
                  PackedGateUp& out, const char* name);
void pack_free(PackedGateUp& packed);

// Runs the step graph until every sequence has ended (end token, n_ctx or max_new); 0, 4 or 13.
transcribe_status generate(transcribe_session* session, vt::Sched* sched, const StepIO& io, int32_t n_seq,
                           int32_t n_ctx, int32_t eos, int32_t max_new, GenState& state,
                           std::vector<std::vector<int32_t>>& outputs, GenStats* stats, std::vector<uint8_t>* hit_cap);

}  // namespace causal_lm
