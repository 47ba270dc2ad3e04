// Log targets of the history manager and of the History page commands.
#pragma once

#include <string_view>

namespace vireth::history {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::managers::history";
inline constexpr std::string_view kCommandsLogTarget = "vireth_app_lib::commands::history";
inline constexpr std::string_view kAnswerCardLogTarget = "vireth_app_lib::answer_card";

}  // namespace vireth::history
