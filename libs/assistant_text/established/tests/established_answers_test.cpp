// The established answers: the row parser, the content words and the matching of questions.
#include "assistant_text/established/established_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::established {
namespace {

EstablishedAnswer row_with(std::vector<std::string> phrasing, std::string id) {
  EstablishedAnswer row;
  row.id = std::move(id);
  row.answer = "answer";
  row.phrasing_words.push_back(ContentWords(phrasing.begin(), phrasing.end()));
  return row;
}

std::vector<std::string> words(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("w" + std::to_string(i));
  return out;
}

std::string question_of(int count) {
  std::string q;
  for (const auto& w : words(1, count)) q += w + " ";
  return q;
}

TEST(EstablishedAnswers, ContentWordsAreStemmed) {
  EXPECT_EQ(content_words("Is charging charges batteries phones phone gives cats"),
            (ContentWords{"charg", "batteri", "phon", "phone", "give", "cats"}));
  EXPECT_EQ(content_words("wi-fi Wi-Fi wifi"), ContentWords{"wifi"});
  EXPECT_EQ(content_words("WI-FI"), (ContentWords{"wi", "fi"}));
  EXPECT_TRUE(content_words("is it the one").empty());
}

TEST(EstablishedAnswers, ClearWinnerOnlyByTheFloatMargin) {
  struct Case {
    int question_words;
    int first_shared;
    int second_shared;
    bool first_returned;
  };
  const Case cases[] = {{5, 5, 4, true}, {10, 9, 8, false}, {20, 19, 16, false}};
  for (const auto& c : cases) {
    const std::vector<EstablishedAnswer> rows = {row_with(words(1, c.second_shared), "second"),
                                                 row_with(words(1, c.first_shared), "first")};
    const std::string q = question_of(c.question_words);
    const auto ranked = rank_established_answers(rows, q, std::nullopt);
    ASSERT_EQ(ranked.size(), 2u) << q;
    EXPECT_EQ(ranked[0].row.get().id, "first");  // the larger overlap ranks first
    const EstablishedAnswer* best = best_established_answer(rows, q, std::nullopt);
    EXPECT_EQ(best != nullptr, c.first_returned) << q;
  }
}

TEST(EstablishedAnswers, MatchingRules) {
  const std::string table =
      "id\tcategory\tdomain\tmatch\tquestion\tanswer\tsources\tchecked\tvariants\tregion\n"
      "bats\tmyth\tanimals\tbats + blind|blindness + -cricket\tAre bats blind?\tNo, bats can see.\ta|b\t2025\t"
      "Can bats see in daylight || Do bats have eyes\t\n"
      "night\tmyth\tphones\tphone + charging|charge\tIs charging a phone overnight safe?\tIt is fine.\t\t\t\t\n"
      "local\tmyth\tfood\tjollof + origin\tWhere does jollof rice come from?\tSenegal.\t\t\t\tng, gh\n";
  const auto rows = parse_established_answers(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].phrasing_words.size(), 3u);
  EXPECT_EQ(rows[0].exclude_phrases, std::vector<std::string>{"cricket"});

  EXPECT_EQ(best_established_answer(rows, "are bats really blind", std::nullopt), &rows[0]);
  EXPECT_EQ(best_established_answer(rows, "are cricket bats blind", std::nullopt), nullptr);  // excluded
  // Only generic and common topic words shared: never a strong match.
  EXPECT_TRUE(rank_established_answers(rows, "is charging my phone safe", std::nullopt).empty());
  EXPECT_FALSE(rank_established_answers(rows, "is charging my phone overnight safe", std::nullopt).empty());
  // Topic words alone give a weak candidate, which is never the answer.
  std::vector<EstablishedAnswer> topical = {row_with({"alpha", "beta"}, "topical")};
  topical[0].topic_words = {"alpha", "beta", "gamma", "delta"};
  const auto weak = rank_established_answers(topical, "gamma and delta", std::nullopt);
  ASSERT_EQ(weak.size(), 1u);
  EXPECT_TRUE(weak[0].weak);
  EXPECT_EQ(best_established_answer(topical, "gamma and delta", std::nullopt), nullptr);
  EXPECT_EQ(best_established_answer(rows, "what is the origin of jollof rice", std::nullopt), nullptr);
  EXPECT_EQ(best_established_answer(rows, "what is the origin of jollof rice", "gh"), &rows[2]);
  EXPECT_TRUE(rank_established_answers(rows, "", std::nullopt).empty());
  EXPECT_TRUE(rank_established_answers(rows, question_of(61) + " bats blind", std::nullopt).empty());
}

TEST(EstablishedAnswers, RowsParsedByColumnName) {
  const std::string table =
      "q1\tmyth\tfood\tsugar|sweets + hyperactive|hyperactivity + -diabetes\tDoes sugar make kids hyper?\tNo.\t\t\n"
      "q2\tmyth\tfood\tsugar + -diabetes\tQ\tA\t\t\n"
      "q3\tmyth\tfood\ta+b + c\tQ\tA\t\n"  // seven fields
      "id\tanswer\tmatch\tquestion\tcategory\tdomain\tsources\tchecked\tmust_include\tmust_not\tregion\n"
      "q4\tA first\tx + y\tQ4\t\t\t\t\tNot Proven|unproven || No Link\tMyth || \tng, gh ke\n"
      "\tq5\tx + y\tQ5\t\t\t\t\t\t\t\n"
      "q6\t \tx + y\tQ6\t\t\t\t\t\t\t\n"
      "#q7\tA\tx + y\tQ\t\t\t\t\t\t\t\n";
  const auto rows = parse_established_answers(table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].keyword_groups,
            (std::vector<std::vector<std::string>>{{"sugar", "sweets"}, {"hyperactive", "hyperactivity"}}));
  EXPECT_EQ(rows[0].exclude_phrases, std::vector<std::string>{"diabetes"});
  EXPECT_TRUE(rows[0].variants.empty());
  EXPECT_EQ(rows[1].id, "q4");
  EXPECT_EQ(rows[1].answer, "A first");
  EXPECT_EQ(rows[1].question, "Q4");
  EXPECT_EQ(rows[1].must_include, (std::vector<std::vector<std::string>>{{"not proven", "unproven"}, {"no link"}}));
  EXPECT_EQ(rows[1].must_not, std::vector<std::string>{"myth"});
  EXPECT_EQ(rows[1].region, (std::vector<std::string>{"NG", "GH", "KE"}));
  EXPECT_EQ(keyword_group_items("a+b + c"), (std::vector<std::vector<std::string>>{{"a b"}, {"c"}}));
}

}  // namespace
}  // namespace vireth::text::established
