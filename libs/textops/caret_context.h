// The two characters before the caret, and whether the caret's line is a list line, read when a
// dictation stops into the shared slot CARET_CONTEXT, from which the paste of that dictation
// decides how it joins the text before it.
// The slot has its own lock, held only for each compare-and-store or take (and released while a
// take waits for a reading under way).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/desktop.h"

namespace vireth::textops {

// A character, or one of the marker states.
struct CaretChar {
  enum class State : std::uint8_t { Char, NothingBefore, NotRead, Pending, Taken };
  State state = State::NotRead;
  char32_t ch = 0;

  static CaretChar of(char32_t c) { return {State::Char, c}; }
  static CaretChar nothing() { return {State::NothingBefore, 0}; }
  bool operator==(const CaretChar&) const = default;
};

struct CaretContext {
  CaretChar first;   // the character before the caret
  CaretChar second;  // the one before that
  std::uint64_t session = 0;
  bool type_leading_space = false;
  bool list_line = false;  // the caret's line begins with a list marker ("1. ", "• ")
};

// How long after its stop a paste waits for the caret reading of its session while that reading
// is still under way: a decode can finish before the reading does, and the join needs it.
inline constexpr std::chrono::milliseconds kCaretReadingWait{500};

// A stop begins a reading for a session: the slot becomes Pending for it.
void mark_caret_context_pending(std::uint64_t session);
// The paste's take. A reading of the same session still Pending is waited for until `wait` after
// the stop. Then: a reading (or NothingBefore) of the same session is used and the slot becomes
// Taken; a Pending one of that session becomes Taken and the paste goes on with NotRead; anything
// else is left alone and the paste uses NotRead with the flag off.
CaretContext take_caret_context(std::uint64_t session, std::chrono::milliseconds wait = kCaretReadingWait);
// The slot as it stands (for tests and logs).
CaretContext peek_caret_context();

// Ok(before, before that), each a character or NothingBefore; or an error code.
std::expected<std::pair<CaretChar, CaretChar>, std::string> read_caret_context(platform::Desktop& desktop);
// One reading, stored when the slot is still Pending for the session.
void store_caret_context(platform::Desktop& desktop, std::uint64_t session);
// Thread body started at stop: as store_caret_context, but a reading that finds no focused field
// looks again every few milliseconds until the paste waits for it or the paste's wait is over.
void caret_context_reader(platform::Desktop& desktop, std::uint64_t session);

}  // namespace vireth::textops
