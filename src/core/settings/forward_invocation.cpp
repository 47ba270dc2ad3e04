// Forwarding of the pages' command invocations.
#include "core/settings/forward_invocation.h"

#include <utility>

namespace vireth::settings {

bool forward_invocation(commands::CommandCall invocation) { return commands::invoke_dispatcher(std::move(invocation)); }

}  // namespace vireth::settings
