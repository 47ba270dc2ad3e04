// Minimal form of the talk request rules (see talk_requests.h).
#include "text/talk_requests.h"

#include <array>
#include <string>

#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

// The verdict kind of a write request.
constexpr std::uint8_t kWriteVerdict = 1;

constexpr std::array<std::string_view, 6> kScreenPhrases = {
    "what's on my screen", "what is on my screen", "read my screen", "read the screen",
    "copy the screen",     "copy my screen"};

}  // namespace

std::optional<ScreenRequest> parse_screen_request(std::string_view heard, bool /*text_selected*/,
                                                  std::uint8_t route_kind) {
  if (route_kind == kWriteVerdict) return std::nullopt;
  std::string lowered = lowercase_full(trim_white_space(heard));
  while (!lowered.empty() && (lowered.back() == '?' || lowered.back() == '.')) lowered.pop_back();
  for (const auto phrase : kScreenPhrases)
    if (lowered == phrase) return ScreenRequest{phrase.starts_with("copy")};
  return std::nullopt;
}

}  // namespace vireth::text
