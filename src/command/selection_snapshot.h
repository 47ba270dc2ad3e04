// Minimal form of the voice commands' last-paste snapshot: the record with which a command can
// act on the text this application inserted last. The voice commands' routing keeps it; until it
// does there is never one. The voice commands' code replaces this file in place.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vireth::command {

struct SelectionSnapshot {
  std::string front_app;
  std::string selection;
  std::chrono::steady_clock::time_point at;
};

inline std::optional<SelectionSnapshot> selection_snapshot() { return std::nullopt; }

}  // namespace vireth::command
