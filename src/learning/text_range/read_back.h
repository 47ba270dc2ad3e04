// Finding the text this application typed into the focused field: the exact method, the
// word-tolerant method, and the stretch of the field (bounded by 32-unit anchors that occur once
// in the text read) that the field watcher follows. Positions count UTF-16 units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "learning/text_range/field.h"

namespace vireth::text_range {

struct TypedTextRange {
  std::u16string window;
  std::size_t typed_start = 0;
  std::size_t typed_end = 0;
  bool reaches_start = false;
  bool reaches_end = false;
  std::string app_title;
  std::string bundle_id;
  Element element;
};

// A read-back, or its outcome name ("no_ax", "no_focus", "secure", "unreadable",
// "range_mismatch", "too_short").
using ReadBack = std::variant<TypedTextRange, std::string>;

struct AnchoredWindow {
  std::u16string window;
  std::size_t typed_start = 0, typed_end = 0;
  bool reaches_start = false, reaches_end = false;
};

bool is_white_space(char32_t c);
std::vector<std::u32string> normalized_words(std::u32string_view text);
std::vector<std::u32string> words_of_utf16(std::u16string_view units);
bool same_words(std::u16string_view a, std::u16string_view b);
// Word processors show a pasted list in their own list form: the typed lines' markers ("1.",
// "•") dropped because the list draws them, or written differently ("\t1\tA phone"). Where the
// typed text, in that form, ends at `end` of `text`: the start of its first word, or none. Every
// word other than a line's marker must be as typed, and a typed text without a marked line has no
// list form.
std::optional<std::size_t> list_form_start(std::u16string_view text, std::size_t end, std::u16string_view typed);
// The same words, or `shown` is the whole of `typed` in a list form.
bool same_words_or_list_form(std::u16string_view shown, std::u16string_view typed);
std::vector<std::size_t> find_occurrences(std::u16string_view text, std::u16string_view needle, std::size_t from,
                                          std::size_t to, std::size_t limit);
AnchoredWindow anchor_window(std::u16string_view text, std::size_t start, std::size_t end, bool reaches_start,
                             bool reaches_end);

ReadBack read_back_typed_text(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed);
ReadBack read_back_fuzzy(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed);
bool typed_text_readable(platform::Desktop& desktop, runtime::Clock& clock, std::u16string_view typed);
std::optional<std::uint64_t> field_fingerprint(platform::Desktop& desktop, runtime::Clock& clock);

}  // namespace vireth::text_range
