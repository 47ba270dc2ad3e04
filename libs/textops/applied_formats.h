// The memory of the formats this application applied in which window (a rich paste, a spoken
// formatting command), consulted before and after a plain paste. At most 32 entries, oldest
// first; one lock, held only for the list operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop.h"
#include "textops/focus.h"
#include "textops/format_flags.h"

namespace vireth::textops {

inline constexpr std::size_t kMaxAppliedFormats = 32;

// The part of a title before the first " — ", trimmed; the whole title trimmed without one.
std::string window_title_key(std::string_view title);

void rich_paste_text(const FrontApp& place, FormatFlags flags);
// The formats applied in the frontmost window.
std::optional<std::pair<FrontApp, FormatFlags>> read_applied_format_here(platform::Desktop& desktop);
bool applied_formats_present();
std::size_t applied_format_count();
void clear_applied_formats();  // for tests

}  // namespace vireth::textops
