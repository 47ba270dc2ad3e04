// The running self-test measurement, so that a starting dictation or the quit can stop it: one
// registered pair of flags, the measurement's cancel flag and the engine-abort flag it installs on
// its thread while a decode runs.
//
// Thread rules: every function may be called from any thread; the registry's lock is held only
// inside them.
#pragma once

#include <optional>

#include "audio/engine_abort/engine_abort.h"

namespace vireth::engine_abort {

struct SelfTestFlags {
  AbortFlag cancel;
  AbortFlag engine_abort;
};

// Registers `cancel` with a fresh engine-abort flag (false), replacing any pair registered before.
void register_self_test(AbortFlag cancel);
// Clears the registered pair.
void unregister_self_test();
// Sets both flags of the registered pair, if any.
void cancel_self_test();
// The registered pair, or none.
std::optional<SelfTestFlags> registered_self_test();

}  // namespace vireth::engine_abort
