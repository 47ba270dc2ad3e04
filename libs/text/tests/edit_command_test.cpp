// Tests of edit-command recognition: preparation, quick commands, styles in a row, compound
// commands, and the strict and whole-text command tests.
#include "text/edit_command.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

std::string describe_step(const EditStep& s) {
  if (const auto* i = std::get_if<InstructionStep>(&s)) return i->label + "/" + std::to_string(i->register_);
  if (const auto* f = std::get_if<FormatStep>(&s)) {
    return std::string(f->remove ? "unformat " : "format ") + std::to_string(static_cast<int>(f->style));
  }
  if (const auto* t = std::get_if<TransformStep>(&s)) return "transform " + std::to_string(static_cast<int>(t->kind));
  const TextEdit& e = std::get<TextEdit>(s);
  if (const auto* f = std::get_if<FormatPhrase>(&e)) {
    return "format " + std::to_string(static_cast<int>(f->style)) + " on " + f->phrase;
  }
  return "edit " + std::to_string(e.index());
}

std::string describe(const EditRecognition& r) {
  if (std::holds_alternative<RecognitionEmpty>(r)) return "empty";
  if (std::holds_alternative<RecognitionNotEdit>(r)) return "not";
  if (const auto* q = std::get_if<RecognitionQuickCommand>(&r)) return "quick " + std::to_string(q->code);
  std::string out;
  for (const EditStep& s : std::get<RecognitionSteps>(r).steps) out += (out.empty() ? "" : " | ") + describe_step(s);
  return out;
}

TEST(EditCommand, Recognition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"please make it more formal thanks", "quick 5"},
      {"Vireth, scratch that", "quick 0"},
      {"fix the grammar please", "Fix the grammar./2"},
      {"um uh", "empty"},
      {"and then", "empty"},
      {"undo", "quick 2"},
      {"undu that", "not"},
      {"rehaser", "quick 3"},
      {"bold italic", "format 0 | format 1"},
      {"bold and italic", "format 0 | format 1"},
      {"bold, italic", "format 0 | format 1"},
      {"remove bold and underline from this", "unformat 0 | unformat 2"},
      {"bold and bold", "format 0"},
      {"bold and italicise the word hello", "format 0 on hello | format 1 on hello"},
      {"make it bold and italicise the word hello", "format 0 | format 1 on hello"},
      {"make it friendly and chatty", "Make it more casual./1"},
      {"make it sound friendlier for the client and bold",
       "make it sound friendlier for the client/4 | format 0"},
      {"make it sound friendlier for the client and fix the grammar",
       "make it sound friendlier for the client and fix the grammar/4"},
      {"make it shorter and more formal", "Make it shorter./4 | Make it more formal./0"},
      {"translate it into French and German",
       "Translate it into French./4 | Translate it into German./4"},
      {"remove the bold and italic", "unformat 0 | unformat 1"},
      {"banana bread recipe", "not"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(describe(recognise_edit_command(text)), want) << text;
}

TEST(EditCommand, FixedPhrasingsGiveTheirCatalogueInstruction) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tidy it up", "Clean it up./2"},
      {"make it a bit more formal", "Make it more formal./0"},
      {"spell check", "Fix the spelling./2"},
      {"take out the filler words", "Remove the filler words./2"},
      {"make it less wordy", "Make it shorter./4"},
      {"tone it down", "Make it softer and gentler./4"},
      {"in plain english", "Make it simpler, in plain English./4"},
      {"sum it up in one sentence", "Say it in one sentence./4"},
      {"key takeaways", "Turn it into its key points./3"},
      {"turn it into an agenda", "Turn it into an agenda./3"},
      {"tagesordnung", "Turn it into an agenda./3"},
      {"plus poli", "Make it more polite./4"},
      {"give it a stronger opening", "Give it a stronger opening./4"},
      {"merge into one paragraph", "Make it one paragraph./4"},
      {"use british spelling", "Use British spelling./4"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(describe(recognise_edit_command(text)), want) << text;
}

TEST(EditCommand, CommandTokens) {
  const std::vector<WordToken> t = command_tokens("Hey vireth, um, please bold it thanks", 1, true);
  EXPECT_EQ(token_texts(t), (std::vector<std::string>{"bold", "it"}));
  EXPECT_EQ(t[0].index, 4u);
  EXPECT_EQ(token_texts(command_tokens("okay bold it please", 1, false)),
            (std::vector<std::string>{"okay", "bold", "it"}));
  EXPECT_EQ(token_texts(command_tokens("okay bold it thanks", 2, false)),
            (std::vector<std::string>{"bold", "it", "thanks"}));
  EXPECT_EQ(token_texts(command_tokens("please bold", 0, true)), (std::vector<std::string>{"please", "bold"}));
  EXPECT_TRUE(command_tokens("bold, um italic", 0, false)[1].after_break);
}

TEST(EditCommand, StrictAndWholeTextTests) {
  EXPECT_FALSE(is_edit_command("delete the word hello"));
  EXPECT_TRUE(is_edit_command("delete the last word"));
  EXPECT_TRUE(is_edit_command("undo"));
  EXPECT_FALSE(is_edit_command("make it sound friendlier for the client"));
  EXPECT_FALSE(is_edit_command("good morning everyone"));
  const std::vector<std::pair<std::string, bool>> whole = {
      {"make it shorter", true},      {"make shorter", false},
      {"clean it up", true},          {"clean it", false},
      {"rends-le plus formel", true}, {"fix the grammar", true},
      {"translate it into French", true}, {"turn it into bullet points", true},
      {"make it shorter and fix the grammar", true}, {"make it", false},
      {"shorten it", true},           {"sort it alphabetically", true},
      {"bold", false},                {"fix the grammar in this", true},
  };
  for (const auto& [text, want] : whole) {
    EXPECT_EQ(is_whole_edit_command(tokenise_words(text)), want) << text;
  }
  EXPECT_EQ(command_words("Don\u2019t STOP, \u00C9t\u00E9-2"),
            (std::vector<std::string>{"don't", "stop", "\u00E9t\u00E9", "2"}));
}

TEST(EditCommand, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"translate it into French and German",
                                           "bold and italicise the word hello",
                                           "make it sound friendlier for the client and bold",
                                           "delete the last three words", "rehaser"};
  expect_same_from_eight_threads(
      inputs, [](const std::string& s) { return describe(recognise_edit_command(s)); }, 20);
}

}  // namespace
}  // namespace vireth::text
