// Tests of the edit clause parser, the command phrase lookups and the clause register.
#include "text/edit_clause.h"

#include <gtest/gtest.h>

#include "token_words.h"

namespace vireth::text {
namespace {

using testing::words;

ClauseReading parse(std::string_view text) { return parse_edit_clause(tokenise_words(text), text); }

std::string describe(const ClauseReading& r) {
  if (std::holds_alternative<ClauseQuickPhrase>(r)) return "quick";
  if (std::holds_alternative<ClauseNotEdit>(r)) return "not";
  std::string out;
  if (const auto* f = std::get_if<ClauseFreeForm>(&r)) {
    out.append("free:").append(f->label).append(":").append(std::to_string(f->register_));
    return out;
  }
  out.append("steps");
  for (const EditStep& s : std::get<ClauseSteps>(r).steps) {
    out.append(":").append(std::to_string(edit_step_code(s)));
    if (const auto* i = std::get_if<InstructionStep>(&s)) out.append("=").append(i->label);
    if (const auto* f = std::get_if<FormatStep>(&s)) {
      out.append("=").append(std::to_string(static_cast<int>(f->style))).append(f->remove ? "-" : "+");
    }
    if (const auto* t = std::get_if<TransformStep>(&s)) {
      out.append("=").append(std::to_string(static_cast<int>(t->kind)));
    }
  }
  return out;
}

TEST(EditClause, Readings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"make it more formal", "steps:12=Make it more formal."},
      {"scratch that", "quick"},
      {"the it this", "not"},
      {"bold", "steps:10=0+"},
      {"unbold", "steps:10=0-"},
      {"uppercase", "steps:11=0"},
      {"remove the bold from this", "steps:10=0-"},
      {"fix the grammar", "steps:12=Fix the grammar."},
      {"fix the gramar", "steps:12=Fix the grammar."},
      {"make it sound friendlier for the client",
       "free:make it sound friendlier for the client:4"},
      {"make it friendlier", "steps:12=Make it more casual."},
      {"turn it into an email", "steps:12=Turn it into an email."},
      {"email", "not"},
      {"translate it into French", "steps:12=Translate it into French."},
      {"delete the last word", "steps:0"},
      {"banana sandwich", "not"},
      {"make it formal, friendlier", "free:make it formal, friendlier:4"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(describe(parse(text)), want) << text;
}

TEST(EditClause, CommandLookups) {
  EXPECT_EQ(classify_edit_command(words("write to them"), false), EditCommand::None);
  EXPECT_EQ(classify_edit_command(words("fix the grammar please"), false), EditCommand::FixGrammar);
  EXPECT_EQ(classify_edit_command(words("fix the gramar"), false), EditCommand::None);
  EXPECT_EQ(classify_edit_command(words("fix the gramar"), true), EditCommand::FixGrammar);
  EXPECT_EQ(classify_edit_command(words("tidy it up for me"), false), EditCommand::CleanUp);
  EXPECT_EQ(match_command_phrase(words("email"), false), EditCommand::None);
  EXPECT_EQ(match_command_phrase(words("the it"), false), EditCommand::None);
  EXPECT_EQ(match_command_phrase(words("punchier"), false), EditCommand::Persuasive);
  EXPECT_EQ(match_command_phrase(words("rewrite it more punchier"), false), EditCommand::Persuasive);
}

TEST(EditClause, RegisterAndRequestShape) {
  EXPECT_EQ(clause_register(words("make it sound friendlier for the client")), kNoRegister);
  EXPECT_EQ(clause_register(words("make it friendlier")), kRegisterCasual);
  EXPECT_EQ(clause_register(words("make it more formal, friendlier")), kRegisterOther);
  EXPECT_EQ(clause_register(words("less formal")), kRegisterCasual);
  EXPECT_EQ(clause_register(words("hello")), kNoRegister);
  EXPECT_TRUE(looks_like_edit_request(tokenise_words("make it pop")));
  EXPECT_TRUE(looks_like_edit_request(tokenise_words("can this be shortened, rewrite it")));
  EXPECT_FALSE(looks_like_edit_request(tokenise_words("banana this")));
  EXPECT_FALSE(looks_like_edit_request(tokenise_words("hello there rewrite")));
}

}  // namespace
}  // namespace vireth::text
