// The knowledge packs' commands of the Knowledge settings section: the status, an update now,
// the download of a language's pack and its removal. They reach the knowledge updater through the
// KnowledgeApp service ("knowledge").
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> knowledge_command_rows();

}  // namespace vireth::commands
