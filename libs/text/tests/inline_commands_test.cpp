// Tests of the inline spoken commands: the gate, "scratch that", line breaks, commands inside a
// dictation, spoken lists and the addressed-command fallback.
#include "text/inline_commands.h"

#include "text/char_classes.h"
#include "text/dictation_commands.h"
#include "text/edit_command.h"
#include "text/wake_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "test_fixtures.h"
#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct InlineCommandsCase {
  std::string text;
  std::optional<std::string> want;  // nothing: no outcome
  std::size_t scratches = 0;
  std::size_t breaks = 0;
  std::size_t lists = 0;
};

TEST(InlineCommands, TableOfCases) {
  const std::vector<InlineCommandsCase> cases = {
      {"", std::nullopt},
      {"   \n ", std::nullopt},
      {"Meet me at noon.", std::nullopt},
      {"Hello there. Scratch that. Goodbye.", "Goodbye.", 1},
      {"Good morning. Um scratch that.", "", 1},
      {"One. Two. Scratch that. Scratch that.", "", 2},
      {"Meet me on Monday, scratch that, Tuesday.", "Meet me on Tuesday.", 1},
      {"I'll bring cake, no wait, scratch that, pie.", "Pie.", 1},
      {"I said scratch that.", std::nullopt},
      {"I like to scratch that itch.", std::nullopt},
      {"Dear Sam. New paragraph. Thanks for the update.", "Dear Sam.\n\nThanks for the update.", 0, 1},
      {"Dear Sam. New line. Thanks.", "Dear Sam.\nThanks.", 0, 1},
      {"Please add a new line here.", std::nullopt},
      // A break said as a clause between pauses, as a recogniser writes it when it runs on.
      {"This is the first line, new paragraph. This is the second line.",
       "This is the first line.\n\nThis is the second line.", 0, 1},
      {"This is the first line, New Paragraph, this is the second line.",
       "This is the first line.\n\nThis is the second line.", 0, 1},
      {"Buy milk! New line, buy bread.", "Buy milk!\nBuy bread.", 0, 1},
      {"Dear Sam, new paragraph", "Dear Sam\n\n", 0, 1},
      {"Milk, new line, eggs, new line, bread.", "Milk.\nEggs.\nBread.", 0, 2},
      // Without a pause on each side the words are dictation.
      {"I wrote a new paragraph.", std::nullopt},
      {"We need a new line, then a new paragraph.", std::nullopt},
      {"New line items are cheap, new paragraph styles too.", std::nullopt},
      {"someone", std::nullopt},
      {"I need to, first, call the bank, second, pay the rent, and third, book the dentist.",
       "I need to:\n1. Call the bank\n2. Pay the rent\n3. Book the dentist.", 0, 0, 1},
      {"Groceries. First, buy eggs. Second, get milk.", "Groceries.\n1. Buy eggs.\n2. Get milk.", 0, 0, 1},
      {"First, call Sam. Second, email Jo. Third, pay rent.", "1. Call Sam.\n2. Email Jo.\n3. Pay rent.", 0, 0, 1},
      {"Here is the plan. First we review the draft. Then we send it. Finally we celebrate.",
       "Here is the plan.\n1. We review the draft.\n2. We send it.\n3. We celebrate.", 0, 0, 1},
      // A list never runs across a spoken line break: each side holds one marker only.
      {"First, call Sam. New line. Second, email Jo.", "First, call Sam.\nSecond, email Jo.", 0, 1, 0},
      {"vireth make it shorter", std::nullopt},
  };
  for (const InlineCommandsCase& c : cases) {
    const auto got = apply_inline_commands(c.text);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.text << " gave: " << (got ? got->text : "");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->text, *c.want) << c.text;
    EXPECT_EQ(got->scratches, c.scratches) << c.text;
    EXPECT_EQ(got->breaks, c.breaks) << c.text;
    EXPECT_EQ(got->lists, c.lists) << c.text;
    EXPECT_EQ(got->source_text, c.text);
  }
}

