// The model and session bases of the built families.
#include "arch_family.h"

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

}  // namespace transcribe
