// The llama-family chat model: loading the common llama keys and tensor names, and the greedy
// prompt pass and step loop over the causal_lm blocks (rotary pairs side by side, as the files
// keep them).
#include "chat_lm.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "arch.h"
#include "audio_lm.h"
#include "backend.h"
#include "causal_lm.h"
#include "gguf_kv.h"
#include "lm_graphs.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/gguf/context_tensors.h"
#include "tensor/gguf/file.h"
#include "tensor/graph.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "weights_loader.h"

namespace transcribe::chat {

namespace {
constexpr const char* kFamily = "llama";
constexpr uint16_t kHalfZero = 0x0000, kHalfNegInf = 0xFC00;
constexpr size_t kGraphBytes = 64ull << 20;
constexpr int64_t kStepRows = 256;
// A prompt that begins with at least this many tokens of the last one reuses their cache rows.
constexpr size_t kReusedPrefix = 32;
}  // namespace

struct Model::State {
  std::shared_ptr<const vt::gguf::File> gguf;
  std::string path, chat_template;
  Tokenizer tokenizer;
  int32_t hidden = 0, layers = 0, heads = 0, kv_heads = 0, head_dim = 0, ffn = 0, vocab = 0, context = 0;
  float rope_base = 10000.0f, rms_eps = 1e-5f;
  vt::Context* weights_ctx = nullptr;
  vt::Buffer* weights_buffer = nullptr;
  BackendSet backends;
  std::string backend_name;
  std::vector<audio_lm::DecoderLayer> dec;
  vt::Tensor *token_embd = nullptr, *output = nullptr, *output_norm = nullptr;
  causal_lm::PackedGateUp packed;
  causal_lm::KvCache kv;
  std::vector<int32_t> cached;  // the tokens whose keys and values fill the cache's first rows
  int32_t reused = 0;           // of the last prompt pass
  // What the cache held before a prompt that shared too little of it replaced it (a caller's
  // fixed instructions, between which another caller asked something): its tokens and a copy of
  // its rows, layer block after layer block.
  std::vector<int32_t> spare;
  std::vector<uint8_t> spare_k, spare_v;
  vt::Sched* sched = nullptr;
  vt::Context* compute = nullptr;

  audio_lm::Lm lm() const {
    audio_lm::Lm v;
    v.family = kFamily;
    v.token_embd = token_embd;
    v.output = output != nullptr ? output : token_embd;
    v.output_norm = output_norm;
    v.layers = &dec;
    v.block.n_head = heads;
    v.block.n_kv_head = kv_heads;
    v.block.head_dim = head_dim;
    v.block.rope_n_ctx_orig = context;
    v.block.rms_eps = rms_eps;
    v.block.rope_freq_base = rope_base;
    v.block.rope_mode = vt::kRopeModeNormal;
    v.hidden = hidden;
    v.vocab = vocab;
    v.eos = tokenizer.eos_id();
    v.backend = backends.primary;
    return v;
  }

  // Copies the first `n` rows of every layer block of the cache into `k` and `v` (sized to them).
  void rows_out(size_t n, std::vector<uint8_t>& k, std::vector<uint8_t>& v) const {
    k.resize(n * row_bytes() * static_cast<size_t>(layers));
    v.resize(k.size());
    each_layer_block(n, [&](size_t at, size_t kept, size_t part) {
      vt::backend_tensor_get(kv.k, k.data() + kept, at, part);
      vt::backend_tensor_get(kv.v, v.data() + kept, at, part);
    });
  }
  // Puts rows that rows_out copied back into the cache's first `n` rows.
  void rows_in(size_t n, const std::vector<uint8_t>& k, const std::vector<uint8_t>& v) {
    each_layer_block(n, [&](size_t at, size_t kept, size_t part) {
      vt::backend_tensor_set(kv.k, k.data() + kept, at, part);
      vt::backend_tensor_set(kv.v, v.data() + kept, at, part);
    });
  }
  size_t row_bytes() const { return static_cast<size_t>(kv_heads) * head_dim * vt::element_size(kv.k); }
  // `copy(offset in the cache, offset in the kept copy, bytes)` for the first `n` rows of each layer.
  template <typename Copy>
  void each_layer_block(size_t n, const Copy& copy) const {
    const size_t row = row_bytes(), part = n * row;
    for (size_t l = 0; l < static_cast<size_t>(layers); ++l) copy(l * static_cast<size_t>(kv.n_ctx) * row, l * part, part);
  }

