// The rich path of a dictation's paste: the HTML pasted in the caret's style, the formats it
// brings into the window remembered, and the instant of the latest rich paste.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dictation/clipboard/paste_text.h"

namespace vireth::clipboard {

PasteResult rich_paste(OutputApp& app, std::string text, const std::string& html);

// Reads and clears LAST_RICH_PASTE_AT.
std::optional<std::chrono::steady_clock::time_point> take_last_rich_paste_at();

}  // namespace vireth::clipboard
