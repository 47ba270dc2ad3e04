// The pre-warm's flag that the local model server reads: raised while the speech model's pre-warm
// and speed self-test pass runs (after its quiet wait), so that the server's own warm-up waits.
#pragma once

#include <atomic>

namespace vireth::selftest {

inline std::atomic<bool> speed_prewarm_running{false};

}  // namespace vireth::selftest
