// The log target of the settings code.
#pragma once

#include <string_view>

namespace vireth::settings {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::settings";

}  // namespace vireth::settings
