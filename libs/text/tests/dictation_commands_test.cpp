// Tests of the commands inside a dictation: wake-word commands, trailing command sentences and
// the quick-command classification of an utterance.
#include "text/dictation_commands.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

struct Pass {
  std::vector<Piece> pieces;
  PieceMarks marks;
  WakeCommands wake;
  std::vector<CommandPiece> trailing;
  std::string kept;  // the pieces left as dictation, rendered and joined by spaces
};

Pass run(const DictationModel& m) {
  Pass pass;
  for (const WordRange& s : m.sentences()) pass.pieces.emplace_back(SentencePiece{s.first, s.end});
  pass.marks.consumed.assign(pass.pieces.size(), false);
  pass.marks.cut.assign(pass.pieces.size(), false);
  pass.wake = find_inline_commands(m, pass.pieces, pass.marks);
  pass.trailing = accept_trailing_commands(m, pass.pieces, pass.marks, pass.wake);
  for (std::size_t k = 0; k < pass.pieces.size(); ++k) {
    if (pass.marks.consumed[k]) continue;
    if (!pass.kept.empty()) pass.kept += ' ';
    pass.kept += m.render_whole(std::get<SentencePiece>(pass.pieces[k]));
  }
  return pass;
}

TEST(DictationCommands, WakeWordCommands) {
  const DictationModel cut("Let's meet at five, vireth make it bold.");
  Pass p = run(cut);
  EXPECT_TRUE(p.wake.addressed);
  ASSERT_EQ(p.wake.commands.size(), 1u);
  EXPECT_EQ(p.kept, "Let's meet at five.");
  ASSERT_EQ(p.wake.commands[0].steps.size(), 1u);
  EXPECT_TRUE(same_edit_step(p.wake.commands[0].steps[0], FormatStep{false, FormatStyle::Bold}));

  const DictationModel whole("Thanks for coming. Vireth, make it bold.");
  p = run(whole);
  EXPECT_TRUE(p.wake.addressed);
  EXPECT_EQ(p.kept, "Thanks for coming.");

  for (const std::string text : {"I told vireth about it.", "Vireth is great.",
                                 "Then vireth can fix this.", "We love vireth, make it bold."}) {
    const DictationModel m(text);
    EXPECT_FALSE(run(m).wake.addressed) << text;
  }
  const DictationModel misheard("Then vereth make it bold.");
  EXPECT_FALSE(run(misheard).wake.addressed);
  const DictationModel misheard_first("All done. Vereth, make it bold.");
  EXPECT_TRUE(run(misheard_first).wake.addressed);
  const DictationModel filler("All done, um, vireth make it bold.");
  p = run(filler);
  EXPECT_TRUE(p.wake.addressed);
  EXPECT_EQ(p.kept, "All done.");
}

TEST(DictationCommands, TrailingCommands) {
  const DictationModel replace("Hi team. The launch is Monday. Replace Monday with Tuesday.");
  Pass p = run(replace);
  ASSERT_EQ(p.trailing.size(), 1u);
  EXPECT_EQ(p.kept, "Hi team. The launch is Monday.");

  const DictationModel wrong("Hi team. The launch is Monday. Replace Friday with Tuesday.");
  EXPECT_TRUE(run(wrong).trailing.empty());

  const DictationModel formal("Here is the plan. Make it more formal.");
  p = run(formal);
  ASSERT_EQ(p.trailing.size(), 1u);
  EXPECT_EQ(p.kept, "Here is the plan.");

  const DictationModel alone("Make it more formal.");
  EXPECT_TRUE(run(alone).trailing.empty());
}

TEST(DictationCommands, OrientAndUnderstood) {
  const std::vector<EditStep> steps =
      orient_replacements({TextEdit{ReplacePhrase{"Tuesday", "Monday"}}}, "We meet on Monday.");
  const auto& r = std::get<ReplacePhrase>(std::get<TextEdit>(steps[0]));
  EXPECT_EQ(r.phrase, "Monday");
  EXPECT_EQ(r.replacement, "Tuesday");
  EXPECT_TRUE(mentions_padded(" we meet on monday ", "MONDAY"));
  EXPECT_FALSE(mentions_padded(" we meet on monday ", "mon"));
  EXPECT_FALSE(mentions_padded(" we meet ", "  "));
  const std::vector<EditStep> listed = {edit_command_instruction(EditCommand::Proofread), FormatStep{}};
  EXPECT_TRUE(steps_all_understood(listed));
  const std::vector<EditStep> unlisted = {InstructionStep{"make it pop", 4}};
  EXPECT_FALSE(steps_all_understood(unlisted));
}

TEST(DictationCommands, DetectInlineCommand) {
  EXPECT_EQ(detect_inline_command("Scratch that."), 0);
  EXPECT_EQ(detect_inline_command("copy that"), 4);
  EXPECT_EQ(detect_inline_command("rends-le plus formel"), 5);
  EXPECT_EQ(detect_inline_command("make it shorter"), kWholeTextCommand);
  EXPECT_EQ(detect_inline_command("bold the word hello"), kNoInlineCommand);
  EXPECT_EQ(detect_inline_command("banana"), kNoInlineCommand);
  EXPECT_EQ(kNotAddressedBefore.size(), 67u);
  EXPECT_EQ(kNotAddressedAfter.size(), 60u);
  EXPECT_EQ(kReferencePronouns.size(), 17u);
  EXPECT_EQ(kReferenceTargets.size(), 11u);
  EXPECT_EQ(kNotAddressedAfter.back(), "kept");
  EXPECT_EQ(kNotAddressedBefore.back(), "thanks");
  EXPECT_EQ(kReferencePronouns.back(), "dies");
  EXPECT_EQ(kReferenceTargets.back(), "the first word");
}

}  // namespace
}  // namespace vireth::text
