// Following where each dictation lies in a new reading of its field, even when the text around
// it and the dictation itself were edited: the remembered window is aligned with the reading
// through anchors that occur once and shortest edit scripts, and any reading that allows more
// than one answer gives none. Positions count UTF-16 units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/clock.h"
#include "learning/text_range/field.h"

namespace vireth::learn {

struct InsertionWindow {
  std::u16string text;
  std::size_t start = 0, end = 0;  // the dictation in text
  bool reaches_start = false, reaches_end = false;
};

struct Insertion {
  InsertionWindow window;
  std::int64_t entry_id = 0;
  std::size_t initial_len = 0;
  bool closed = false;
  bool seen = false;
};

// 8000 units before and 2000 after the caret, timed, one sample added to this thread's counters.
std::optional<text_range::CaretText> read_watched_field(const platform::AccessibleElement& element, runtime::Clock& clock);

// The dictation's span in the reading, or none when it cannot be told for sure.
std::optional<std::pair<std::size_t, std::size_t>> locate_insertion(const InsertionWindow& window,
                                                                    std::u16string_view reading, bool reaches_start,
                                                                    bool reaches_end);

// Updates the open insertions in place; returns the entry ids whose text changed.
std::vector<std::int64_t> update_insertions(std::vector<Insertion>& insertions, const text_range::CaretText& reading);

}  // namespace vireth::learn
