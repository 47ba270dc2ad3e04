// The log target of the transcription manager.
#pragma once

#include <string_view>

namespace vireth::transcription {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::managers::transcription";

}  // namespace vireth::transcription
