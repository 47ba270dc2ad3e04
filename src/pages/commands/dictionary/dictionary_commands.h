// The Settings > Dictionary page's commands on the command bridge: list, count, add, edit,
// delete (with its Undo record) and restore entries, and export and import the words file.
// Each runs synchronously on the dispatching thread with a connection of its own.
#pragma once

#include <filesystem>
#include <span>

#include "core/bridge/dispatcher.h"
#include "learning/dictionary/store.h"
#include "core/events/events.h"

namespace vireth::commands {

// The service these commands declare ("dict"); its members must outlive every call.
struct DictionaryCommandContext {
  dictionary::DictionaryManager& dict;
  events::EventBus& events;
  std::filesystem::path data_dir;  // where the phrasing memory lives
};

std::span<const CommandRow> dictionary_command_rows();

}  // namespace vireth::commands
