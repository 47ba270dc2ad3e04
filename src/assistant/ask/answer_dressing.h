// A checked model answer made into what the card shows, with the plan's decisions: the meaning
// layout, only the first paragraph of a direct answer, the sentence form and dated caveat of
// rules that change, the language note above it and one note below it; and the note level the
// card shows its own line by. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assistant/ask/answer_plan.h"

namespace vireth::command::ask {

inline constexpr std::string_view kPictureNote = "Read from a picture of your screen \u2014 check it before you use it.";

// Note levels of the card: its "Worth a quick double-check." line, its may-have-changed line, none.
inline constexpr std::uint8_t kNoteCheck = 0;
inline constexpr std::uint8_t kNoteMayHaveChanged = 1;
inline constexpr std::uint8_t kNoteNone = 2;

struct DressedAnswer {
  std::string text;
  std::uint8_t note_level = kNoteNone;
  bool operator==(const DressedAnswer&) const = default;
};

// `quiet` leaves the note out (level 0), unless the text was read from a picture.
DressedAnswer dress_answer(const AnswerPlan& plan, std::string_view answer, bool quiet);

// The fields of an established answer that its dated line reads; dates are "%Y-%m-%d".
struct DatedAnswer {
  std::string answer;
  std::string as_of;
  std::string review_after;  // empty: never reviewed
};
struct AsOfLine {
  std::string text;
  bool dated = false;
  bool operator==(const AsOfLine&) const = default;
};

// The trimmed answer, with "_As of {month year}; this may have changed._" after a blank line
// once `today` ("%Y-%m-%d") sorts after the review date. An `as_of` that is no date is shown as
// it is.
AsOfLine add_as_of_line(const DatedAnswer& entry, std::string_view today);

}  // namespace vireth::command::ask