  bool new_compute() {
    if (compute != nullptr) vt::free(compute);
    compute = vt::init({kGraphBytes, nullptr, true});
    return compute != nullptr;
  }
};

Model::Model() : s_(std::make_unique<State>()) {}

Model::~Model() {
  if (s_->compute != nullptr) vt::free(s_->compute);
  if (s_->sched != nullptr) safe_backend_sched_free(s_->sched);
  causal_lm::kv_free(s_->kv);
  causal_lm::pack_free(s_->packed);
  free_context_and_buffer(s_->weights_ctx, s_->weights_buffer);
}

namespace {

bool read_keys(const vt::gguf::File& g, Model::State& s, std::string& error) {
  std::string arch;
  if (kv_get_str(g, "general.architecture", arch) != 1 || arch != "llama") {
    error = "the file is not a llama-family model (general.architecture is \"" + arch + "\")";
    return false;
  }
  const std::pair<const char*, int32_t*> ints[] = {
      {"llama.embedding_length", &s.hidden},      {"llama.block_count", &s.layers},
      {"llama.attention.head_count", &s.heads},   {"llama.attention.head_count_kv", &s.kv_heads},
      {"llama.feed_forward_length", &s.ffn},      {"llama.context_length", &s.context},
      {"llama.rope.dimension_count", &s.head_dim}};
  for (const auto& [key, field] : ints) {
    int v = 0;
    if (kv_get_u32(g, key, v) != 1 || v <= 0) {
      error = std::string("the file has no positive UINT32 key \"") + key + "\"";
      return false;
    }
    *field = v;
  }
  if (kv_get_f32(g, "llama.rope.freq_base", s.rope_base) == 2 ||
      kv_get_f32(g, "llama.attention.layer_norm_rms_epsilon", s.rms_eps) == 2) {
    error = "the file's rotary base or norm epsilon is not a FLOAT32";
    return false;
  }
  if (s.heads % s.kv_heads != 0 || int64_t{s.head_dim} * s.heads != s.hidden) {
    error = "the file's head counts and sizes do not add up";
    return false;
  }
  if (s.tokenizer.load(&g) != TRANSCRIBE_OK || !s.tokenizer.can_encode() || s.tokenizer.eos_id() < 0) {
    error = "the file's tokenizer cannot be loaded";
    return false;
  }
  s.vocab = static_cast<int32_t>(s.tokenizer.size());
  kv_get_str(g, "tokenizer.chat_template", s.chat_template);
  return true;
}

transcribe_status bind(vt::Context* ctx, Model::State& s) {
  const auto get = [&](const std::string& name, std::initializer_list<int64_t> ne, bool optional = false) -> vt::Tensor* {
    vt::Tensor* t = vt::get_tensor(ctx, name.c_str());
    if (t == nullptr) {
      if (!optional) log(TRANSCRIBE_LOG_ERROR, "llama: missing tensor \"%s\"", name.c_str());
      return nullptr;
    }
    size_t d = 0;
    for (int64_t n : ne)
      if (t->ne[d++] != n) {
        log(TRANSCRIBE_LOG_ERROR, "llama: tensor \"%s\" has other sizes than the model's keys", name.c_str());
        return nullptr;
      }
    return t;
  };
  const int64_t H = s.hidden, Q = int64_t{s.heads} * s.head_dim, KV = int64_t{s.kv_heads} * s.head_dim, F = s.ffn;
  s.token_embd = get("token_embd.weight", {H, s.vocab});
  s.output_norm = get("output_norm.weight", {H});
  s.output = get("output.weight", {H, s.vocab}, true);
  if (s.token_embd == nullptr || s.output_norm == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  s.dec.resize(static_cast<size_t>(s.layers));
  for (int32_t i = 0; i < s.layers; ++i) {
    const std::string b = "blk." + std::to_string(i) + ".";
    audio_lm::DecoderLayer& l = s.dec[static_cast<size_t>(i)];
    l.norm_attn = get(b + "attn_norm.weight", {H});
    l.q = get(b + "attn_q.weight", {H, Q});
    l.k = get(b + "attn_k.weight", {H, KV});
    l.v = get(b + "attn_v.weight", {H, KV});
    l.o = get(b + "attn_output.weight", {Q, H});
    l.norm_ffn = get(b + "ffn_norm.weight", {H});
    l.gate = get(b + "ffn_gate.weight", {H, F});
    l.up = get(b + "ffn_up.weight", {H, F});
    l.down = get(b + "ffn_down.weight", {F, H});
    for (vt::Tensor* t : {l.norm_attn, l.q, l.k, l.v, l.o, l.norm_ffn, l.gate, l.up, l.down})
      if (t == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  return audio_lm::check_gate_up_types(s.dec, kFamily);
}

}  // namespace

std::unique_ptr<Model> Model::open(const std::string& path, int32_t n_ctx, std::string& error) {
  auto file = vt::gguf::open(path);
  if (!file) {
    error = file.error().message;
    return nullptr;
  }
  std::unique_ptr<Model> m(new Model());
  State& s = *m->s_;
  s.path = path;
  s.gguf = std::make_shared<const vt::gguf::File>(std::move(*file));
  if (!read_keys(*s.gguf, s, error)) return nullptr;
  transcribe_load_request req;
  req.path = path;
  req.architecture = kFamily;
  req.gguf = s.gguf;
  const auto binder = [&](vt::Context* ctx) { return bind(ctx, s); };
  if (load_weights(req, nullptr, kFamily, binder, {s.weights_ctx, s.backends, s.backend_name, s.weights_buffer}) !=
          TRANSCRIBE_OK ||
      audio_lm::pack_decoder(s.backends.primary, s.hidden, s.ffn, s.dec, s.packed, kFamily) != TRANSCRIBE_OK) {
    error = "the file's weights cannot be loaded (see the log)";
    return nullptr;
  }
  const int32_t positions = n_ctx > 0 ? std::min(n_ctx, s.context) : std::min(s.context, 4096);
  if (!causal_lm::kv_init(s.kv, s.backends.primary, positions, s.kv_heads, s.head_dim, s.layers, 1)) {
    error = "the key/value cache cannot be made (out of memory)";
    return nullptr;
  }
  auto& list = s.backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  if (s.sched == nullptr) {
    error = "the scheduler cannot be made (out of memory)";
    return nullptr;
  }
  return m;
}

const Tokenizer& Model::tokenizer() const { return s_->tokenizer; }
const std::string& Model::chat_template() const { return s_->chat_template; }
int32_t Model::n_ctx() const { return s_->kv.n_ctx; }
int32_t Model::eos() const { return s_->tokenizer.eos_id(); }

// The token choice of a `Sampling`: scores more than 20 nats below the best are left out (their
// share is below one in four hundred million each), the rest sorted by chance and cut at top_p.
class Sampler {
 public:
  explicit Sampler(const Sampling& s) : s_(s), rng_(s.seed) {}
  bool greedy() const { return !(s_.temperature > 0.0f); }

  int32_t pick(const std::vector<float>& scores) {
    const float best = *std::max_element(scores.begin(), scores.end());
    const float floor = best - 20.0f * s_.temperature;
    kept_.clear();
    for (size_t i = 0; i < scores.size(); ++i)
      if (scores[i] >= floor) kept_.push_back({std::exp((scores[i] - best) / s_.temperature), static_cast<int32_t>(i)});
    std::sort(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double total = 0;
    for (const auto& k : kept_) total += k.first;
    const double limit = total * std::clamp(static_cast<double>(s_.top_p), 0.0, 1.0);
    double mass = 0;
    size_t n = 0;
    while (n < kept_.size() && (n == 0 || mass < limit)) mass += kept_[n++].first;
    double draw = std::uniform_real_distribution<double>(0.0, mass)(rng_);
    for (size_t i = 0; i < n; ++i) {
      draw -= kept_[i].first;
      if (draw < 0) return kept_[i].second;
    }
    return kept_[n - 1].second;
  }

 private:
  Sampling s_;
  std::mt19937_64 rng_;
  std::vector<std::pair<double, int32_t>> kept_;
};

namespace {

int32_t choose(Sampler& sampler, const vt::Tensor* logits, const vt::Tensor* argmax, int32_t vocab,
               std::vector<float>& scores) {
  if (sampler.greedy()) {
    if (argmax == nullptr) return audio_lm::host_argmax(logits, vocab);
    int32_t token = -1;
    vt::backend_tensor_get(argmax, &token, 0, sizeof token);
    return token;
  }
  scores.resize(static_cast<size_t>(vocab));
  vt::backend_tensor_get(logits, scores.data(), 0, scores.size() * sizeof(float));
  return sampler.pick(scores);
}

}  // namespace

transcribe_status Model::next_token(const std::vector<int32_t>& ids, int32_t n_threads, int32_t& out) {
  Sampler greedy(Sampling{});
  s_->cached.clear();
  s_->spare.clear();
  return prompt_pass(ids, n_threads, greedy, out);
}

transcribe_status Model::prompt_pass(const std::vector<int32_t>& ids, int32_t n_threads, Sampler& sampler, int32_t& out) {
  State& s = *s_;
  const auto T = static_cast<int32_t>(ids.size());
  if (T < 1 || T > s.kv.n_ctx) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  // The rows of a prompt's beginning that the last prompt or reply left in the cache are kept;
  // at least the last token is computed anew. A prompt that shares more with what was kept aside
  // trades places with the cache; one that shares too little with either replaces the cache, whose
  // rows are kept aside first.
  const auto shared = [&](const std::vector<int32_t>& rows) {
    size_t n = 0;
    while (n < rows.size() && n + 1 < ids.size() && rows[n] == ids[n]) ++n;
    return n;
  };
  size_t same = shared(s.cached);
  if (const size_t aside = shared(s.spare); aside > same && aside >= kReusedPrefix) {
    std::vector<uint8_t> k, v;
    s.rows_out(s.cached.size(), k, v);
    s.rows_in(s.spare.size(), s.spare_k, s.spare_v);
    std::swap(s.cached, s.spare);
    s.spare_k.swap(k);
    s.spare_v.swap(v);
    same = aside;
  } else if (same < kReusedPrefix && s.cached.size() >= kReusedPrefix) {
    s.rows_out(s.cached.size(), s.spare_k, s.spare_v);
    s.spare = s.cached;
  }
  s.cached.clear();
  s.reused = 0;
  if (same >= kReusedPrefix) {
    if (const auto st = extend(ids, static_cast<int32_t>(same), n_threads, sampler, out)) return st;
    s.cached = ids;
    s.reused = static_cast<int32_t>(same);
    return TRANSCRIBE_OK;
  }
  if (!s.new_compute()) return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  const audio_lm::Lm lm = s.lm();
  const audio_lm::PrefillGraph g = audio_lm::build_prefill(s.compute, lm, s.kv, T, 0, T, 0, true, true);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  audio_lm::upload_prefill_inputs(g, ids, {});
  set_sched_threads(s.sched, n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "llama prompt pass: graph compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<float> scores;
  out = choose(sampler, g.logits, nullptr, s.vocab, scores);
  s.kv.n_used = T;
  s.cached = ids;
  return TRANSCRIBE_OK;
}

transcribe_status Model::extend(const std::vector<int32_t>& ids, int32_t kept, int32_t n_threads, Sampler& sampler,
                                int32_t& out) {
  State& s = *s_;
  const auto T = static_cast<int32_t>(ids.size());
  const int32_t n_new = T - kept;
  const auto n_kv = static_cast<int32_t>(std::min<int64_t>(s.kv.n_ctx, (int64_t{T} + kStepRows - 1) / kStepRows * kStepRows));
  if (!s.new_compute()) return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  const audio_lm::StepGraph g = audio_lm::build_extend(s.compute, s.lm(), s.kv, n_new, n_kv);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<int32_t> positions(static_cast<size_t>(n_new));
  std::vector<int64_t> rows(static_cast<size_t>(n_new));
  std::vector<uint16_t> mask(static_cast<size_t>(n_kv) * static_cast<size_t>(n_new), kHalfNegInf);
  for (int32_t j = 0; j < n_new; ++j) {
    positions[static_cast<size_t>(j)] = kept + j;
    rows[static_cast<size_t>(j)] = kept + j;
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(j) * n_kv, kept + j + 1, kHalfZero);
  }
  vt::backend_tensor_set(g.input_id, ids.data() + kept, 0, static_cast<size_t>(n_new) * sizeof(int32_t));
  vt::backend_tensor_set(g.position, positions.data(), 0, positions.size() * sizeof(int32_t));
  vt::backend_tensor_set(g.kv_idx, rows.data(), 0, rows.size() * sizeof(int64_t));
  vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * sizeof(uint16_t));
  set_sched_threads(s.sched, n_threads);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "llama prompt pass: graph compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<float> scores;
  out = choose(sampler, g.logits, g.argmax, s.vocab, scores);  // the scores of the last token
  s.kv.n_used = T;
  return TRANSCRIBE_OK;
}

transcribe_status Model::generate(const std::vector<int32_t>& prompt, int32_t max_tokens, int32_t n_threads,
                                  std::vector<int32_t>& out) {
  out.clear();
  return generate(prompt, max_tokens, n_threads, Sampling{}, [&](int32_t token) {
    out.push_back(token);
    return true;
  });
}

transcribe_status Model::generate(const std::vector<int32_t>& prompt, int32_t max_tokens, int32_t n_threads,
                                  const Sampling& sampling, const TokenSink& sink, GenerationTimes* times) {
  State& s = *s_;
  Sampler sampler(sampling);
  GenerationTimes spent;
  int64_t began = vt::time_us();
  int32_t token = -1;
  if (const auto st = prompt_pass(prompt, n_threads, sampler, token)) return st;
  const auto T = static_cast<int32_t>(prompt.size());
  spent.prompt_tokens = T;
  spent.prompt_reused = s.reused;
  spent.prompt_us = vt::time_us() - began;
  began = vt::time_us();
  // The steps attend to the rows the reply has reached, in blocks of 256, not to the whole
  // cache: the step graph is built again for the next block when the reply reaches it.
  int32_t n_kv = 0;
  audio_lm::StepGraph g;
  std::vector<uint16_t> mask;
  const auto cover = [&](int64_t rows) {
    n_kv = static_cast<int32_t>(std::min<int64_t>(s.kv.n_ctx, (rows + kStepRows - 1) / kStepRows * kStepRows));
    if (!s.new_compute()) return false;
    g = audio_lm::build_step(s.compute, s.lm(), s.kv, n_kv, true);
    if (g.graph == nullptr) return false;
    vt::sched_reset(s.sched);
    if (!vt::sched_alloc_graph(s.sched, g.graph)) return false;
    set_sched_threads(s.sched, n_threads);
    mask.assign(static_cast<size_t>(n_kv), kHalfNegInf);
    std::fill_n(mask.begin(), std::min(T + spent.eval_tokens, n_kv), kHalfZero);
    return true;
  };
  if (!cover(int64_t{T} + 1)) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<float> scores;
  const auto finish = [&] {
    spent.eval_us = vt::time_us() - began;
    if (times != nullptr) *times = spent;
    return TRANSCRIBE_OK;
  };
  for (int32_t p = T; token != s.tokenizer.eos_id() && spent.eval_tokens < max_tokens; ++p) {
    ++spent.eval_tokens;
    if (!sink(token) || p >= s.kv.n_ctx || spent.eval_tokens >= max_tokens) break;
    if (p >= n_kv && !cover(int64_t{p} + 1)) return TRANSCRIBE_ERR_GGUF_LOAD;
    const int64_t row = p;
    mask[static_cast<size_t>(p)] = kHalfZero;
    const int32_t fed = token;
    vt::backend_tensor_set(g.input_id, &token, 0, sizeof token);
    vt::backend_tensor_set(g.position, &p, 0, sizeof p);
    vt::backend_tensor_set(g.kv_idx, &row, 0, sizeof row);
    vt::backend_tensor_set(g.mask, mask.data(), 0, mask.size() * sizeof(uint16_t));
    if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) {
      s.cached.clear();
      log(TRANSCRIBE_LOG_ERROR, "llama step: graph compute failed");
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    token = choose(sampler, g.logits, g.argmax, s.vocab, scores);
    s.kv.n_used = p + 1;
    s.cached.push_back(fed);
  }
  return finish();
}

}  // namespace transcribe::chat
