// Whether a typed text shows in the focused field: its normalised words occur as one contiguous
// run among those of the text around the caret. Yes, no, or unknown (none) when the field
// cannot be read.
#pragma once

#include <optional>
#include <string_view>

#include "platform/desktop.h"
#include "core/runtime/clock.h"

namespace vireth::command {

// Reads (typed length + 200) units on each side of the caret, adding one timed sample to this
// thread's caret read counters.
std::optional<bool> focused_field_text(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed);

}  // namespace vireth::command
