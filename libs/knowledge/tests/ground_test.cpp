// The pack question test, the grounding check, supplied-text mentions and the passage answer.
#include <gtest/gtest.h>

#include "knowledge/ground/grounding.h"
#include "knowledge/ground/pack_question.h"
#include "knowledge/ground/passage_answer.h"

namespace vireth::knowledge {
namespace {

TEST(PackQuestion, AcceptsWorldQuestionsOnly) {
  struct Case {
    std::string question;
    bool pack;
  };
  const std::vector<Case> cases = {
      {"Tell me about the Eiffel Tower", true},
      {"Hey vireth, who wrote Things Fall Apart?", true},
      {"who is vireth", false},
      {"Can you tell me who painted the Mona Lisa", true},
      {"Can you help me", false},
      {"In what year did the Berlin Wall fall", true},
      {"In quel anno", false},
      {"What time is it in Lagos", false},
      {"what's the weather today", false},
      {"What is the best selling book of all time", true},
      {"What is the best phone", false},
      {"What is 15% of 80", false},
      {"12 x 7", false},
      {"how many feet in a mile", false},
      {"5 km to miles", false},
      {"what is the population of Lagos", true},
      {"Is Paris the capital of France", true},
      {"is it raining", false},
      {"Is Ada home", false},
      {"is the shop open tomorrow", false},
      {"When was I born", false},
      {"What did Elizabeth I achieve", true},
      {"what does NATO mean", true},
      {"what does gauche mean", false},
      {"the capital of Peru is what", true},
      {"Who", false},
      {"", false},
      {"   ", false},
      {"write an email to my boss", false},
      {"ina lafiya", false},
      {"quem foi Pedro Álvares Cabral", true},
      {"qui est ton père", false},
      {"is a tomato a fruit or a vegetable", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pack_question(c.question), c.pack) << c.question;

  const std::string long_question = "who " + std::string(276, 'a');
  EXPECT_EQ(long_question.size(), 280u);
  EXPECT_TRUE(is_pack_question(long_question));
  EXPECT_FALSE(is_pack_question(long_question + "a"));
  std::string many = "who is";
  for (int i = 0; i < 34; ++i) many += " word";
  EXPECT_TRUE(is_pack_question(many));  // 36 words
  EXPECT_FALSE(is_pack_question(many + " word"));
}

TEST(Grounding, NamesNumbersAndMonths) {
  using Items = std::optional<std::vector<std::string>>;
  const std::vector<PackPassage> eiffel = {
      {"Eiffel Tower", "The Eiffel Tower is a lattice tower in Paris, completed in 1889 for the World's Fair.", 9.1}};
  const std::vector<PackPassage> eiffel_wrong = {{"Eiffel Tower", "The Eiffel Tower was completed in 1887.", 9.1}};
  const std::vector<PackPassage> london = {{"London", "London had 8,945,000 people in 2021 and twelve boroughs.", 8}};
  const std::vector<PackPassage> italy = {{"Leonardo", "Leonardo was born in Vinci, near France, in the 1450s.", 8}};
  struct Case {
    std::string answer;
    std::vector<PackPassage> passages;
    std::string question;
    Items items;
  };
  const std::vector<Case> cases = {
      {"The Eiffel Tower was completed in 1889.", eiffel, "", std::nullopt},
      {"The Eiffel Tower was completed in 1889.", eiffel_wrong, "", Items{{"1889"}}},
      {"about eight million, give or take", london, "", std::nullopt},
      {"London has 8.9 million people.", london, "", std::nullopt},
      {"London has about 9 million people.", london, "", std::nullopt},
      {"London has 8.6 million people.", london, "", Items{{"8.6 million"}}},
      {"It had 12 boroughs in 2021.", london, "", std::nullopt},
      {"It had 12 boroughs in 2020.", london, "", Items{{"2020"}}},
      {"Leonardo da Vinci was French.", italy, "", std::nullopt},
      {"Leonardo da Vinci lived in the 1450s.", italy, "", std::nullopt},
      {"He was born in the 1460s.", italy, "", Items{{"1460s"}}},
      {"Many people live in Lagos.", london, "", Items{{"Lagos"}}},
      {"Lagos is big. Lagos grew.", {}, "", Items{{"Lagos"}}},
      {"1. London\n2) More boroughs", london, "", std::nullopt},
      {"100. London", london, "", Items{{"100"}}},
      {"It opens at 10:30 on 5 March.", london, "", Items{{"10:30", "5", "March"}}},
      {"President Tinubu spoke.", {{"Nigeria", "Tinubu leads Nigeria.", 5}}, "", std::nullopt},
      {"Abuja is the capital.", {}, "is Abuja the capital?", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_ungrounded_items(c.answer, c.passages, c.question), c.items) << c.answer;

  const auto numbers = extract_numbers("the 3rd of 1,200 in the 1990s, 0.050 and 2000", false);
  ASSERT_EQ(numbers.size(), 5u);
  EXPECT_EQ(numbers[0].text, "3rd");
  EXPECT_TRUE(numbers[0].exact);
  EXPECT_EQ(numbers[1].significant_digits, 2u);
  EXPECT_DOUBLE_EQ(numbers[1].value, 1200);
  EXPECT_TRUE(numbers[2].decade);
  EXPECT_EQ(numbers[2].text, "1990s");
  EXPECT_EQ(numbers[3].significant_digits, 2u);
  EXPECT_EQ(numbers[4].significant_digits, 1u);
  EXPECT_TRUE(numbers[4].exact);

  EXPECT_EQ(split_list_marker("  - item"), (std::pair<std::string, std::string>{"  - ", "item"}));
  EXPECT_EQ(split_list_marker("12) item"), (std::pair<std::string, std::string>{"12) ", "item"}));
  EXPECT_EQ(split_list_marker("plain"), (std::pair<std::string, std::string>{"", "plain"}));
  EXPECT_EQ(token_core("(Lagos's),"), "Lagos");
}

TEST(SuppliedText, MentionsAreRemoved) {
  struct Case {
    std::string answer;
    std::string stripped;
  };
  const std::vector<Case> cases = {
      {"Lagos is big.\n\nIt grew fast.", "Lagos is big.\n\nIt grew fast."},
      {"The passage does not mention his birthday.", ""},
      {"- The passage does not mention his birthday.\n- He was born in Lagos.", "- He was born in Lagos."},
      {"Lagos is the largest city (according to the passage).", "Lagos is the largest city."},
      {"According to the text, Abuja is the capital.", "Abuja is the capital."},
      {"In the text, Abuja is the capital.", "In the text, Abuja is the capital."},
      {"In the given text, Abuja is the capital.", "Abuja is the capital."},
      {"Based on the 2006 census, the population was 8 million.", "Based on the 2006 census, the population was 8 million."},
      {"- According to the article, it opened in 1999.", "- It opened in 1999."},
      {"The passage says nothing. The notes provided do not say.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_supplied_text_mentions(c.answer), c.stripped) << c.answer;
  EXPECT_TRUE(refers_to_supplied_text("See Wikipedia for more"));
  EXPECT_TRUE(refers_to_supplied_text("selon le texte"));
  EXPECT_TRUE(refers_to_supplied_text("the provided text"));
  EXPECT_FALSE(refers_to_supplied_text("in the text"));
  EXPECT_FALSE(refers_to_supplied_text(""));
}

TEST(PassageAnswer, ChosenSentenceStandsAlone) {
  const std::vector<PackPassage> lagos = {
      {"Lagos (city)", "Lagos is the largest city in Nigeria. It was founded in 1861 by traders. Its port is busy.", 9}};
  const std::vector<PackPassage> athens = {{"Athens", "Athens is old. Its population is about 3 million people.", 9}};
  struct Case {
    std::vector<PackPassage> passages;
    std::string question;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {lagos, "when was it founded", "Lagos was founded in 1861 by traders."},
      {lagos, "where is Lagos", "Lagos is the largest city in Nigeria."},
      {lagos, "how busy is the port", "Lagos' port is busy."},
      {athens, "what is the population", "Athens' population is about 3 million people."},
      {{{"Lagos", "It is big.", 1}}, "anything", "It is big."},
      {{{"Lagos", "   ", 1}}, "anything", ""},
      {{}, "anything", ""},
      {{{"Lagos", "Lagos is big. The passage does not say when it was founded.", 1}}, "when was it founded", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_from_passage(c.passages, c.question), c.answer) << c.question;

  std::string words;
  while (words.size() < 500) words += "word ";
  const auto cut = answer_from_passage({{"T", "Intro. Words about Lagos " + words + "end.", 1}}, "words about lagos");
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_LE(cut.size() - std::string("\u2026").size() + 1, 420u);
  EXPECT_EQ(shorten_to_chars("One.  Two three.", 9), "One.");
  EXPECT_EQ(shorten_to_chars("abcdefgh ij", 6), "");
  EXPECT_EQ(shorten_to_chars("abc defgh ij", 8), "abc\u2026");
  EXPECT_EQ(shorten_to_chars("abcdefgh", 4), "");
}

}  // namespace
}  // namespace vireth::knowledge
