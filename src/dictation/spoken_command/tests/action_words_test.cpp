// Action words of edit steps, instructions made of format words, and the formatting profile of
// the application in front.
#include <gtest/gtest.h>

#include "dictation/spoken_command/action_words.h"
#include "text/edit_command.h"

namespace vireth::command {
namespace {

using text::FormatStyle;
using text::TransformKind;
using text::TransformStep;

TEST(FormatWordCommands, OnlyFormatAndCaseWordsGiveSteps) {
  const auto three = format_word_commands("bold, italic and underline");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->size(), 3u);
  std::vector<std::string> codes;
  for (const auto& s : *three) codes.push_back(describe_command_step(s).code);
  EXPECT_EQ(codes, (std::vector<std::string>{"bold", "italic", "underline"}));

  const auto one = format_word_commands("make it bold please");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE(text::same_edit_step(one->front(), text::EditStep{text::FormatStep{false, FormatStyle::Bold}}));

  EXPECT_FALSE(format_word_commands("heading"));          // a style above strikethrough
  EXPECT_FALSE(format_word_commands("bold and delete"));  // a step of another kind
  EXPECT_FALSE(format_word_commands("make it please"));   // nothing left
  const auto filler = format_word_commands("um, uppercase");  // a word with no command is passed over
  ASSERT_TRUE(filler);
  EXPECT_EQ(describe_command_step(filler->front()).code, "upper");
  EXPECT_FALSE(format_word_commands(""));
}

TEST(DescribeCommandStep, CodesAndDetails) {
  struct Case {
    text::EditStep step;
    CommandStep want;
  };
  const std::vector<Case> cases = {
      {text::TextEdit{text::DeleteLastWords{3}}, {"delete_words", {}, {}, 3, {}, {}}},
      {text::TextEdit{text::ReplacePhrase{"cat", "dog"}}, {"replace", {}, "dog", {}, {}, {}}},
      {text::TextEdit{text::InsertText{"hi", "there", true}}, {"insert", {}, "hi", {}, {}, {}}},
      {text::TextEdit{text::SelectLastSentence{}}, {"select", {}, {}, {}, {}, {}}},
      {text::TextEdit{text::FormatPhrase{"cat", true, FormatStyle::Italic}},
       {"format_phrase", {}, "cat", {}, "unitalic", {}}},
      {text::TextEdit{text::TransformPhrase{"cat", TransformKind::SnakeCase}},
       {"transform_phrase", {}, "cat", {}, "snake", {}}},
      {text::FormatStep{true, FormatStyle::Bold}, {"unbold", {}, {}, {}, {}, {}}},
      {text::FormatStep{false, FormatStyle::ClearFormatting}, {"clear_formatting", {}, {}, {}, {}, {}}},
      {TransformStep{TransformKind::TidySpacing}, {"trim_spaces", {}, {}, {}, {}, {}}},
      {text::edit_command_instruction(text::EditCommand::Formal), {"formal", {}, {}, {}, {}, {}}},
      {text::edit_command_instruction(text::EditCommand::AmericanSpelling), {"american_spelling", {}, {}, {}, {}, {}}},
      {text::InstructionStep{"make it more formal.", 0}, {"custom", {}, {}, {}, {}, {}}},
      {text::InstructionStep{"Translate it into French.", 4}, {"translate", "French", {}, {}, {}, {}}},
      {text::InstructionStep{"Translate it into French", 4}, {"custom", {}, {}, {}, {}, {}}},
      {text::InstructionStep{"Translate it into .", 4}, {"translate", "", {}, {}, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_command_step(c.step), c.want) << c.want.code;
  EXPECT_EQ(step_json(describe_command_step(text::TextEdit{text::DeleteLastWords{3}})).dump(),
            R"({"code":"delete_words","count":3})");
  EXPECT_EQ(step_json({"translate", "French", "x", {}, "bold", 2}).dump(),
            R"({"code":"translate","language":"French","phrase":"x","format":"bold","total":2})");
}

TEST(AppFormatShortcut, ProfilesByIdentifierTitleAndAddress) {
  struct Case {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::string_view want;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, std::nullopt, "plain"},
      {"com.APPLE.notes", std::nullopt, std::nullopt, "notes"},
      {"WINWORD.EXE", std::nullopt, std::nullopt, "word"},
      {"abiword", std::nullopt, std::nullopt, "abiword"},
      {"libreoffice-writer", "Letter.odt - LibreOffice Writer", std::nullopt, "libreoffice writer"},
      {"com.microsoft.vscode", std::nullopt, std::nullopt, "plain"},
      {"net.whatsapp.whatsapp", std::nullopt, std::nullopt, "whatsapp"},
      {"com.google.chrome", "Plan - Google Docs", std::nullopt, "google docs"},
      {"org.mozilla.firefox", "Plan - Google Docs - Mozilla Firefox", std::nullopt, "google docs"},
      {"com.google.chrome", "Plan - google docs", std::nullopt, "plain"},
      {"firefox.exe", "Inbox (3) - ann@example.com - Gmail", std::nullopt, "gmail"},
      {"com.google.chrome", "Untitled", "https://docs.google.com/document/d/abc/edit", "google docs"},
      {"com.google.chrome", "Untitled", "https://docs.google.com/document/u/1/d/abc/edit", "google docs"},
      {"com.google.chrome", "Budget", "https://docs.google.com/spreadsheets/d/abc/edit", "plain"},
      {"com.google.chrome", std::nullopt, "https://mail.google.com/mail/u/0/#inbox", "gmail"},
      {"com.google.chrome", std::nullopt, "https://mail.google.com", "plain"},
      {"com.google.chrome", std::nullopt, std::nullopt, "plain"},
  };
  for (const auto& c : cases) {
    int reads = 0;
    const auto& p = app_format_shortcut(c.id, c.title, [&] {
      ++reads;
      return c.url;
    });
    EXPECT_EQ(p.name, c.want) << c.id << " " << c.title.value_or("");
    if (c.id.empty() || c.id.find("chrome") == std::string::npos) {
      EXPECT_EQ(reads, 0) << c.id;
    }
  }
}

TEST(AppFormatShortcut, ProfileTable) {
  const AppFormatProfile* obsidian = format_profile_named("obsidian");
  ASSERT_TRUE(obsidian);
  EXPECT_EQ(obsidian->markup_style, kMarkupMarkdown);
  EXPECT_EQ(obsidian->rich_paste, 0);
  for (std::size_t s = 0; s < 9; ++s) EXPECT_EQ(obsidian->chords[s].has_value(), s < 2) << s;
  const AppFormatProfile* whatsapp = format_profile_named("whatsapp");
  ASSERT_TRUE(whatsapp);
  EXPECT_EQ(whatsapp->markup_style, kMarkupChat);
  for (const auto& c : whatsapp->chords) EXPECT_FALSE(c);
  const AppFormatProfile* docs = format_profile_named("google docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->chord(FormatStyle::ClearFormatting), std::optional<std::string_view>("Cmd+\\"));
  EXPECT_EQ(docs->chord(FormatStyle::ClearFormatting)->size(), 5u);
  EXPECT_EQ(format_profile_named("notes")->chord(FormatStyle::Numbering), std::optional<std::string_view>("Cmd+Shift+9"));
  EXPECT_EQ(format_profile_named("teams")->chord(FormatStyle::Strikethrough),
            std::optional<std::string_view>("Cmd+Ctrl+X"));
}

}  // namespace
}  // namespace vireth::command
