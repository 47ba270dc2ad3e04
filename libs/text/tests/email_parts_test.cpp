// Tests of the e-mail greetings, sign-offs, placeholders and names, and of the register and
// form-of-address helpers built on them.
#include "text/email_parts.h"
#include "text/register_helpers.h"
#include "text/utf8_chars.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

using Greeting = std::optional<std::pair<std::string_view, std::string>>;

TEST(EmailParts, LeadingGreeting) {
  const std::vector<std::pair<std::string, Greeting>> cases = {
      {"Hello Maria!", std::pair<std::string_view, std::string>{"hello", "Maria"}},
      {"  Good morning team,", std::pair<std::string_view, std::string>{"good morning", "team"}},
      {"Hey,", std::pair<std::string_view, std::string>{"hey", ""}},
      {"Dear Dr. Okafor,", std::pair<std::string_view, std::string>{"dear", "Dr. Okafor"}},
      {"hi", std::pair<std::string_view, std::string>{"hi", ""}},
      {"Hi Ana ;. !", std::pair<std::string_view, std::string>{"hi", "Ana"}},
      {"Hiking plans", std::nullopt},
      {"Highlights", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, greeting] : cases) EXPECT_EQ(leading_greeting(line), greeting) << line;
}

TEST(EmailParts, SplitGreetingLine) {
  using Lines = std::vector<std::string>;
  const std::vector<std::pair<Lines, Lines>> cases = {
      {{"hi Sam, thanks for the update on the budget."}, {"hi Sam,", "", "Thanks for the update on the budget."}},
      {{"Hello, I wanted to ask about the invoice"}, {"Hello,", "", "I wanted to ask about the invoice"}},
      {{"x", "Hi Sam, thanks!"}, {"x", "Hi Sam, thanks!"}},
      {{"Hi Sam and Alex and Jo and Kim, welcome all of you"}, {"Hi Sam and Alex and Jo and Kim, welcome all of you"}},
      {{"Hi Ana, Ben, and Cal"}, {"Hi Ana, Ben, and Cal"}},
      {{"Hi Ana, thanks, see you"}, {"Hi Ana, thanks, see you"}},
      {{"Hi Ana, I have the notes, the slides and more", "end"},
       {"Hi Ana,", "", "I have the notes, the slides and more", "end"}},
      {{"No greeting, at all here"}, {"No greeting, at all here"}},
  };
  for (const auto& [input, expected] : cases) {
    Lines lines = input;
    split_greeting_line(lines, input.size() == 2 && input[0] == "x" ? 1 : 0);
    EXPECT_EQ(lines, expected) << input.back();
  }
  Lines lines = {"hi Sam, thanks for the update"};
  split_greeting_line(lines, 1);
  EXPECT_EQ(lines.size(), 1u);
}

TEST(EmailParts, SignOffsAndWords) {
  EXPECT_EQ(kClosingPhrases.size(), 19u);
  for (const char* line : {"Best regards,", "Thanks!", "Yours sincerely", "\u2014 Cheers \u2014", "  kind regards. "})
    EXPECT_TRUE(find_sign_off(line)) << line;
  for (const char* line : {"Thanks for your help", "Regards to your team", ""}) EXPECT_FALSE(find_sign_off(line)) << line;
  EXPECT_EQ(keep_words_lower("Mr. O\u2019Neil-Smith!"), "mr oneilsmith");
  EXPECT_EQ(addressee_words("hi all and team"), (std::vector<std::string>{"hi", "and"}));
  EXPECT_TRUE(starts_with_word("hi there", "hi"));
  EXPECT_FALSE(starts_with_word("hi5", "hi"));
}

TEST(EmailParts, Placeholders) {
  for (const char* t : {"[Your Name]", "[recipient]", "[Company]", "[insert date]", "[a] and [Name]", "x [\u00C9cole] y"})
    EXPECT_TRUE(has_placeholder(t)) << t;
  for (const char* t : {"[1]", "[see note]", "[a/b]", "[ ]", "[Name", "no brackets", "[[Name]"})
    EXPECT_FALSE(has_placeholder(t)) << t;
  EXPECT_EQ(drop_placeholder_sentences("Thanks again. Please call me at [Your Phone Number]. See you Friday."),
            "Thanks again. See you Friday.");
  EXPECT_EQ(drop_placeholder_sentences("Regards, [Name]"), "");
  EXPECT_EQ(drop_placeholder_sentences("Keep  this.  As is"), "Keep  this.  As is");
}

