// Ask's table answers over small made-up tables (the present holder of an office, an established
// answer with its as-of line, a pushback settled by the tables) and the knowledge stage's marks
// on the pending answer context.
#include "assistant/ask/table_answers.h"

#include <gtest/gtest.h>

#include "assistant/ask/answer_context.h"
#include "assistant/ask/knowledge_stage.h"

namespace vireth::command::ask {
namespace {

constexpr std::string_view kHolders =
    "kind\tname\taliases\trole\tlabel\tholder\tsince\tnote\textra\tas_of\n"
    "country\tGhana\tghana|iso gh\thos\tpresident\tAma Mensah\t2025-01-07\t\t\t2025-05-01\n"
    "country\tCanada\tcanada|iso ca\thog\tprime minister\tMark Lane\t2025-03-14\t\t\t2025-05-01\n";

constexpr std::string_view kEstablished =
    "id\tcategory\tdomain\tmatch\tquestion\tanswer\tsources\tchecked\tvariants\tmust_include\tmust_not\tregion\treview\n"
    "bats\tmyth\tanimals\tbats + blind|blindness\tAre bats blind?\tno, bats are not blind: they see well, and many "
    "also use echolocation.\ta\t2025-01-10\tCan bats see\tsee\tblind as a bat\t\t2025-06-01\n"
    "goldfish\tmyth\tanimals\tgoldfish + memory\tDo goldfish have a three-second memory?\tNo. Goldfish remember "
    "things for months.\ta\t2025-01-10\t\t\t\t\t\n";

TEST(AskTableAnswers, DatedFactsAnswerTheHolderOfAnOfficeForTheUsersCountry) {
  const auto rows = text::holders::parse_office_holders(kHolders);
  EXPECT_EQ(locale_country(rows, "GH"), "Ghana");
  EXPECT_EQ(locale_country(rows, " ca "), "Canada");
  EXPECT_EQ(locale_country(rows, "NG"), std::nullopt);
  EXPECT_EQ(locale_country(rows, std::nullopt), std::nullopt);

  const auto named = dated_fact_answer(rows, "who is the president of Ghana", "2025-06-01", std::nullopt);
  ASSERT_TRUE(named.has_value());
  EXPECT_NE(named->find("Ama Mensah"), std::string::npos) << *named;
  EXPECT_EQ(dated_fact_answer(rows, "how tall is a giraffe", "2025-06-01", "Ghana"), std::nullopt);
  // The office only mentioned inside a longer request: the table's note is for the model, not the card.
  EXPECT_EQ(dated_fact_answer(rows, "how long has the president of Ghana been in office", "2025-06-01", std::nullopt),
            std::nullopt);
}

TEST(AskTableAnswers, AnEstablishedAnswerPastItsReviewDateCarriesItsAsOfLineAndTheSearchMark) {
  const auto rows = text::established::parse_established_answers(kEstablished);
  ASSERT_EQ(rows.size(), 2u);
  const auto fresh = established_answer(rows, "are bats really blind", std::nullopt, "2025-03-01");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(fresh->out_of_date);
  EXPECT_TRUE(fresh->text.starts_with("no, bats are not blind")) << fresh->text;
  EXPECT_EQ(fresh->text.find("As of"), std::string::npos);

  const auto old = established_answer(rows, "are bats really blind", std::nullopt, "2025-07-01");
  ASSERT_TRUE(old.has_value());
  EXPECT_TRUE(old->out_of_date);
  EXPECT_NE(old->text.find("_As of January 2025; this may have changed._"), std::string::npos) << old->text;
  // No review date: never out of date.
  const auto never = established_answer(rows, "do goldfish have a three second memory", std::nullopt, "2030-01-01");
  ASSERT_TRUE(never.has_value());
  EXPECT_FALSE(never->out_of_date);
  EXPECT_EQ(established_answer(rows, "what is the capital of Peru", std::nullopt, "2025-03-01"), std::nullopt);
}

TEST(AskTableAnswers, APushbackIsSettledByTheEntryThatAnsweredOrTheLibrary) {
  const auto rows = text::established::parse_established_answers(kEstablished);
  const PushbackSources sources = table_pushback_sources(rows, std::nullopt);
  const struct {
    std::string question, answer;
    std::optional<std::string> reply;
  } cases[] = {
      // The card's answer was the entry's own: it stands.
      {"are bats blind", "no, bats are not blind: they see well, and many also use echolocation.",
       "Yes, I'm sure. no, bats are not blind: they see well, and many also use echolocation."},
      // A wrong claim of the entry in the answer: taken back.
      {"are bats blind", "Yes, they are as blind as a bat can be.",
       "I got that wrong. no, bats are not blind: they see well, and many also use echolocation."},
      // The key point met and no wrong claim: it stands, with an upper-case first letter.
      {"are bats blind", "Bats can see quite well.",
       "Yes, I'm sure. No, bats are not blind: they see well, and many also use echolocation."},
      // No key points and no wrong claims: the opening verdicts decide; either undecided, undecided.
      {"do goldfish have a three second memory", "Yes, a goldfish forgets within seconds.",
       "I got that wrong. No. Goldfish remember things for months."},
      {"do goldfish have a three second memory", "No, that's a myth.",
       "Yes, I'm sure. No. Goldfish remember things for months."},
      {"do goldfish have a three second memory", "It depends on the goldfish.", std::nullopt},
      // No entry for the question, nothing to work out, no dated fact: undecided.
      {"is rome older than paris", "Yes, Rome is older.", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_pushback_locally(sources, {c.question, c.answer, 0}), c.reply) << c.answer;
}

TEST(AskTableAnswers, TheLibraryOfTheEnglishMatchReadsTheEstablishedAnswers) {
  const auto rows = text::established::parse_established_answers(kEstablished);
  const EstablishedLibrary library = established_library(rows, "2025-07-01");
  const auto clear = library.clear("are bats really blind", std::nullopt);
  ASSERT_EQ(clear, std::optional<std::size_t>(0));
  EXPECT_EQ(library.question_of(*clear), "Are bats blind?");
  EXPECT_TRUE(library.answer_of(*clear).out_of_date);
  EXPECT_FALSE(library.ranked("do goldfish really have a three second memory", std::nullopt).empty());
}

TEST(AskKnowledgeStage, MarksTheAnswerContextForTheQuestion) {
  const auto pack = [](std::string_view question) -> std::optional<answer_card::PassageSet> {
    if (question.find("Rome") == std::string_view::npos) return std::nullopt;
    return answer_card::PassageSet{{{"Rome", "Rome is the capital of Italy.", 0.9}}, "2025-04-01"};
  };
  int offers = 0;
  KnowledgeSources sources;
  sources.open_pack = pack;
  sources.current_year = [] { return 2026; };
  sources.english_pack_installed = [] { return false; };
  sources.worth_a_pack = [](std::string_view question) { return question.find("volcano") != std::string_view::npos; };
  sources.claim_offer = [&offers] { return ++offers == 1; };
  const struct {
    std::string question;
    bool context, pushback;
    bool dated, web_search, passages, hint;
  } cases[] = {
      {"Tell me about Rome", false, false, false, false, true, false},
      {"what's the weather in Lisbon today", false, false, true, true, false, false},
      {"who is the current prime minister of Canada", false, false, true, false, false, false},
      {"what's the weather in Lisbon today", true, false, false, false, false, false},
      // A pushback opens no pack: the doubted question is judged for its dating only.
      {"Tell me about Rome", false, true, false, false, false, false},
      {"how does a volcano erupt", false, false, false, false, false, true},
      // The offer is made once.
      {"how does a volcano erupt", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    reset_answer_context();
    prepare_answer_knowledge(sources, c.question, c.context, c.pushback);
    const auto got = pending_answer_context().value_or(AnswerContext{});
    EXPECT_EQ(got.dated, c.dated) << c.question;
    EXPECT_EQ(got.web_search, c.web_search) << c.question;
    EXPECT_EQ(got.passages.has_value(), c.passages) << c.question;
    EXPECT_EQ(got.hint == std::optional<std::string>("knowledge_offer"), c.hint) << c.question;
  }
  EXPECT_EQ(offers, 2);
  // An installed English pack makes no offer.
  sources.english_pack_installed = [] { return true; };
  reset_answer_context();
  prepare_answer_knowledge(sources, "how does a volcano erupt", false, false);
  EXPECT_FALSE(pending_answer_context().value_or(AnswerContext{}).hint.has_value());
  EXPECT_EQ(offers, 2);
  reset_answer_context();
}

}  // namespace
}  // namespace vireth::command::ask
