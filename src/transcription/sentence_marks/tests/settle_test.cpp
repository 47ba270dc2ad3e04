// Settling sentence marks by pause length, other renderings and run length.
#include "transcription/sentence_marks/settle.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/settings/english.h"

namespace vireth::sentence_marks {
namespace {

// Words of `text` 300 ms apart, each 200 ms long; pauses[i] overrides the gap after word i.
std::vector<MarkWord> timed(const std::string& text, std::map<std::size_t, std::int64_t> pauses = {}) {
  std::vector<MarkWord> words;
  std::istringstream in(text);
  std::string w;
  std::int64_t t = 0;
  while (in >> w) {
    words.push_back({w, std::nullopt, t, t + 200});
    const auto it = pauses.find(words.size() - 1);
    t += 200 + (it == pauses.end() ? 100 : it->second);
  }
  return words;
}

std::string texts(const std::vector<MarkWord>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

class Settle : public ::testing::Test {
 protected:
  void SetUp() override { settings::set_english_dictation(true); }
};

TEST_F(Settle, EndingsByPauseAndRendering) {
  struct Case {
    std::string text;
    std::map<std::size_t, std::int64_t> pauses;
    std::optional<std::string> alt;  // for word 2
    std::string want;
    MarkCounts counts;
  };
  const std::vector<Case> cases = {
      {"then We stopped. then we left", {{2, 300}}, std::nullopt, "then We stopped then we left", {0, 1, 0, 0}},
      {"then We stopped. then we left", {{2, 300}}, ",", "then We stopped, then we left", {0, 1, 0, 0}},
      {"then We stopped. then we left", {{2, 300}}, ".", "then We stopped then we left", {0, 1, 0, 0}},
      {"then We stopped. then we left", {{2, 2100}}, std::nullopt, "then We stopped. Then we left", {1, 0, 0, 0}},
      {"apples, pears. and plums", {{1, 5000}}, std::nullopt, "apples, pears and plums", {0, 1, 0, 0}},
      {"see Dr. smith now", {}, std::nullopt, "see Dr. smith now", {}},
      {"see e.g. this now", {}, std::nullopt, "see e.g. this now", {}},
      {"I went home I slept", {{2, 1600}}, std::nullopt, "I went home I slept", {}},
      {"we went home The end came", {{2, 1600}}, std::nullopt, "we went home. The end came", {0, 0, 1, 0}},
      {"we went home Sun came out and sun", {{2, 1600}}, std::nullopt, "we went home. Sun came out and sun", {0, 0, 1, 0}},
      {"we went home Paris was fine", {{2, 1600}}, std::nullopt, "we went home Paris was fine", {}},
      {"we went home The end came", {{2, 1400}}, std::nullopt, "we went home The end came", {}},
  };
  for (const auto& c : cases) {
    auto words = timed(c.text, c.pauses);
    if (c.alt) words[2].alt = c.alt;
    const MarkCounts counts = settle_sentence_marks(words, 0, true);
    EXPECT_EQ(texts(words), c.want) << c.text;
    EXPECT_EQ(counts, c.counts) << c.text;
  }
}

TEST_F(Settle, NonEnglishKeepsPauseRulesOnly) {
  settings::set_english_dictation(false);
  auto words = timed("apples, pears. and plums", {{1, 300}});
  EXPECT_EQ(settle_sentence_marks(words, 0, true), (MarkCounts{0, 1, 0, 0}));
  EXPECT_EQ(texts(words), "apples, pears and plums");
  words = timed("apples, pears. and plums", {{1, 2500}});
  settle_sentence_marks(words, 0, true);
  EXPECT_EQ(texts(words), "apples, pears. And plums");
}

std::string long_run(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += (i == 30 ? " Then" : " word");
  return text;
}

TEST_F(Settle, LongRunsSplitOnce) {
  for (const auto& [n, splits] : std::vector<std::pair<std::size_t, std::uint64_t>>{{60, 0}, {61, 1}}) {
    auto words = timed(long_run(n), {{29, 1200}});
    const MarkCounts counts = settle_sentence_marks(words, 0, true);
    EXPECT_EQ(counts.split_runs, splits) << n;
    if (splits) {
      EXPECT_EQ(words[29].text, "word.");
      EXPECT_EQ(words[30].text, "Then");
    }
  }
  auto words = timed(long_run(50), {{29, 1200}});
  EXPECT_EQ(settle_sentence_marks(words, 11, true).split_runs, 1u);  // words before count at the start
  words = timed(long_run(61));
  EXPECT_EQ(settle_sentence_marks(words, 0, true).split_runs, 0u);  // no pause, no candidate
  words = timed(long_run(61));
  EXPECT_EQ(settle_sentence_marks(words, 0, false).split_runs, 1u);
}

TEST_F(Settle, SplitHelpers) {
  auto words = timed("one two three four five so that six seven eight nine ten");
  EXPECT_TRUE(split_blocked(words, 4, 0));   // before "so that"
  EXPECT_TRUE(split_blocked(words, 2, 0));   // clause before too short
  EXPECT_TRUE(split_blocked(words, 8, 0));   // clause after too short
  EXPECT_FALSE(split_blocked(words, 5, 0));
  EXPECT_FALSE(split_blocked(words, 2, 2));  // words before lengthen the clause
  words = timed("a b c d e e f g h i j");
  EXPECT_TRUE(split_blocked(words, 4, 0));   // repeated word
  words = timed("we met them Then we left", {{2, 1000}});
  EXPECT_TRUE(split_point_ok(words, 2));
  const SplitRank rank = split_point_rank(words, 0, 5, 2);
  EXPECT_TRUE(rank.opener);
  EXPECT_TRUE(rank.capital);
  EXPECT_EQ(rank.distance, 1u);
  words = timed("we met the Then we left", {{2, 1000}});
  EXPECT_FALSE(split_point_ok(words, 2));
  EXPECT_FALSE(may_open_sentence(timed("we met them which we left"), 2));
}

TEST_F(Settle, CommaRunIterator) {
  const auto reference = timed("we all came back home, then we ate our food, and we slept very well, we were tired today now");
  auto words = reference;
  SentenceWordIter it{words, reference, 0, words.size() - 1};
  std::vector<std::size_t> found;
  while (auto i = sentence_word_iter_next(it)) found.push_back(*i);
  // "home," before "then"; "then" before the opener "we"; not "food," before "and" (cannot open);
  // "well," before "we".
  EXPECT_EQ(found, (std::vector<std::size_t>{4, 5, 14}));
  const ClauseFeatures f = word_ends_clause(words, reference, 0, words.size() - 1, 4);
  EXPECT_TRUE(f.comma);
  EXPECT_TRUE(f.opener);
  EXPECT_FALSE(f.capital);
}

}  // namespace
}  // namespace vireth::sentence_marks
