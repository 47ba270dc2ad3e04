// The app kind's names as the Write command logs them ("Email", "Chat", "Document", "Code",
// "Unknown"); the kind itself and classify_app_kind are the voice commands' own.
#pragma once

#include <array>
#include <string_view>

#include "assistant/command/prompts.h"

namespace vireth::command {

inline constexpr std::array<std::string_view, 5> kAppKindNames = {"Email", "Chat", "Document", "Code", "Unknown"};
constexpr std::string_view app_kind_name(AppKind kind) { return kAppKindNames[static_cast<std::size_t>(kind)]; }

}  // namespace vireth::command
