// Opening a pack for questions, the lookup on a small pack, and the ranking's choice, flag and
// excerpts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "knowledge/pack/lookup.h"
#include "knowledge/pack/ranking.h"
#include "knowledge/pack/text_helpers.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

fs::path pack_path(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "pack_lookup";
  fs::create_directories(dir);
  return dir / name;
}

fs::path small_pack() {
  static const fs::path path = [] {
    const auto p = pack_path("small.db");
    testing::PackContents contents;
    contents.articles = {
        {1, "Eiffel Tower", "The Eiffel Tower is a wrought-iron lattice tower in Paris, France. It was completed in 1889.", 5},
        {2, "Paris", "Paris is the capital and largest city of France.", 2},
        {3, "Apple Inc.", "Apple Inc. is an American technology company that makes phones.", 20},
        {4, "Mercury (planet)", "Mercury is the smallest planet in the Solar System and the closest to the Sun.", 40},
        {5, "Telephone", "A telephone is a device that lets two people talk over a distance.", 60},
        {6, "Tower Bridge", "Tower Bridge is a bridge in London over the Thames.", 80},
    };
    testing::write_pack(p, "en", contents);
    testing::run_sql(p,
                     "INSERT INTO aliases VALUES('eiffel tower',1),('the eiffel tower',1),('paris',2),('apple inc',3),"
                     "('mercury planet',4),('telephone',5),('tower bridge',6); VACUUM;");
    return p;
  }();
  return path;
}

TEST(PackForQuestions, OpensOnlyKnowledgePacks) {
  struct Case {
    const char* name;
    testing::PackContents contents;
    const char* sql;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"facts", {.meta = {{"kind", "facts"}}}, nullptr, "not a knowledge pack"});
  cases.push_back({"schema", {.meta = {{"schema", "2"}}}, nullptr, "unsupported knowledge pack version"});
  cases.push_back({"built", {.meta = {{"built", ""}}}, nullptr, "the knowledge pack has no 'built'"});
  cases.push_back({"count", {.meta = {{"articles", "12a"}}}, nullptr, "the knowledge pack's article count is not a number"});
  cases.push_back({"aliases", {}, "DROP TABLE aliases;", "the knowledge pack has no 'aliases' table"});
  for (auto& c : cases) {
    const auto path = pack_path(std::string(c.name) + ".db");
    testing::write_pack(path, "en", c.contents);
    if (c.sql) testing::run_sql(path, c.sql);
    const auto pack = open_pack_for_questions(path);
    ASSERT_FALSE(pack) << c.name;
    EXPECT_EQ(pack.error(), c.error);
  }
  EXPECT_EQ(std::string("not a knowledge pack").size(), 20u);
  const auto missing = open_pack_for_questions(pack_path("absent.db"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot open the knowledge pack: ")) << missing.error();

  auto pack = open_pack_for_questions(small_pack());
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(pack->lang, "en");
  EXPECT_EQ(pack->articles, 6u);
  // Query-only: nothing can be written through the connection.
  EXPECT_NE(sqlite3_exec(pack->connection(), "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
}

// A pack whose table never ends (an endless view) ends the lookup with an error once the
// connection's bound has passed, instead of holding the asking thread for ever.
TEST(PackLookupQuestions, EndlessTableEndsWithinTheBound) {
  const auto path = pack_path("endless.db");
  std::filesystem::copy_file(small_pack(), path, std::filesystem::copy_options::overwrite_existing);
  testing::run_sql(path,
                   "DROP TABLE aliases; CREATE VIEW aliases(norm, article) AS WITH RECURSIVE r(n) AS "
                   "(SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'eiffel tower', 1 + n % 6 FROM r; VACUUM;");
  auto pack = open_pack_for_questions(path);
  ASSERT_TRUE(pack) << pack.error();
  const auto start = std::chrono::steady_clock::now();
  const auto found = knowledge_pack_lookup(*pack, "tell me about the eiffel tower");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "interrupted");
  EXPECT_LT(took, kKnowledgeQueryBudget + std::chrono::seconds(5));
}

TEST(PackLookupQuestions, FindsArticlesByAliasTitleAndSearch) {
  auto pack = open_pack_for_questions(small_pack());
  ASSERT_TRUE(pack) << pack.error();
  struct Case {
    std::string question;
    std::string top;  // empty: no passage
    bool strong;
  };
  const std::vector<Case> cases = {
      {"Tell me about the Eiffel Tower", "Eiffel Tower", true},
      {"when was the eiffel tower completed", "Eiffel Tower", true},
      {"what does apple make", "Apple Inc.", true},
      {"what is mercury", "Mercury (planet)", true},
      {"who invented the telephone", "Telephone", false},
      {"capital of france", "Paris", true},
      {"", "", false},
      {"?!", "", false},
      {"what is a zyzzyva", "", false},
  };
  for (const auto& c : cases) {
    const auto found = knowledge_pack_lookup(*pack, c.question);
    ASSERT_TRUE(found) << c.question << ": " << found.error();
    if (c.top.empty()) {
      EXPECT_TRUE(found->passages.empty()) << c.question;
    } else {
      ASSERT_FALSE(found->passages.empty()) << c.question;
      EXPECT_EQ(found->passages.front().title, c.top) << c.question;
    }
    EXPECT_EQ(found->strong, c.strong) << c.question;
  }
  EXPECT_FALSE(pack->term_counts.empty());
}

TEST(PackLookupQuestions, QuotesNeverReachTheSearch) {
  auto pack = open_pack_for_questions(small_pack());
  ASSERT_TRUE(pack) << pack.error();
  for (const char* question : {"\"eiffel\" tower\"", "the \"tower", "say \"\"\" OR \"paris", "\"", "NEAR(\"a\" \"b\")"}) {
    for (const auto& w : content_words(question)) EXPECT_EQ(w.find('"'), std::string::npos) << question;
    const auto found = knowledge_pack_lookup(*pack, question);
    EXPECT_TRUE(found) << question << ": " << found.error();
  }
  EXPECT_EQ(fts_or_expression({"rome", "paris"}), "\"rome\" OR \"paris\"");
  EXPECT_EQ(fts_or_expression({}), "");
}

ArticleCandidate search_candidate(std::int64_t id, double relevance, std::string lead) {
  ArticleCandidate c;
  c.id = id;
  c.title = "Article " + std::to_string(id);
  c.lead = std::move(lead);
  c.relevance = relevance;
  c.rank = 1'000'000'000'000'000;  // no prominence to speak of
  return c;
}

std::string sentences_of(std::size_t count, std::size_t each) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty()) out += ' ';
    out += std::string(each - 1, static_cast<char>('A' + i)) + ".";
  }
  return out;
}

