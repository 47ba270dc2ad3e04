// The log target of the Ask code.
#pragma once

#include <string_view>

namespace vireth::command::ask {
inline constexpr std::string_view kLogTarget = "vireth_app_lib::command::ask";
}  // namespace vireth::command::ask
