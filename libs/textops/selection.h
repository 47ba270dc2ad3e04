// The selection of the focused field: read through accessibility or copied with Command+C
// through the clipboard, and a just-inserted text selected through accessibility or with
// Shift+Left checked by a copy. Secure fields and password managers are never read or selected.
//
// Ranges count UTF-16 units. The caller holds the simulator lock; every copy here updates the
// caller's restore record, which the caller hands to the restore step at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "textops/focus.h"
#include "textops/key_chords.h"
#include "textops/pasteboard.h"

namespace vireth::textops {

struct SelectionRead {
  enum class Kind : std::uint8_t { Text, Empty, Refused, Unknown, ModifiersHeld, ChordFailed };
  Kind kind = Kind::Unknown;
  std::string text;
  std::optional<std::string> html;  // only from a copy
  bool via_copy = false;
};

struct CopyResult {
  enum class Kind : std::uint8_t { Copied, Nothing, ModifiersHeld, ChordFailed };
  Kind kind = Kind::Nothing;
  std::string text;
  std::optional<std::string> html;
};

// Selection result codes of set_selected_range.
inline constexpr std::uint8_t kSelectedByAccessibility = 0;
inline constexpr std::uint8_t kSelectedByKeys = 1;
inline constexpr std::uint8_t kNotSelected = 2;

inline constexpr std::size_t kMaxCaretStops = 600;

SelectionRead get_selected_text(const FocusTarget& target);
SelectionRead read_selection(Simulator& sim, platform::Platform& p, const FocusTarget& target, bool prefer_copy,
                             PasteboardRestore& restore);
CopyResult copy_selection(Simulator& sim, platform::Pasteboard& pb, PasteboardRestore& restore,
                          std::chrono::nanoseconds wait);
std::uint8_t set_selected_range(Simulator& sim, platform::Platform& p, const FocusTarget& target,
                                std::string_view text, PasteboardRestore& restore);
std::optional<platform::TextRange> selected_range(const platform::AccessibleElement& element);
void set_caret_position(platform::AccessibleElement& element, std::int64_t position);
bool text_matches(std::string_view a, std::string_view b);
std::size_t caret_stop_count(std::string_view text);
std::string letters_and_digits_only(std::string_view text);
// UTF-16 units of a UTF-8 text.
std::int64_t utf16_length(std::string_view text);

}  // namespace vireth::textops