TEST(EmailParts, ShortNameText) {
  for (const char* name : {"Ana Mar\u00eda", "O\u2019Neil", "J. R. Smith", "Mary-Jane", "  Sam  "})
    EXPECT_EQ(short_name_text(std::string(name)), std::string(trim_white_space(name))) << name;
  for (const char* name : {"Sam2", "sam_x", "", "   "}) EXPECT_EQ(short_name_text(std::string(name)), std::nullopt) << name;
  EXPECT_EQ(short_name_text(std::string(40, 'a')), std::string(40, 'a'));
  EXPECT_EQ(short_name_text(std::string(41, 'a')), std::nullopt);
  EXPECT_EQ(short_name_text(std::nullopt), std::nullopt);
  EXPECT_EQ(capitalise_text("\u00dfoo"), "SSoo");
}

TEST(RegisterHelpers, DetectRegister) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"Please find attached the invoice.", 0},
      {"hey, fancy drinks tonight? x", 1},
      {"See you at the meeting, can't wait!", 2},
      {"The train leaves at noon from platform four.", 2},
      {"Wow!", 1},
      {"Love, x", 1},
      {"I\u2019m afraid the train is late", 0},
      {"", 2},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(detect_register(text), code) << text;
}

TEST(RegisterHelpers, AddressForms) {
  using Counts = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(address_form_counts("French", "Je t'aime, tu sais."), (Counts{2, 0}));
  EXPECT_EQ(address_form_counts(" fran\u00e7ais ", "Je vous remercie de votre aide."), (Counts{0, 2}));
  EXPECT_EQ(address_form_counts("Deutsch", "K\u00f6nnen Sie mir helfen? Ich danke Ihnen."), (Counts{0, 2}));
  EXPECT_EQ(address_form_counts("German", "Sie kommt morgen."), (Counts{0, 0}));
  EXPECT_EQ(address_form_counts("German", "Habt ihr Zeit?"), (Counts{1, 0}));
  EXPECT_EQ(address_form_counts("German", "Ist das Ihr Auto?"), (Counts{0, 1}));
  EXPECT_EQ(address_form_counts("Espa\u00f1ol", "\u00bfT\u00fa o usted? Contigo."), (Counts{2, 1}));
  EXPECT_EQ(address_form_counts("Portuguese", "O senhor e tu"), (Counts{1, 1}));
  EXPECT_EQ(address_form_counts("Italian", "tu vous Sie"), (Counts{0, 0}));
  EXPECT_FALSE(address_form_kept("French", "tu es tu", "vous et vous"));
  EXPECT_TRUE(address_form_kept("French", "tu es tu", "tu es"));
  EXPECT_FALSE(address_form_kept("French", "vous et vous", "tu tu tu"));
  EXPECT_TRUE(address_form_kept("French", "rien", "tu tu vous"));
  EXPECT_TRUE(address_form_kept("Klingon", "tu", "vous"));
}

TEST(RegisterHelpers, OpeningsPrefixesAndMarks) {
  EXPECT_TRUE(opens_like_email("   Subject: Lunch\nHi"));
  EXPECT_TRUE(opens_like_email("subject:x"));
  EXPECT_TRUE(opens_like_email("Hi Tom,\r\nThe notes."));
  EXPECT_FALSE(opens_like_email("Thanks for the update"));
  EXPECT_FALSE(opens_like_email(""));
  EXPECT_EQ(folded_prefix3("D\u00e9sol\u00e9e"), "des");
  EXPECT_EQ(folded_prefix3("t\u00fa"), "tu");
  const std::vector<std::pair<std::string, std::string>> marks = {
      {" C\u00f3mo est\u00e1s?", " \u00bfC\u00f3mo est\u00e1s?"},
      {"\u00bfQu\u00e9?", "\u00bfQu\u00e9?"},
      {"Qu\u00e9 bien!", "\u00a1Qu\u00e9 bien!"},
      {"Hola.", "Hola."},
      {"", ""},
  };
  for (const auto& [piece, expected] : marks) {
    std::string p = piece;
    std::string out = "<";
    add_spanish_opening_mark(p, out);
    EXPECT_EQ(out, "<" + expected) << piece;
    EXPECT_TRUE(p.empty());
  }
}

}  // namespace
}  // namespace vireth::text
