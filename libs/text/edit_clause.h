// Parsing of one clause of a spoken edit command into edit steps, a free-form instruction quoted
// from the speaker (with its register worked out from tone words), or "not an edit command".
// Readings are tried in a fixed order: quick phrases, styles, named commands, translation, their
// fuzzy variants, phrase edits, free form. Pure functions over the phrase lexicon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/edit_catalogue.h"
#include "text/fold.h"

namespace vireth::text {

// The clause is a quick-command phrase with code 0–4 (take back, delete, undo, redo, copy).
struct ClauseQuickPhrase {};
struct ClauseSteps {
  std::vector<EditStep> steps;
};
struct ClauseNotEdit {};
// An instruction quoted from the clause, with its register (0–4).
struct ClauseFreeForm {
  std::string label;
  std::uint8_t register_ = kRegisterOther;
};
using ClauseReading = std::variant<ClauseQuickPhrase, ClauseSteps, ClauseNotEdit, ClauseFreeForm>;

// No register words in a clause.
inline constexpr std::uint8_t kNoRegister = 5;

// The reading of one clause; `tokens` are tokens of `text`.
ClauseReading parse_edit_clause(std::span<const WordToken> tokens, std::string_view text);
// The named edit command the words ask for, or EditCommand::None.
EditCommand classify_edit_command(std::span<const std::string> words, bool fuzzy);
// The command phrase table lookup behind classify_edit_command.
EditCommand match_command_phrase(std::span<const std::string> words, bool fuzzy);
// The register of the words' tone phrases (0–4), or kNoRegister.
std::uint8_t clause_register(std::span<const std::string> words);
// Whether the tokens read like an edit request (a verb, or a target with a verb somewhere).
bool looks_like_edit_request(std::span<const WordToken> tokens);

}  // namespace vireth::text
