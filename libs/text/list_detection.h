// Decisions of spoken-list detection about single words and positions of a WordView: whether a
// word opens a list ("three things", "groceries", "as follows") and where its items begin,
// whether a word can start an item, and whether a stretch of words runs on without a break.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/word_view.h"

namespace vireth::text {

// What find_list_opener found at a word.
struct ListOpener {
  // 2: no list opener here; 1: opener found and its first item located; 0: opener found but no
  // item boundary within reach.
  std::uint8_t status = 2;
  std::size_t item_start = 0;    // where the first item begins (status 0: where the search stopped)
  std::uint8_t counted = 0;      // 1 when the opener announced a number of items
  std::uint8_t count = 0;        // the announced number, 2 to 10, when counted
  std::size_t after_opener = 0;  // the position just after the opener phrase
};

// Verdicts of classify_item_word.
inline constexpr std::uint8_t kItemContinues = 0;
inline constexpr std::uint8_t kItemMayStart = 1;
inline constexpr std::uint8_t kItemNeverStarts = 2;

// The word's text, or the empty text at or past the end.
std::string_view word_text(const WordView& view, std::size_t p);
// True at 0 or past the end, at a new segment, or after a gap that holds any mark.
bool starts_word_run(const WordView& view, std::size_t p);
// True when a + k does not pass the end and words a + 1 … a + k - 1 each continue the run.
bool is_unbroken_run(const WordView& view, std::size_t a, std::size_t k);
// Whether the word at p continues the current item, may start a new one, or never starts one
// (positions at or past `limit` never do). With `be_check`, an ordinary word in mid-run followed
// by "is", "was", "are" or "were" continues the item.
std::uint8_t classify_item_word(const WordView& view, std::size_t limit, std::size_t p,
                                bool be_check);
// The list opener at word p, if any, and where its items begin.
ListOpener find_list_opener(const WordView& view, std::size_t p);
// The lead-in phrase of a sentence list starting at word p: a list opener, or a run that opens
// with "here is", "here are" or "here's" ("Here is the plan. First …"), whose items begin where
// the next run starts (within reach); a counted opener inside that run ("here are three things")
// speaks for it. Status 2 when there is none.
ListOpener find_list_lead_in(const WordView& view, std::size_t p);

// The same operations under the names the spoken-list pass uses.
inline std::string_view run_word_text(const WordView& view, std::size_t p) {
  return word_text(view, p);
}
inline bool run_boundary_before(const WordView& view, std::size_t p) {
  return starts_word_run(view, p);
}
inline bool run_words_unbroken(const WordView& view, std::size_t a, std::size_t k) {
  return is_unbroken_run(view, a, k);
}
inline std::uint8_t item_can_start(const WordView& view, std::size_t limit, std::size_t p,
                                   bool be_check) {
  return classify_item_word(view, limit, p, be_check);
}

}  // namespace vireth::text
