// Text styles through accessibility: the style of the character before the caret and of a
// selection, and pastes in the caret's style: HTML wrapped in the caret's font, size and colour,
// or plain text rebuilt as RTF in a given style with every emphasis off.
// The caller holds the simulator lock for the pastes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "textops/focus.h"
#include "textops/format_flags.h"
#include "textops/key_chords.h"
#include "textops/pasteboard.h"

namespace vireth::textops {

struct RunStyle {
  std::optional<std::string> font_family;
  std::optional<std::string> colour;  // "#rrggbb"
  std::optional<float> font_size;
  bool bold = false, italic = false, underline = false, strikethrough = false;
  FormatFlags flags() const { return {bold, italic, underline, strikethrough}; }
  bool operator==(const RunStyle&) const = default;
};

struct SelectionStyle {
  std::string text;
  FormatFlags flags;  // a flag only when every run has it
  bool mixed = false;
};

struct StyledRuns {
  std::string text;
  std::vector<RunStyle> runs;
};

std::shared_ptr<platform::AccessibleElement> text_element_for_target(platform::Desktop& desktop,
                                                                      const FocusTarget& target);
std::optional<StyledRuns> attributed_runs(const platform::AccessibleElement& element, std::int64_t location,
                                          std::int64_t length);
RunStyle run_style(const platform::TextRunAttributes& attributes);
std::pair<bool, bool> font_name_weights(std::string_view name);  // (bold, italic)
std::optional<RunStyle> caret_style(platform::Desktop& desktop, const FocusTarget& target);
std::optional<FormatFlags> selection_style_flags(platform::Desktop& desktop, const FocusTarget& target);
std::optional<SelectionStyle> selection_style(platform::Desktop& desktop, const FocusTarget& target);
std::optional<SelectionStyle> style_before_caret(platform::Desktop& desktop, const FocusTarget& target,
                                                 std::int64_t n);

// The clipboard is written, then `delay` passes before the paste chord; when `stop` is requested
// first, no chord is sent and the paste fails with kPasteAbandoned.
ChordResult html_with_caret_style(Simulator& sim, platform::Platform& p, std::string_view plain,
                                  const std::optional<std::string>& html, const std::optional<std::string>& rtf,
                                  std::chrono::nanoseconds delay, PasteboardRestore& restore,
                                  const std::stop_token& stop = {});
ChordResult rtf_for_plain_text(Simulator& sim, platform::Platform& p, std::string_view plain, const RunStyle& style,
                               std::chrono::nanoseconds delay, PasteboardRestore& restore,
                               const std::stop_token& stop = {});

// The pieces of the two pastes, exposed for their tests.
std::string caret_style_declarations(const RunStyle& style);
std::string wrap_html_in_style(std::string_view html, std::string_view declarations);
std::string plain_text_rtf(std::string_view plain, const RunStyle& style);

}  // namespace vireth::textops
