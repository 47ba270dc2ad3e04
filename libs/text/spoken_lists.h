// Spoken lists in a dictation ("first …, second …, third …"; "Here are three things. First …
// Then … Finally …"): found over the pieces of the inline pass and turned into an optional intro
// and the item texts, written later as a numbered or bulleted list. Two detectors run, inline
// lists (markers after pauses inside sentences) and sentence lists (markers opening sentences or
// following a lead-in phrase), and their results are merged. Pure functions over the model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/dictation_text.h"
#include "text/word_view.h"

namespace vireth::text {

enum class MarkerKind : std::uint8_t { Ordinal, Number, Step, Point, Bare };

// An inline-list marker starting at a word.
struct SpokenListMarker {
  std::size_t words = 1;     // 1, or 2 for a label with a number
  std::uint32_t number = 0;  // the item number; 0 for "lastly"/"finally"
  MarkerKind kind = MarkerKind::Ordinal;
  bool adverb = false;       // "firstly"
  bool last = false;         // "lastly" or "finally"
};

// One item of a list: the marker starts at marker_word, the item text at item_word (model word
// indices; item_word may equal the piece's end when the item is the next piece).
struct ItemRef {
  std::size_t piece = 0;
  std::size_t marker_word = 0;
  std::size_t item_word = 0;
};

struct SpokenList {
  std::vector<std::string> items;
  std::optional<std::string> intro;  // text before the first marker, followed by ":"
  std::size_t first_piece = 0;
  std::size_t last_piece = 0;
  bool bulleted = false;
};

// The broken invariant of an item reference that points at a line break.
inline constexpr std::string_view kListCrossesBreak =
    "internal error: entered unreachable code: list items never cross a break";

// The lists of the pieces, ordered by first piece and not overlapping. An error only when an
// item would cross a line break, which the way lists are found rules out.
std::expected<std::vector<SpokenList>, std::string> find_lists(const DictationModel& model,
                                                               std::span<const Piece> pieces);

// The inline-list marker starting at word w of a piece ending at word `end`.
std::optional<SpokenListMarker> marker_at(const DictationModel& model, std::size_t w, std::size_t end);

// "first" … "tenth" (1–10) and their -ly adverbs.
std::optional<std::pair<std::uint32_t, bool>> ordinal_word(std::string_view word);
// "1" … "10" and "one" … "ten".
std::optional<std::uint32_t> small_number(std::string_view word);

// The list of the item references, or nothing when it has fewer than two items or an item with
// no letter or digit.
std::expected<std::optional<SpokenList>, std::string> assemble_list(
    const DictationModel& model, std::span<const Piece> pieces, std::span<const ItemRef> refs,
    bool bulleted);

// Stable: by first piece, inline lists (given first) before sentence lists among equals.
std::vector<SpokenList> sort_lists(std::vector<SpokenList> lists);

// A marker of a sentence list, at run positions of a WordView.
enum class SentenceMarkerKind : std::uint8_t { Ordinal, TheNoun, Bare, Label, Sequence, Final, Bullet };
struct SentenceMarker {
  std::size_t start = 0;  // first word of the marker (a connector "and"/"or" included)
  std::size_t item = 0;   // first word of its item
  SentenceMarkerKind kind = SentenceMarkerKind::Ordinal;
  std::uint32_t number = 0;
  std::uint8_t label = 0;  // the item label ("step", "tip" …) of a label marker
  bool strong = false;
  bool firm = true;
};

// The sentence-list marker at run position `p`; `after_bare_one` says the last marker found is
// the bare number one and its item lies before p ("to"/"too" then read as two).
std::optional<SentenceMarker> find_list_marker(const WordView& run, std::size_t p,
                                               bool after_bare_one);

// The sentence lists of one stretch of pieces between line breaks.
std::expected<std::vector<SpokenList>, std::string> find_sentence_lists(
    const DictationModel& model, std::span<const Piece> pieces,
    std::span<const std::size_t> stretch);

// Word tables (counted by the tests).
extern const std::array<std::string_view, 129> kItemStartWords;     // 129
extern const std::array<std::string_view, 83> kNotMarkerBefore;    // 83, two entries repeated
extern const std::array<std::string_view, 41> kListTimeWords;      // 41
extern const std::array<std::string_view, 27> kNotFinalBefore;     // 27
extern const std::array<std::string_view, 33> kItemDeterminers;    // 33

}  // namespace vireth::text
