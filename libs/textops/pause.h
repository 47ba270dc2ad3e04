// The pauses of the output steps that a setting sets (the paste delay): each ends early once its
// stop is requested, so that a quit never waits for one.
#pragma once

#include <chrono>
#include <stop_token>
#include <string_view>

namespace vireth::textops {

// The failure of a paste whose delay the quit cut short: the clipboard was written, no chord sent.
inline constexpr std::string_view kPasteAbandoned = "Paste abandoned: the application is quitting";

// Waits until `until`; false, at once, when `stop` is requested before or during the wait. A
// default stop token is never requested.
bool pause_until(const std::stop_token& stop, std::chrono::steady_clock::time_point until);

}  // namespace vireth::textops
