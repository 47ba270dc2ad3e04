// The handler the shell calls for every command invocation from the pages. Keeps no state; runs
// on whatever thread the shell delivers the invocation on.
#pragma once

#include "core/bridge/dispatcher.h"

namespace vireth::settings {

// Hands the invocation, unchanged, to the command dispatcher and returns what it returns: true
// when a command took the call; false when none has its name (the shell then answers the page).
bool forward_invocation(commands::CommandCall invocation);

}  // namespace vireth::settings
