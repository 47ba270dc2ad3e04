// The recording overlay's process-wide state, read directly by the parts of the application that
// decide what to show or hide: the enabled flag (the style is not "none"), the overlay session
// that every use taking the overlay over increments, and whether a dictation owns the overlay.
// Writes to the session and the ownership flag go through the overlay's operations (overlay.h)
// and the busy indicator's (shortcut/bindings/overlay_hooks.h).
//
// Thread rules: atomics; the session is loaded with acquire and changed with acquire-release,
// the flags are stored with release and loaded with acquire.
#pragma once

#include <atomic>
#include <cstdint>

namespace vireth::overlay {

// True unless the setting `overlay_style` is "none": written at start-up and by the style
// command; the level meter and the active-mode event send only while it is set.
inline std::atomic<bool> overlay_enabled{false};

struct OverlayState {
  std::atomic<std::uint64_t> session{0};
  std::atomic<bool> dictation_owns{false};
};

// The one state of the application's overlay (tests may give an overlay a state of its own).
inline OverlayState& overlay_state() {
  static OverlayState state;
  return state;
}

}  // namespace vireth::overlay
