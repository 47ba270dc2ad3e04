// Tests of the execution order of edit commands.
#include "text/edit_order.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

TEST(EditOrder, ByClassThenSpokenOrder) {
  const std::vector<EditStep> spoken = {
      FormatStep{false, FormatStyle::Bold},                       // 4
      TransformStep{TransformKind::Bullets},                      // 4
      TransformStep{TransformKind::Upper},                        // 3
      TextEdit{FormatPhrase{"cat", false, FormatStyle::Italic}},  // 4
      TextEdit{DeletePhrase{"dog"}},                              // 2
      InstructionStep{translation_label("French"), kRegisterOther},  // 1
      TextEdit{SelectLastSentence{}},                             // 2
      edit_command_instruction(EditCommand::Formal),                   // 0
      InstructionStep{"make it rhyme", kRegisterOther},           // 0
  };
  const std::vector<std::size_t> order = {7, 8, 5, 4, 6, 2, 0, 1, 3};
  const auto sorted = order_edit_commands(spoken);
  ASSERT_EQ(sorted.size(), spoken.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(same_edit_step(sorted[i], spoken[order[i]])) << i;
  EXPECT_TRUE(order_edit_commands({}).empty());
}

}  // namespace
}  // namespace vireth::text
