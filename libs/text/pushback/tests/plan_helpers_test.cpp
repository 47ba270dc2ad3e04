// The plan helpers of the voice commands: the translation step and the flagged languages.
#include "text/pushback/plan_helpers.h"

#include <gtest/gtest.h>

#include "text/text_transforms.h"

namespace vireth::text::pushback {
namespace {

TEST(PlanHelpers, TranslationStepIsRecognisedAsATranslation) {
  const EditStep step = translation_step("  French ");
  EXPECT_TRUE(same_edit_step(step, InstructionStep{"Translate it into French.", kRegisterOther}));
  const auto kind = edit_command_from_label(step);
  ASSERT_TRUE(std::holds_alternative<KindTranslate>(kind));
  EXPECT_EQ(std::get<KindTranslate>(kind).language, "French");
  // Translations run after the rewrites and before the plain edits.
  const auto ordered = order_plan_steps({TextEdit{DeletePhrase{"dog"}}, step, edit_command_instruction(EditCommand::FixGrammar)});
  EXPECT_TRUE(same_edit_step(ordered[1], step));
}

TEST(PlanHelpers, PlanStepsRunRewritesTranslationsEditsCaseChangesThenFormatting) {
  const std::vector<EditStep> spoken = {
      FormatStep{false, FormatStyle::Bold},                          // formatting
      TransformStep{TransformKind::SnakeCase},                       // a plain edit
      TransformStep{TransformKind::Upper},                           // case
      TransformStep{TransformKind::Numbered},                        // formatting
      TransformStep{TransformKind::SortLines},                       // a plain edit
      TextEdit{DeletePhrase{"dog"}},                                 // a plain edit
      TransformStep{TransformKind::Lower},                           // case
      InstructionStep{translation_label("French"), kRegisterOther},  // translation
      TextEdit{FormatPhrase{"cat", false, FormatStyle::Italic}},     // formatting
      edit_command_instruction(EditCommand::FixGrammar),                                   // rewrite
  };
  const std::vector<std::size_t> order = {9, 7, 1, 4, 5, 2, 6, 0, 3, 8};
  const auto ordered = order_plan_steps(spoken);
  ASSERT_EQ(ordered.size(), spoken.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(same_edit_step(ordered[i], spoken[order[i]])) << i;
}

TEST(PlanHelpers, FlaggedLanguages) {
  for (std::string_view name : {"yoruba", "  Yorùbá ", "Asante Twi", "ISIZULU"})
    EXPECT_TRUE(is_flagged_translation_language(name)) << name;
  for (std::string_view name : {"Twi language", "French", ""}) EXPECT_FALSE(is_flagged_translation_language(name)) << name;
}

}  // namespace
}  // namespace vireth::text::pushback
