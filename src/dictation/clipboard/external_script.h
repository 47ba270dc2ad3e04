// The external paste script: the program at an absolute path run directly (no shell) with the
// text as its one argument, on a thread of its own, for at most kScriptTimeout; its output is cut
// to kScriptOutputLimit bytes in the error. Neither output is logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vireth::clipboard {

inline constexpr auto kScriptTimeout = std::chrono::seconds(10);
inline constexpr std::size_t kScriptOutputLimit = 2048;

std::expected<void, std::string> run_external_paste_script(std::string_view text, std::string_view script_path,
                                                           std::chrono::milliseconds timeout = kScriptTimeout);

}  // namespace vireth::clipboard
