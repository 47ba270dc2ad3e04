// Tests of the edit-command catalogue and the classification of edit steps.
#include "text/edit_catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace vireth::text {
namespace {

TEST(EditCatalogue, CountsAndSpotChecks) {
  ASSERT_EQ(kEditCommands.size(), 37u);
  EXPECT_EQ(kEditCommands[0].name, "fix_grammar");
  EXPECT_EQ(kEditCommands[6].instruction, "Make it more formal.");
  EXPECT_EQ(kEditCommands[20].register_, kRegisterList);
  EXPECT_EQ(kEditCommands[28].register_, kRegisterCasual);
  EXPECT_EQ(kEditCommands[36].instruction, "Use American spelling.");
  std::set<std::string_view> names;
  std::set<std::string_view> sentences;
  for (const EditCommandInfo& c : kEditCommands) {
    names.insert(c.name);
    sentences.insert(c.instruction);
    EXPECT_LE(c.register_, kRegisterOther);
  }
  EXPECT_EQ(names.size(), 37u);
  EXPECT_EQ(sentences.size(), 37u);
}

TEST(EditCatalogue, InstructionsRoundTripThroughTheirLabels) {
  for (std::size_t id = 0; id < 37; ++id) {
    const auto command = static_cast<EditCommand>(id);
    const EditStep step = edit_command_instruction(command);
    EXPECT_EQ(std::get<InstructionStep>(step).register_, kEditCommands[id].register_);
    const EditKind kind = edit_command_from_label(step);
    ASSERT_TRUE(std::holds_alternative<KindCommand>(kind));
    EXPECT_EQ(std::get<KindCommand>(kind).id, command);
  }
}

TEST(EditCatalogue, ClassifiesSteps) {
  EXPECT_TRUE(std::holds_alternative<KindUnlisted>(
      edit_command_from_label(InstructionStep{"make it more formal.", 0})));
  const EditKind translate = edit_command_from_label(InstructionStep{translation_label("French"), 4});
  ASSERT_TRUE(std::holds_alternative<KindTranslate>(translate));
  EXPECT_EQ(std::get<KindTranslate>(translate).language, "French");
  const EditKind empty_language = edit_command_from_label(InstructionStep{"Translate it into .", 4});
  ASSERT_TRUE(std::holds_alternative<KindTranslate>(empty_language));
  EXPECT_EQ(std::get<KindTranslate>(empty_language).language, "");
  EXPECT_TRUE(std::holds_alternative<KindUnlisted>(
      edit_command_from_label(InstructionStep{"Translate it into French", 4})));
  const EditKind unbold = edit_command_from_label(FormatStep{true, FormatStyle::Bold});
  ASSERT_TRUE(std::holds_alternative<KindUnformat>(unbold));
  EXPECT_EQ(std::get<KindUnformat>(unbold).style, 0);
  EXPECT_EQ(std::get<KindTransform>(edit_command_from_label(TransformStep{TransformKind::Title})).kind, 2);
  EXPECT_EQ(std::get<KindTextEdit>(edit_command_from_label(TextEdit{SelectLastSentence{}})).group, 6);
  EXPECT_EQ(std::get<KindTextEdit>(edit_command_from_label(TextEdit{TransformPhrase{}})).group, 8);
}

TEST(EditCatalogue, StepCodesAndEquality) {
  EXPECT_EQ(edit_step_code(TextEdit{DeleteLastWords{2}}), 0);
  EXPECT_EQ(edit_step_code(TextEdit{TransformPhrase{}}), 9);
  EXPECT_EQ(edit_step_code(FormatStep{}), 10);
  EXPECT_EQ(edit_step_code(TransformStep{}), 11);
  EXPECT_EQ(edit_step_code(InstructionStep{}), 12);
  EXPECT_TRUE(same_edit_step(TextEdit{ReplacePhrase{"a", "b"}}, TextEdit{ReplacePhrase{"a", "b"}}));
  EXPECT_FALSE(same_edit_step(TextEdit{ReplacePhrase{"a", "b"}}, TextEdit{ReplacePhrase{"a", "c"}}));
  EXPECT_FALSE(same_edit_step(TextEdit{DeletePhrase{"a"}}, TextEdit{SelectPhrase{"a"}}));
  EXPECT_FALSE(same_edit_step(FormatStep{false, FormatStyle::Bold}, FormatStep{true, FormatStyle::Bold}));
  EXPECT_FALSE(same_edit_step(InstructionStep{"A", 4}, InstructionStep{"a", 4}));
}

}  // namespace
}  // namespace vireth::text