// How the hub's whisper sizes write the spoken commands (scripts/make-inline-forms heard them):
// each row's transcript through the pass gives the row's text, "-" for no outcome, with "\n" for a
// line feed.
TEST(InlineCommands, AsWhisperWritesThem) {
  const auto path = test_fixtures::source_dir() / "libs/text/tests/whisper_inline_forms.tsv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const auto unescape = [](std::string s) {
    for (std::size_t at; (at = s.find("\\n")) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
  };
  std::size_t rows = 0;
  std::size_t breaks = 0;
  std::set<std::string> models;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    const auto pieces = split_pieces(line, "\t");
    const std::vector<std::string> cells(pieces.begin(), pieces.end());
    ASSERT_EQ(cells.size(), 5u) << line;
    ASSERT_NE(cells[4], "?") << "a row nobody has checked yet: " << line;
    ++rows;
    models.insert(cells[0]);
    const auto got = apply_inline_commands(cells[3]);
    if (cells[4] == "-") {
      EXPECT_FALSE(got.has_value()) << line << "\n gave: " << (got ? got->text : "");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << line;
    EXPECT_EQ(got->text, unescape(cells[4])) << line;
    breaks += got->breaks;
  }
  EXPECT_EQ(models, (std::set<std::string>{"whisper-tiny", "whisper-base"}));
  EXPECT_EQ(rows, 36u);
  EXPECT_GE(breaks, 10u);
}