TEST(PackRanking, ChoiceBudgetsAndFlag) {
  const std::vector<std::string> words = {"zzz"};
  // Relevance 10, 4.6 and 4.4 of the best: the threshold keeps two, with budgets 1000 and 600.
  const std::string lead = sentences_of(7, 100);  // 706 characters
  const auto two = rank_pack_candidates(words, words, {search_candidate(1, 10.0, lead), search_candidate(2, 4.6, lead),
                                                       search_candidate(3, 4.4, lead)});
  ASSERT_EQ(two.passages.size(), 2u);
  EXPECT_EQ(two.passages[0].text.size(), 706u);
  EXPECT_EQ(two.passages[1].text.size(), 504u);  // five sentences of 100 and their blanks
  EXPECT_FALSE(two.strong);                      // nothing of the question is covered

  // A single candidate found by an alias is strong; two 0.59 apart are not.
  ArticleCandidate alias = search_candidate(7, 0.0, "Lagos is a big city.");
  alias.title = "Lagos";
  alias.alias_words = {"lagos"};
  alias.alias_count = 1;
  alias.alias_start = 0;
  const std::vector<std::string> lagos = {"lagos"};
  EXPECT_TRUE(rank_pack_candidates(lagos, lagos, {alias}).strong);
  const auto alone = rank_pack_candidates(lagos, lagos, {alias});
  ArticleCandidate close = alias;
  close.id = 8;
  close.title = "Lagos State";
  close.alias_start = 0;
  close.rank = alias.rank;
  // Same alias, no title match: 1.0 behind; a title bonus lost is within 0.6 only with help.
  close.relevance = 0.0;
  const double gap = alone.passages.front().score - rank_pack_candidates(lagos, lagos, {close}).passages.front().score;
  EXPECT_NEAR(gap, 1.0, 1e-9);
  EXPECT_TRUE(rank_pack_candidates(lagos, lagos, {alias, close}).strong);
  close.rank = 0;  // 1.2 of prominence against almost none: 0.2 behind
  EXPECT_FALSE(rank_pack_candidates(lagos, lagos, {alias, close}).strong);

  EXPECT_DOUBLE_EQ(round_score(2.0625), 2.063);
  EXPECT_DOUBLE_EQ(round_score(2.0624), 2.062);
}

TEST(PackRanking, Excerpts) {
  const std::vector<std::string> words = {"bridge"};
  const std::string whole = std::string(1599, 'a') + ".";
  EXPECT_EQ(make_passage(search_candidate(1, 1, whole), words, 1600)->text, whole);
  EXPECT_EQ(make_passage(search_candidate(1, 1, "a" + whole), words, 1600)->text, "\u2026");
  EXPECT_EQ(make_passage(search_candidate(1, 1, sentences_of(4, 400)), words, 1600)->text.size(), 1202u);
  const auto picked = make_passage(search_candidate(1, 1, "Intro here. Nothing much. A bridge crosses it. More."), words, 32);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->text, "Intro here. A bridge crosses it.");
  std::string first;
  while (first.size() < 2000) first += "word ";
  first += "end.";
  const auto cut = make_passage(search_candidate(1, 1, first + " Second."), words, 1600);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->text.ends_with("\u2026"));
  EXPECT_LE(cut->text.size() - 3, 1599u);
  EXPECT_FALSE(make_passage(search_candidate(1, 1, "   "), words, 100));
}

}  // namespace
}  // namespace vireth::knowledge
