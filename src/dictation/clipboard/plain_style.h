// The plain-style paste and its read-back: before a Command+V paste into a window where this
// application applied formats, the caret's style is read so the text can be pasted in the
// paragraph's plain style; after a plain paste there, the pasted text is read back and formats it
// took anyway are switched off with the application's chords.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "dictation/clipboard/output_app.h"
#include "textops/caret_style.h"
#include "textops/focus.h"
#include "textops/selection.h"

namespace vireth::clipboard {

// The caret-style check: the caret's style where formats were applied; none when not applicable.
std::optional<textops::RunStyle> caret_style_check(platform::Desktop& desktop);
// Runs the check on its own thread and waits at most 300 ms; a late answer is dropped.
std::optional<textops::RunStyle> caret_style_check_within_deadline(platform::Desktop& desktop);

// The plain-style paste of `paste_text`; the caller holds the simulator lock.
std::expected<void, std::string> plain_style_paste(OutputApp& app, textops::Simulator& sim, const std::string& text,
                                                   const textops::RunStyle& style, std::chrono::nanoseconds delay);

struct PlainStyleFont {
  std::optional<std::string> name;
  std::optional<float> size;
};
std::optional<PlainStyleFont> take_plain_style_font();

enum class FormatPresence : std::uint8_t { Yes, No, Unreadable };
struct FormatInSelection {
  FormatPresence all = FormatPresence::Unreadable;
  bool any = false;
};
FormatInSelection format_on_in_selection(textops::Simulator& sim, platform::Platform& p,
                                         const textops::FocusTarget& target, textops::PasteboardRestore& restore,
                                         std::size_t format);

// Thread body started by the paste job after a plain paste where formats were applied.
void check_plain_style_after_paste(OutputApp& app, std::string pasted, std::chrono::steady_clock::time_point pasted_at,
                                   textops::FrontApp place, textops::FormatFlags flags);

}  // namespace vireth::clipboard
