// The dictation's place in an edited stretch of text: a shortest edit script (the greedy
// algorithm, at most 400 edit steps) between the old and the new stretch, its change regions
// slid along equal text so that they do not cut into the dictation, and the dictation mapped
// through them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vireth::learn {

struct DictationAlignment {
  std::size_t start = 0, end = 0;  // the dictation in the new stretch
  std::size_t changed = 0;         // units of the dictation inside change regions
  std::size_t edits = 0;           // units inserted and deleted in all regions
};

inline constexpr std::size_t kMaxEditSteps = 400;

// `a` the old stretch holding the dictation at [s, e), `b` the new one. The common suffix is
// kept when `keep_suffix` (a stretch that runs to the field's end). None when the lengths, once
// the common ends are removed, differ by more than 400 or the script needs more than 400 steps.
std::optional<DictationAlignment> align_dictation(std::u16string_view a, std::u16string_view b, std::size_t s,
                                                  std::size_t e, bool keep_suffix);

// ASCII and Unicode letters and digits, each unit judged alone (a surrogate unit is neither).
bool letter_or_digit(char16_t unit);

}  // namespace vireth::learn