TEST(InlineCommands, ScratchThatAlone) {
  // Nothing earlier to remove; the whole utterance is the quick command the caller handles.
  EXPECT_FALSE(apply_inline_commands("Scratch that.").has_value());
  const auto outcome = run_inline_pass("One. Scratch that. Scratch that.", "one. scratch that. scratch that.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "");
  EXPECT_TRUE(outcome->scratched_previous);
  EXPECT_EQ(outcome->scratches, 2u);
}

TEST(InlineCommands, LineFeedsOfTheTranscriptStay) {
  const auto outcome = apply_inline_commands("Hello there.\nScratch that. Goodbye now.\nSee you.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "Goodbye now.\nSee you.");
  // The line breaks before what is scratched lead what follows it.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"Hi all.\r\n\r\nOne thing. Scratch that. Bye.", "Hi all.\n\nBye."},
      {"Hi all.\n\nOne thing. Two things. Scratch that. Scratch that. Bye.", "Hi all.\n\nBye."},
      {"Hi all.\n\nOne thing, scratch that, bye.", "Hi all.\n\nBye."},
      {"Hi all.\nOne thing. Scratch that. New line. Bye.", "Hi all.\nBye."},
  };
  for (const auto& c : cases) {
    const auto got = apply_inline_commands(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->text, c.want) << c.text;
  }
}

TEST(InlineCommands, CommandsInsideTheDictation) {
  auto outcome = apply_inline_commands("Let's meet at five, vireth make it bold.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "Let's meet at five.");
  EXPECT_TRUE(outcome->addressed);
  ASSERT_EQ(outcome->edits.size(), 1u);
  EXPECT_TRUE(same_edit_step(outcome->edits[0], FormatStep{false, FormatStyle::Bold}));
  EXPECT_EQ(outcome->command, "make it bold");  // cleaned as a command

  outcome = apply_inline_commands("Hi team. The launch is Monday. Replace Monday with Tuesday.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "Hi team. The launch is Monday.");
  ASSERT_EQ(outcome->edits.size(), 1u);
  EXPECT_FALSE(outcome->addressed);

  EXPECT_FALSE(apply_inline_commands("Hi team. The launch is Monday. Replace Friday with Tuesday.").has_value());
  // Without a pronoun or target only text edits are accepted as trailing commands.
  EXPECT_FALSE(apply_inline_commands("Here is the plan. More formal.").has_value());
  // Only commands: left to the caller.
  EXPECT_FALSE(apply_inline_commands("Make it bold. Make it more formal.").has_value());

  // The earlier command names a phrase that is not in the body: it goes back to the text and
  // the later one is checked against the longer body.
  outcome = apply_inline_commands("The launch is Monday. Replace Friday with Tuesday. Make it more formal.");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->text, "The launch is Monday. Replace Friday with Tuesday.");
  ASSERT_EQ(outcome->edits.size(), 1u);
  EXPECT_EQ(std::get<InstructionStep>(outcome->edits[0]).label, "Make it more formal.");

  // A replacement is turned round when only its replacement was dictated.
  outcome = apply_inline_commands("We meet Monday. vireth replace Tuesday with Monday");
  ASSERT_TRUE(outcome.has_value());
  ASSERT_EQ(outcome->edits.size(), 1u);
  EXPECT_TRUE(same_edit_step(outcome->edits[0], TextEdit{ReplacePhrase{"Monday", "Tuesday"}}));
  EXPECT_TRUE(ends_with_quick_command("The launch is Monday. Make it more formal."));
  EXPECT_FALSE(ends_with_quick_command("Make it more formal."));
}

TEST(InlineCommands, AddressedFallback) {
  const auto outcome = apply_inline_commands("The meeting moved to Friday vireth make it sound friendlier for the client");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->addressed);
  EXPECT_EQ(outcome->text, "The meeting moved to Friday");
  // After an ordinary word and with its edit verb in lower case the name reads as talked about,
  // not as an address: the pass applies the edit, but no addressed command is recorded.
  EXPECT_EQ(outcome->command, std::nullopt);
  ASSERT_EQ(outcome->edits.size(), 1u);
  EXPECT_EQ(std::get<InstructionStep>(outcome->edits[0]).label, "make it sound friendlier for the client");
  EXPECT_EQ(outcome->instruction, std::nullopt);
}

TEST(InlineCommands, Tables) {
  EXPECT_EQ(kListCues.size(), 19u);
  EXPECT_EQ(kListCues.back(), "the following");
  EXPECT_EQ(kScratchFillers.size(), 17u);
  EXPECT_EQ(kScratchFillers.back(), "actually");
  EXPECT_TRUE(has_list_cue("my agenda"));
  EXPECT_FALSE(has_list_cue("hello"));
}

TEST(InlineCommands, WakeFormsHaveTheirShapes) {
  EXPECT_EQ(kWakeWords.front(), kWakeName);
  EXPECT_TRUE(is_wake_word("vereth"));
  EXPECT_FALSE(is_wake_word("vir"));
  EXPECT_TRUE(is_wake_pair("veer", "ith"));
  EXPECT_FALSE(is_wake_pair("ith", "veer"));
  // Every form opens the gate; a mis-heard form counts as the wake word only at a piece start.
  for (const std::string text : {"All done. Vereth, make it bold.", "All done. Veer ith, make it bold."}) {
    const auto outcome = apply_inline_commands(text);
    ASSERT_TRUE(outcome.has_value()) << text;
    EXPECT_TRUE(outcome->addressed) << text;
    EXPECT_EQ(outcome->text, "All done.") << text;
  }
}

TEST(InlineCommands, OddInputNeverBreaksTheRules) {
  const std::vector<std::string> inputs = {
      "\xff\xfe scratch that \x80", ",,, ... ;;; --", "scratch that scratch that scratch that",
      "first first first, second second, third", "1 2 3 4 5 6 7 8 9 10 11", "vireth vireth vireth",
      "the first step is the second step is the", "First. Second. Third.", ": : :",
      "new line new paragraph", "New paragraph.", "vireth,", "hey vireth.", "\U0001F600 first, \U0001F600",
      "One, two, and three, or four then five. Finally.", "Replace with. Use instead of. Insert before."};
  for (const std::string& text : inputs) {
    const auto outcome = apply_inline_commands(text);
    if (outcome) {
      EXPECT_EQ(outcome->source_text, text);
    }
    (void)recognise_edit_command(text);
    EXPECT_LE(detect_inline_command(text), kWholeTextCommand) << text;
  }
}

TEST(InlineCommands, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {
      "Hello there. Scratch that. Goodbye.", "Dear Sam. New paragraph. Thanks.",
      "I need to, first, call the bank, second, pay the rent, and third, book the dentist.",
      "Let's meet at five, vireth make it bold.", "Meet me at noon."};
  expect_same_from_eight_threads(
      inputs,
      [](const std::string& s) {
        const auto o = apply_inline_commands(s);
        return o ? o->text + "|" + std::to_string(o->edits.size()) : "-";
      },
      20);
}

}  // namespace
}  // namespace vireth::text
