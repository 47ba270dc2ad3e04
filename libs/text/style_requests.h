// Recognition of style, case and translation requests in folded command words: a formatting
// style (bold), its removal (unbold, take the bold off), a case or line transform (all caps,
// sort alphabetically) and a translation (into French, auf Deutsch übersetzen). Also the rule
// that strips a trailing "to this" / "from the selection". Pure functions over the phrase lexicon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text/edit_catalogue.h"

namespace vireth::text {

// A style-table reading. kind: 0 add a style (value: FormatStyle), 1 remove one (value:
// FormatStyle 0–7), 2 transform (value: TransformKind), 3 no match.
struct StyleMatch {
  static constexpr std::uint8_t kAdd = 0;
  static constexpr std::uint8_t kRemove = 1;
  static constexpr std::uint8_t kTransform = 2;
  static constexpr std::uint8_t kNone = 3;

  std::uint8_t kind = kNone;
  std::uint8_t value = 0;

  bool found() const { return kind != kNone; }
  friend bool operator==(const StyleMatch&, const StyleMatch&) = default;
};

// The words looked up in the style table (keyed like the table: glue words left out).
StyleMatch lookup_style(std::span<const std::string> words);
// The one table phrase within one edit of the words (phrases of more than 4 letters, not the
// fuzzy exclusions); several phrases with different meanings give no match.
StyleMatch lookup_style_fuzzy(std::span<const std::string> words);
// The full reading of a style, removal or transform request.
StyleMatch style_request(std::span<const std::string> words, bool fuzzy);
// The request without a trailing preposition and target ("remove the bold from this" →
// "remove the bold"; "apply bold to the selection" → "bold"); nothing when there is none.
std::optional<std::vector<std::string>> strip_target_tail(std::span<const std::string> words);
// The rest of a removal phrasing: the words after a leading remove phrase ("remove bold"), or
// before a trailing remove word with a first "take" dropped ("take bold off"); nothing otherwise.
std::optional<std::vector<std::string>> removal_rest(std::span<const std::string> words);
// An Instruction for a translation, or for British or American spelling.
std::optional<EditStep> translation_request(std::span<const std::string> words);
// The last n words looked up in the language map: the English language name.
std::optional<std::string> language_at_end(std::span<const std::string> words, std::size_t n);

// The whole-text step of a style match: Format (add or remove) or Transform. m must be found().
EditStep style_step(StyleMatch m);

}  // namespace vireth::text
