// The command text predicates: target presence, the edit-instruction test and the African
// language group of translation requests.
#include "text/command_predicates.h"

#include <algorithm>
#include <array>
#include <string>

#include "text/edit_clause.h"
#include "text/edit_command.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

// Targets that name the whole text and so are always present (already folded).
constexpr std::array<std::string_view, 27> kGenericTargets = {
    "it", "ca", "this", "that", "them", "cela", "ceci", "esto", "isso", "isto",
    "dies", "eso", "das", "these", "those", "everything", "the text", "all of it",
    "the above", "the last line", "the last word", "the first line", "the first word",
    "the whole thing", "the last sentence", "the first sentence", "the last paragraph"};

constexpr std::array<std::string_view, 9> kVariantLanguages = {
    "Yoruba", "Yor\u00F9b\u00E1", "Igbo", "Hausa", "Zulu", "isiZulu", "Twi", "Akan", "Asante Twi"};

}  // namespace

bool target_phrase_present(std::string_view phrase, std::string_view padded_folded_text) {
  const std::string folded = fold_accents_and_quotes(phrase);
  if (folded.empty()) return false;
  if (std::find(kGenericTargets.begin(), kGenericTargets.end(), folded) != kGenericTargets.end()) {
    return true;
  }
  if (has_padded_phrase(padded_folded_text, folded)) return true;
  const std::size_t blank = folded.find(' ');
  if (blank == std::string::npos) return false;
  const std::string_view first = std::string_view(folded).substr(0, blank);
  if (first != "a" && first != "an" && first != "the") return false;
  return has_padded_phrase(padded_folded_text, std::string_view(folded).substr(blank + 1));
}

bool inline_command_target(std::string_view text) {
  return looks_like_edit_request(command_tokens(text, kWakeAny, true));
}

bool language_name_variants(std::string_view name) {
  const std::string folded = fold_accents_and_quotes(trim_white_space(name));
  return std::any_of(kVariantLanguages.begin(), kVariantLanguages.end(),
                     [&folded](std::string_view v) { return fold_accents_and_quotes(v) == folded; });
}

}  // namespace vireth::text
