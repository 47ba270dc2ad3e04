// The log target of the recording manager's modules.
#pragma once

#include <string_view>

namespace vireth::audio {

inline constexpr std::string_view kManagerLogTarget = "vireth_app_lib::managers::audio";

}  // namespace vireth::audio
