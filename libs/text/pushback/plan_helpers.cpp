// The translation step for a named language and the match against the flagged African languages.
#include "text/pushback/plan_helpers.h"

#include <algorithm>
#include <string>

#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::pushback {
namespace {

constexpr std::string_view kFlaggedLanguages[] = {"Yoruba", "Yorùbá", "Igbo", "Hausa",   "Swahili", "Kiswahili",
                                                  "Zulu",   "isiZulu", "Amharic", "Twi", "Akan",    "Asante Twi"};

}  // namespace

EditStep translation_step(std::string_view language) {
  return InstructionStep{translation_label(trim_white_space(language)), kRegisterOther};
}

bool is_flagged_translation_language(std::string_view language) {
  const std::string folded = fold_accents_and_quotes(trim_white_space(language));
  return std::any_of(std::begin(kFlaggedLanguages), std::end(kFlaggedLanguages),
                     [&](std::string_view listed) { return fold_accents_and_quotes(listed) == folded; });
}

}  // namespace vireth::text::pushback
