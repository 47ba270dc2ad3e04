// A test-only architecture row: its run and stream slots leave scripted hypotheses in the session,
// so the core's checks, getters and commit rules can be exercised without a network.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model.h"

namespace transcribe::test {

// Runs of these lengths throw inside the row, as a failing back end would.
inline constexpr int32_t kThrowingLength = 13;
inline constexpr int32_t kOutOfMemoryLength = 7;

struct ScriptedModel : transcribe_model {
  std::vector<std::string> hypotheses;  // one per feed; finalize uses `final_text` when set
  std::string final_text;
  bool use_final = false;
  transcribe_status feed_status = TRANSCRIBE_OK;
  int runs = 0;
};

struct ScriptedSession : transcribe_session {
  using transcribe_session::transcribe_session;
  size_t fed = 0;
};

// The row, named "scripted_test" (not in the stable-count table, so it commits by agreement).
const transcribe_arch_ops* scripted_row();

// A model of the scripted row with streaming, segment timestamps and the given languages.
std::unique_ptr<ScriptedModel> make_scripted_model();

}  // namespace transcribe::test
