// The rescoring hook: registration, installation, the per-utterance callback, snapshots, the
// per-model vocabulary cache and the exported entry points.
#include "rescore.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "threads.h"

struct RescoreSnapshot {
  transcribe::RescoreSnapshotData data;
};

namespace transcribe {
namespace {

std::atomic<vireth_rescore_accept_fn> g_accept{nullptr};
std::atomic<vireth_rescore_hook_fn> g_hook{nullptr};
std::atomic<void*> g_user{nullptr};

struct Vocabulary {
  std::vector<std::string> pieces;
  std::vector<float> scores;
  std::unordered_map<std::string, int32_t> index;
};

// One entry per model identity, rebuilt when the vocabulary size differs; kept until exit.
std::shared_ptr<const Vocabulary> vocabulary(const RescoreSource& src) {
  static std::mutex mu;
  static std::map<uint64_t, std::shared_ptr<const Vocabulary>> cache;
  const Tokenizer* tok = src.tokenizer.get();
  const size_t size = tok ? tok->size() : 0;
  std::lock_guard<std::mutex> lock(mu);
  auto& entry = cache[src.model_id];
  if (entry && entry->pieces.size() == size) return entry;
  auto v = std::make_shared<Vocabulary>();
  v->pieces.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    v->pieces.push_back(tok->token_piece(static_cast<int32_t>(i)));
    v->scores.push_back(i < tok->scores().size() ? tok->scores()[i] : 0.0f);
  }
  v->index.max_load_factor(1.0f);
  v->index.reserve(size);
  for (size_t i = 0; i < size; ++i) v->index.emplace(v->pieces[i], static_cast<int32_t>(i));
  entry = v;
  return entry;
}

const RescoreState* state_of(const RescoreContext* ctx) {
  return ctx ? static_cast<const RescoreState*>(ctx->state) : nullptr;
}

}  // namespace

int64_t rescore_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RescoreRecorder* rescore_install(const std::shared_ptr<const RescoreSource>& source, double frame_ms,
                                 int32_t requested_threads, RescoreRecorder* recorder, RescoreState* state) {
  const vireth_rescore_accept_fn accept = g_accept.load();
  if (accept == nullptr) return nullptr;
  const vireth_rescore_hook_fn hook = g_hook.load();
  void* user = g_user.load();
  if (hook == nullptr || source == nullptr) return nullptr;
  if (accept(user, source->model_name.c_str()) == 0) return nullptr;
  *state = RescoreState{};
  state->source = source;
  state->frame_ms = frame_ms;
  state->threads = cap_threads(requested_threads >= 1 ? requested_threads : resolve_threads(8));
  *recorder = RescoreRecorder{};
  recorder->enabled = true;
  recorder->callback = &rescore_callback;
  recorder->user_data = state;
  return recorder;
}

void rescore_callback(void* state_ptr, RescoreRecorder* recorder, const float* encoder, int32_t n_frames,
                      const std::vector<EmittedToken>* hypothesis) {
  const vireth_rescore_hook_fn hook = g_hook.load();
  if (hook == nullptr) return;
  auto* state = static_cast<RescoreState*>(state_ptr);
  state->recorder = recorder;
  state->encoder = encoder;
  state->frames = n_frames;
  state->hypothesis = hypothesis;
  std::vector<int32_t> ids, frames;
  for (const EmittedToken& t : *hypothesis) {
    ids.push_back(t.id);
    frames.push_back(t.frame);
  }
  RescoreContext ctx{state,           static_cast<int32_t>(ids.size()),  ids.data(),
                     frames.data(),   n_frames,                          state->frame_ms,
                     state->source.get(), state->source->model_name.c_str()};
  hook(g_user.load(), &ctx);
  state->recorder = nullptr;
}

}  // namespace transcribe

using namespace transcribe;

