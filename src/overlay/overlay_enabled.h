// Minimal form of the recording overlay's enabled flag: true unless the overlay style is
// "none". The overlay code replaces this file in place.
#pragma once

#include <atomic>

namespace vireth::overlay {

// Written at start-up from the setting and when the style changes; read from any thread.
inline std::atomic<bool> overlay_enabled{false};

}  // namespace vireth::overlay
