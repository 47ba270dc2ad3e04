// The plan helpers of the voice commands: the translation step and the flagged languages.
#include "text/pushback/plan_helpers.h"

#include <gtest/gtest.h>

#include "text/helper_aliases.h"

namespace vireth::text::pushback {
namespace {

TEST(PlanHelpers, TranslationStepIsRecognisedAsATranslation) {
  const EditStep step = translation_step("  French ");
  EXPECT_TRUE(same_edit_step(step, InstructionStep{"Translate it into French.", kRegisterOther}));
  const auto kind = edit_command_from_label(step);
  ASSERT_TRUE(std::holds_alternative<KindTranslate>(kind));
  EXPECT_EQ(std::get<KindTranslate>(kind).language, "French");
  // Translations run after the rewrites and before the plain edits.
  const auto ordered = order_plan_steps({TextEdit{DeletePhrase{"dog"}}, step, edit_command_instruction(0)});
  EXPECT_TRUE(same_edit_step(ordered[1], step));
}

TEST(PlanHelpers, FlaggedLanguages) {
  for (std::string_view name : {"yoruba", "  Yorùbá ", "Asante Twi", "ISIZULU"})
    EXPECT_TRUE(is_flagged_translation_language(name)) << name;
  for (std::string_view name : {"Twi language", "French", ""}) EXPECT_FALSE(is_flagged_translation_language(name)) << name;
}

}  // namespace
}  // namespace vireth::text::pushback
