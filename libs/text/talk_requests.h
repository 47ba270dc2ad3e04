// Minimal form of the screen requests that the voice commands' routing reads. The
// talk-understanding rules will replace it in place. Pure functions over constant tables; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vireth::text {

// A request to read the screen: `copy` when the reading should go to the clipboard.
struct ScreenRequest {
  bool copy = false;
  bool operator==(const ScreenRequest&) const = default;
};
// `route_kind` is the value of the request's talk verdict kind (1 is a write request).
std::optional<ScreenRequest> parse_screen_request(std::string_view heard, bool text_selected, std::uint8_t route_kind);

}  // namespace vireth::text
