// Whether the running system can run the AI editor's built-in language model. On macOS the
// product version must be 14 or newer; Linux is supported by its own rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/machine_facts/machine_facts.h"

namespace vireth::machine_facts {

inline constexpr unsigned kMinMacosMajorForAiEditing = 14;

// Support status for the running machine, for later UI use.
struct AiEditorSupportStatus {
  bool supported = false;
  std::optional<std::string> reason;
  std::optional<std::string> os_version;
  bool operator==(const AiEditorSupportStatus&) const = default;
};

// The macOS rule: nothing when `version` is 14 or newer, otherwise the sentence saying why not.
std::optional<std::string> check_os_version(std::string_view version);

// Judges the cached system version by the running system's rule.
AiEditorSupportStatus ai_editing_os_check(const ComputerFacts& facts);

}  // namespace vireth::machine_facts
