// Smallest form of the recording overlay's working state: emits "overlay-command-working" to the
// overlay window. The overlay code replaces this file in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/app/app_handle.h"

namespace vireth::overlay {

// Shows the working state with a code and a count (the only fields the streaming helpers send).
inline void overlay_command_working(const app::AppHandle& app, std::string_view code, std::uint64_t count) {
  wire::OrderedJson payload;
  payload["code"] = code;
  payload["count"] = count;
  (void)app.emit_to("recording_overlay", "overlay-command-working", payload);
}

}  // namespace vireth::overlay
