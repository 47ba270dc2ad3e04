// The History owner's debug command that replays a WAV file through the live capture path.
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> replay_command_rows();

}  // namespace vireth::commands
