// Tests of the phrase and count edit requests.
#include "text/phrase_edits.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

std::optional<std::vector<EditStep>> request(std::string_view text) {
  return phrase_edit_request(tokenise_words(text), text);
}

struct PhraseEditsCase {
  std::string text;
  std::vector<EditStep> want;  // empty: nothing
};

TEST(PhraseEdits, Readings) {
  const std::vector<PhraseEditsCase> cases = {
      {"delete the last word", {TextEdit{DeleteLastWords{1}}}},
      {"delete the last three words", {TextEdit{DeleteLastWords{3}}}},
      {"delete the three last words", {TextEdit{DeleteLastWords{3}}}},
      {"delete the last 101 words", {}},
      {"delete the last two paragraphs", {}},
      {"delete the last paragraph", {TextEdit{DeleteLastParagraph{}}}},
      {"remove the last two sentences", {TextEdit{DeleteLastSentences{2}}}},
      {"delete two words", {TextEdit{DeletePhrase{"two words"}}}},
      {"delete the word Tuesday", {TextEdit{DeletePhrase{"Tuesday"}}}},
      {"delete bold", {}},
      {"delete this", {}},
      {"replace Monday with Tuesday", {TextEdit{ReplacePhrase{"Monday", "Tuesday"}}}},
      {"replace with Tuesday", {}},
      {"use Tuesday instead of Monday", {TextEdit{ReplacePhrase{"Monday", "Tuesday"}}}},
      {"insert kindly before send", {TextEdit{InsertText{"kindly", "send", true}}}},
      {"add thanks after regards", {TextEdit{InsertText{"thanks", "regards", false}}}},
      {"select the last sentence", {TextEdit{SelectLastSentence{}}}},
      {"select the word hello", {TextEdit{SelectPhrase{"hello"}}}},
      {"select the title", {}},
      {"bold the last sentence",
       {TextEdit{SelectLastSentence{}}, FormatStep{false, FormatStyle::Bold}}},
      {"bold the word urgent", {TextEdit{FormatPhrase{"urgent", false, FormatStyle::Bold}}}},
      {"unbold urgent", {TextEdit{FormatPhrase{"urgent", true, FormatStyle::Bold}}}},
      {"strike the word memo through",
       {TextEdit{FormatPhrase{"memo", false, FormatStyle::Strikethrough}}}},
      {"capitalise paris", {TextEdit{TransformPhrase{"paris", TransformKind::Title}}}},
      {"make paris uppercase", {TextEdit{TransformPhrase{"paris", TransformKind::Upper}}}},
      {"make sure it is bold", {}},
      {"make urgent bullets", {}},
      {"make the word Café bold", {TextEdit{FormatPhrase{"Café", false, FormatStyle::Bold}}}},
  };
  for (const PhraseEditsCase& c : cases) {
    const auto got = request(c.text);
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    ASSERT_EQ(got->size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_TRUE(same_edit_step((*got)[i], c.want[i])) << c.text << " step " << i;
    }
  }
}

TEST(PhraseEdits, Counts) {
  const std::vector<std::string> words = {"+12", "a", "couple", "trois", "+", "99999999999999999999"};
  EXPECT_EQ(parse_count(words, 0), std::make_pair(std::uint64_t{12}, std::size_t{1}));
  EXPECT_EQ(parse_count(words, 1), std::make_pair(std::uint64_t{2}, std::size_t{2}));
  EXPECT_EQ(parse_count(words, 3), std::make_pair(std::uint64_t{3}, std::size_t{1}));
  EXPECT_EQ(parse_count(words, 4), std::nullopt);
  EXPECT_EQ(parse_count(words, 5), std::nullopt);
  EXPECT_EQ(parse_count(words, 6), std::nullopt);
  EXPECT_EQ(skip_articles(std::vector<std::string>{"the", "my", "la", "word"}),
            std::vector<std::string>{"word"});
  EXPECT_TRUE(is_last_sentence(std::vector<std::string>{"la", "derniere", "phrase"}));
  EXPECT_FALSE(is_last_sentence(std::vector<std::string>{"the", "sentence"}));
}

}  // namespace
}  // namespace vireth::text
