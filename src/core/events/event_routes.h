// Which windows' pages receive an event. A page receives an event sent to every window or to its
// own window's label, except that the events of one window (the overlay's "mic-level", the answer
// card's "answer-card-keys", the main window's "first-run-try-level", ...) reach only that window
// however they were sent; "answer-card-mic" reaches the answer card and the main window.
//
// Thread rules: the table is constant; every function may be called from any thread.
#pragma once

#include <span>
#include <string_view>

#include "core/events/events.h"

namespace vireth::events {

// The windows an event of this name is kept to; empty when it may reach every window.
std::span<const std::string_view> event_windows(std::string_view name);

// Whether the page of window `window` receives `event`.
bool reaches(const Event& event, std::string_view window);

}  // namespace vireth::events
