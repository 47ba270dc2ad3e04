// The recording overlay's working state as the model requests send it: emits
// "overlay-command-working" to the overlay window with a code and a count. It sits here, below the
// overlay's own module (dictation/overlay), so that the streaming helpers can send it.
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
