// The typed text in the focused field (see focused_field.h).
#include "learning/text_range/focused_field.h"

#include <algorithm>

#include "learning/text_range/read_back.h"

namespace vireth::command {

std::optional<bool> focused_field_text(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed) {
  auto focused = text_range::read_focused_field(desktop);
  auto* field = std::get_if<text_range::FocusedField>(&focused);
  if (!field) return std::nullopt;
  const auto words = text_range::words_of_utf16(typed);
  if (words.empty()) return false;
  const auto read = text_range::timed_read_near_caret(*field->element, typed.size() + 200, typed.size() + 200, clock);
  if (!read) return std::nullopt;
  if (read->text.empty()) return false;
  const auto around = text_range::words_of_utf16(read->text);
  return std::search(around.begin(), around.end(), words.begin(), words.end()) != around.end();
}

}  // namespace vireth::command
