// Tests of names in drafted letters and of the minimal wake-word and text helpers they use.
#include "text/letter_names.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/talk/tokens.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"


namespace vireth::text {
namespace {

struct LetterNamesCase {
  std::string letter;
  std::string request;
  std::string context;
  std::optional<std::string> full_name;
  std::string expected;
};

TEST(LetterNames, GreetingsAndSignatures) {
  const std::string lunch = "Dear Tom,\n\nLunch at noon?\n\nBest regards,\nAnn";
  const std::vector<LetterNamesCase> cases = {
      {lunch, "write an email to Tom about lunch", "", "Ann Lee", lunch},
      {lunch, "write an email about lunch", "", "Ann Lee",
       "Dear Sir or Madam,\n\nLunch at noon?\n\nBest regards,\nAnn"},
      {"Hey Mike!\nSee you.", "vireth, text my friend", "", std::nullopt, "Hi,\nSee you."},
      {"Hey Mike!\nSee you.", "text my friend", "Mike Brown called", std::nullopt, "Hey Mike!\nSee you."},
      {"Hi Team,\nDone.", "write a note", "", std::nullopt, "Hi Team,\nDone."},
      {"Hello everyone!\nDone.", "write a note", "", std::nullopt, "Hello everyone!\nDone."},
      {"Hi there,\nDone.", "write a note", "", std::nullopt, "Hi there,\nDone."},
      {"Hi Vireth,\nDone.", "write to vireth", "", std::nullopt, "Hi,\nDone."},
      {"Dear Mr Smith and the whole wonderful team at the office today\nok", "write", "", std::nullopt,
       "Dear Mr Smith and the whole wonderful team at the office today\nok"},
      {"Hello Jane how are you doing\nok", "write", "", std::nullopt, "Hello Jane how are you doing\nok"},
      {"Thanks!\n\nBest regards,\nSarah", "write a thank-you note", "", "Ann Lee", "Thanks!\n\nBest regards,"},
      {"Thanks!\n\nBest regards,\nSarah", "write a thank-you note", "", "Sarah Jones",
       "Thanks!\n\nBest regards,\nSarah"},
      {"Thanks!\nBest regards, Sarah", "write a note", "", std::nullopt, "Thanks!\nBest regards,"},
      {"Hi Ann,\nSee you.\nCheers,\nThe Staff", "write to Ann and sign it from the staff", "", std::nullopt,
       "Hi Ann,\nSee you.\nCheers,\nThe Staff"},
      {"Hi Ann,\nSee you.\nCheers,\nAnn", "write to Ann and sign it from the staff", "", std::nullopt,
       "Hi Ann,\nSee you.\nCheers,"},
      {"Meeting moved.\n\u2014 vireth", "write", "", std::nullopt, "Meeting moved."},
      {"\u2014 vireth", "write", "", std::nullopt, "\u2014 vireth"},
      {"Plain text\r\nwith CRLF\r\n", "write", "", std::nullopt, "Plain text\r\nwith CRLF\r\n"},
  };
  for (const LetterNamesCase& c : cases)
    EXPECT_EQ(names_in_letter(c.letter, c.request, c.context, c.full_name), c.expected) << c.letter << " / " << c.request;
}

TEST(LetterNames, FirstNameGuess) {
  EXPECT_EQ(first_name_guess("  Ann-Marie Smith"), "Ann-Marie");
  EXPECT_EQ(first_name_guess("Dr. Ann Lee"), "Dr");
  EXPECT_EQ(first_name_guess("admin"), std::nullopt);
  EXPECT_EQ(first_name_guess("J"), std::nullopt);
  EXPECT_EQ(first_name_guess("Jo3"), std::nullopt);
  EXPECT_EQ(first_name_guess(std::nullopt), std::nullopt);
  EXPECT_EQ(first_name_guess("   "), std::nullopt);
}

TEST(LetterNames, SignOffsAndWords) {
  const auto m = match_sign_off("  Kind regards, Sarah ");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->phrase_length, 12u);
  EXPECT_EQ(m->rest, ", Sarah");
  EXPECT_FALSE(match_sign_off("Bestow the prize").has_value());
  EXPECT_FALSE(match_sign_off("Thanks for all the help you gave").has_value());
  EXPECT_EQ(letter_words("--Don't stop-- O'Neil's 'quote' ÉTÉ"),
            (std::vector<std::string>{"don't", "stop", "o'neil's", "quote", "été"}));
  EXPECT_TRUE(name_is_allowed("Bob", "email them, signed by bob", std::nullopt));
  EXPECT_FALSE(name_is_allowed("Vireth", "sign it from vireth", std::nullopt));
}

TEST(LetterNames, MinimalHelpers) {
  EXPECT_EQ(talk::strip_wake_word("Vireth, write to Tom"), "write to Tom");
  EXPECT_EQ(talk::strip_wake_word("hey vir eth: write"), "write");
  EXPECT_EQ(talk::strip_wake_word("write to Tom"), "write to Tom");
  EXPECT_EQ(shape::collect_lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b", ""}));
  EXPECT_EQ(shape::collect_lines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(shape::split_words("  a\u00A0b  c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(shape::replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(shape::replace_all("abc", "", "x"), "abc");
}

TEST(LetterNames, SameResultsFromEightThreads) {
  const std::string letter = "Dear Tom,\n\nLunch?\n\nBest regards,\nSarah";
  expect_same_from_eight_threads(
      [&] { return names_in_letter(letter, "write an email about lunch", "", "Ann Lee"); }, 100);
}

}  // namespace
}  // namespace vireth::text
