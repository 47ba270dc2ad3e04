// Minimal dispatcher (see dispatcher.h): no command has a handler yet, so every call, taken by
// value, is dropped unanswered.
#include "commands/dispatcher.h"

namespace vireth::commands {

bool invoke_dispatcher(CommandCall) { return false; }

}  // namespace vireth::commands