extern "C" {

void vireth_rescore_set_hook(vireth_rescore_accept_fn accept, vireth_rescore_hook_fn hook, void* user_data) {
  g_user.store(user_data);
  g_accept.store(accept);
  g_hook.store(hook);
}

RescoreSnapshot* vireth_rescore_snapshot(const RescoreContext* context) {
  try {
    const RescoreState* st = state_of(context);
    if (st == nullptr || st->recorder == nullptr || st->source == nullptr || st->source->decoder == nullptr)
      return nullptr;
    const RescoreDecoderWeights& d = *st->source->decoder;
    auto snap = std::make_unique<RescoreSnapshot>();
    RescoreSnapshotData& s = snap->data;
    s.source = st->source;
    s.n_frames = st->frames;
    s.threads = st->threads;
    s.encoder.assign(st->encoder, st->encoder + static_cast<size_t>(st->frames) * d.E);
    s.encoder_bias = d.joint_enc_bias;
    s.tokens.assign(context->tokens, context->tokens + context->n_tokens);
    s.frames.assign(context->frames, context->frames + context->n_tokens);
    s.states = st->recorder->states;
    return snap.release();
  } catch (...) {
    return nullptr;
  }
}

void vireth_rescore_snapshot_free(RescoreSnapshot* snapshot) { delete snapshot; }

int32_t vireth_rescore_view_piece(const RescoreContext* context, int32_t id, char* buffer, int32_t buffer_len) {
  try {
    const RescoreState* st = state_of(context);
    if (st == nullptr || buffer == nullptr || buffer_len <= 0 || st->source == nullptr) return -1;
    const auto vocab = vocabulary(*st->source);
    if (id < 0 || static_cast<size_t>(id) >= vocab->pieces.size()) return -1;
    const std::string& piece = vocab->pieces[static_cast<size_t>(id)];
    if (piece.size() >= static_cast<size_t>(buffer_len)) return -1;
    std::memcpy(buffer, piece.data(), piece.size());
    buffer[piece.size()] = '\0';
    return static_cast<int32_t>(piece.size());
  } catch (...) {
    return -1;
  }
}

int32_t vireth_rescore_encode(const RescoreSnapshot* snapshot, const char* text, int32_t* ids, int32_t capacity) {
  try {
    if (snapshot == nullptr || text == nullptr || ids == nullptr) return -1;
    const auto vocab = vocabulary(*snapshot->data.source);
    std::string marked;
    bool after_space = true;
    for (const char* p = text; *p; ++p) {
      if (*p == ' ') {
        after_space = true;
        continue;
      }
      if (after_space) marked += "\xE2\x96\x81";
      after_space = false;
      marked += *p;
    }
    std::vector<std::string> sym;
    for (size_t i = 0; i < marked.size();) {
      const auto c = static_cast<unsigned char>(marked[i]);
      const size_t len = std::min<size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1, marked.size() - i);
      sym.push_back(marked.substr(i, len));
      i += len;
    }
    while (sym.size() >= 2) {
      int best = -1;
      float best_score = 0;
      for (size_t i = 0; i + 1 < sym.size(); ++i) {
        const auto it = vocab->index.find(sym[i] + sym[i + 1]);
        if (it == vocab->index.end()) continue;
        const float sc = vocab->scores[static_cast<size_t>(it->second)];
        if (best < 0 || sc > best_score) {
          best = static_cast<int>(i);
          best_score = sc;
        }
      }
      if (best < 0) break;
      sym[static_cast<size_t>(best)] += sym[static_cast<size_t>(best) + 1];
      sym.erase(sym.begin() + best + 1);
    }
    std::vector<int32_t> out;
    for (const auto& s : sym) {
      const auto it = vocab->index.find(s);
      if (it == vocab->index.end()) return -1;
      out.push_back(it->second);
    }
    if (out.empty() || out.size() > static_cast<size_t>(std::max(capacity, 0))) return -1;
    std::copy(out.begin(), out.end(), ids);
    return static_cast<int32_t>(out.size());
  } catch (...) {
    return -1;
  }
}

int32_t vireth_rescore_score(const RescoreSnapshot* snapshot, const RescoreGroupInput* groups, int32_t n_groups,
                             float* scores, float* lm_scores, size_t* columns, int64_t budget_us) {
  const int64_t deadline = budget_us > 0 ? rescore_now_us() + budget_us : 0;
  try {
    if (snapshot == nullptr || groups == nullptr || scores == nullptr || lm_scores == nullptr || n_groups <= 0)
      return -1;
    std::vector<RescoreGroup> gs(static_cast<size_t>(n_groups));
    for (int32_t g = 0; g < n_groups; ++g) {
      const RescoreGroupInput& in = groups[g];
      gs[g].anchor = in.anchor;
      gs[g].first = in.first_frame;
      gs[g].last = in.last_frame;
      const int32_t* cursor = in.tokens;
      for (int32_t c = 0; c < in.n_candidates; ++c) {
        const int32_t len = in.lengths[c];
        std::vector<int32_t> cand;
        if (len > 0) {
          cand.assign(cursor, cursor + len);
          cursor += len;
        }
        gs[g].candidates.push_back(std::move(cand));
      }
    }
    std::vector<float> s, lm;
    uint64_t cols = 0;
    if (rescore_score(snapshot->data, gs, s, lm, &cols, deadline)) {
      std::copy(s.begin(), s.end(), scores);
      std::copy(lm.begin(), lm.end(), lm_scores);
      if (columns != nullptr) *columns = static_cast<size_t>(cols);
      return 0;
    }
  } catch (...) {
  }
  return (deadline == 0 || rescore_now_us() < deadline) ? -1 : -2;
}

}  // extern "C"
