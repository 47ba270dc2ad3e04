// The model and session bases of the built families.
#include "arch_family.h"

#include <string>

#include "log.h"
#include "tensor/sched.h"

namespace transcribe {

ArchModel::~ArchModel() { free_context_and_buffer(weights_ctx, weights_buffer); }

ArchSession::~ArchSession() {
  safe_backend_sched_free(sched);
  if (compute_ctx) vt::free(compute_ctx);
}

bool is_arch(const transcribe_model* m, const char* name) {
  return m != nullptr && m->ops != nullptr && m->ops == find_arch(name);
}

transcribe_status read_common_keys(const GgufFile* g, transcribe_model& m, Tokenizer& tokenizer) {
  if (const auto st = read_capability_flags(g, m.caps)) return st;
  if (const auto st = read_language_lists(g, m)) return st;
  return tokenizer.load(g);
}

namespace {

constexpr const char* kSplitAdvice =
    "\xE2\x80\x94 out of memory. Split long audio into shorter segments (see transcribe_capabilities.max_audio_ms).";

}  // namespace

bool ensure_sched(ArchSession& s) {
  if (s.sched != nullptr) return true;
  auto& list = static_cast<ArchModel*>(s.model)->backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  return s.sched != nullptr;
}

bool new_compute_ctx(ArchSession& s, size_t bytes) {
  if (s.compute_ctx != nullptr) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({bytes, nullptr, true});
  return s.compute_ctx != nullptr;
}

bool place(ArchSession& s, vt::Graph* graph) {
  vt::sched_reset(s.sched);
  return vt::sched_alloc_graph(s.sched, graph);
}

transcribe_status renew_compute_context(ArchSession& s, size_t bytes, const char* family) {
  if (s.compute_ctx != nullptr) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({bytes, nullptr, true});
  if (s.compute_ctx != nullptr) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR, "%s run: compute context allocation failed %s", family, kSplitAdvice);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

transcribe_status place_encoder_graph(ArchSession& s, BackendSet& backends, vt::Graph* graph, size_t nodes,
                                      const char* family) {
  if (s.sched == nullptr) {
    auto& list = backends.backends;
    s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), nodes, false, true);
    if (s.sched == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s run: scheduler allocation failed %s", family, kSplitAdvice);
      return TRANSCRIBE_ERR_OUT_OF_MEMORY;
    }
  }
  vt::sched_reset(s.sched);
  if (vt::sched_alloc_graph(s.sched, graph)) return TRANSCRIBE_OK;
  log(TRANSCRIBE_LOG_ERROR, "%s run: encoder graph allocation failed %s", family, kSplitAdvice);
  return TRANSCRIBE_ERR_OUT_OF_MEMORY;
}

void store_frame_tokens(transcribe_session& s, const Tokenizer& tok, const std::vector<int32_t>& ids,
                        const std::vector<int32_t>& frames, int64_t frame_ms) {
  std::string text = tok.detokenize(ids.data(), static_cast<int32_t>(ids.size()));
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  s.text = std::move(text);
  s.has_result = 1;
  s.returned_timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;
  s.tokens.clear();
  for (size_t i = 0; i < ids.size() && i < frames.size(); ++i) {
    TokenElement e;
    e.id = ids[i];
    e.text = ids[i] >= 0 && static_cast<size_t>(ids[i]) < tok.size() ? tok.token_piece(ids[i]) : std::string();
    e.t0_ms = static_cast<int64_t>(frames[i]) * frame_ms;
    e.t1_ms = e.t0_ms + frame_ms;
    e.p = 0.0f;
    e.segment = 0;
    e.word = -1;
    s.tokens.push_back(std::move(e));
  }
}

}  // namespace transcribe
