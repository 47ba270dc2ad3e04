// The run order of a plan's steps, the translation step for a named language and the match
// against the flagged African languages.
#include "text/pushback/plan_helpers.h"

#include <algorithm>
#include <string>

#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::pushback {
namespace {

constexpr std::string_view kFlaggedLanguages[] = {"Yoruba", "Yorùbá", "Igbo", "Hausa",   "Swahili", "Kiswahili",
                                                  "Zulu",   "isiZulu", "Amharic", "Twi", "Akan",    "Asante Twi"};

bool is_case_change(TransformKind kind) {
  switch (kind) {
    case TransformKind::Upper:
    case TransformKind::Lower:
    case TransformKind::Title:
    case TransformKind::Sentence:
    case TransformKind::CapitaliseFirst:
    case TransformKind::Uncaps:
      return true;
    default:
      return false;
  }
}

// 0 instruction, 1 translation, 2 plain edit, 3 case change, 4 formatting.
std::uint8_t plan_step_rank(const EditStep& step) {
  if (const auto* edit = std::get_if<TextEdit>(&step)) return std::holds_alternative<FormatPhrase>(*edit) ? 4 : 2;
  if (std::holds_alternative<FormatStep>(step)) return 4;
  if (const auto* transform = std::get_if<TransformStep>(&step)) {
    if (transform->kind == TransformKind::Bullets || transform->kind == TransformKind::Numbered) return 4;
    return is_case_change(transform->kind) ? 3 : 2;
  }
  return std::holds_alternative<KindTranslate>(edit_command_from_label(step)) ? 1 : 0;
}

}  // namespace

std::vector<EditStep> order_plan_steps(std::vector<EditStep> steps) {
  std::stable_sort(steps.begin(), steps.end(),
                   [](const EditStep& a, const EditStep& b) { return plan_step_rank(a) < plan_step_rank(b); });
  return steps;
}

EditStep translation_step(std::string_view language) {
  return InstructionStep{translation_label(trim_white_space(language)), kRegisterOther};
}

bool is_flagged_translation_language(std::string_view language) {
  const std::string folded = fold_accents_and_quotes(trim_white_space(language));
  return std::any_of(std::begin(kFlaggedLanguages), std::end(kFlaggedLanguages),
                     [&](std::string_view listed) { return fold_accents_and_quotes(listed) == folded; });
}

}  // namespace vireth::text::pushback
