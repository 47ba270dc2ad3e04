// History pages: folded search with escaped wildcards, kinds, cursors and the page cap.
#include <gtest/gtest.h>

#include "history/history_manager/queries.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

TEST(SearchPatterns, FoldAndEscapeEachWord) {
  EXPECT_EQ(search_term_patterns(std::string("Caf\u00E9_\u00C4  50%  a\\b")),
            (std::vector<std::string>{"%cafe\\_a%", "%50\\%%", "%a\\\\b%"}));
  EXPECT_TRUE(search_term_patterns(std::string(" \t\n")).empty());
  EXPECT_TRUE(search_term_patterns(std::nullopt).empty());
}

class Queries : public HistoryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->init_database().has_value());
    struct Row {
      const char* text;
      const char* post;
      const char* origin;
      const char* request;
      const char* thread;
    } rows[] = {
        {"R\u00C9SUM\u00C9 sent", nullptr, nullptr, nullptr, nullptr},  // 1
        {"growth was 50% today", nullptr, nullptr, nullptr, nullptr},    // 2
        {"growth was 500 today", nullptr, nullptr, nullptr, nullptr},    // 3
        {"axb here", "a_b there", "written", "write a_b", nullptr},      // 4
        {"the answer", nullptr, "answer", "what is it", R"([{"answer":"the answer","question":"resume?"}])"},  // 5
        {"on screen", nullptr, "screen", "look", nullptr},               // 6
        {"plain resume words", nullptr, nullptr, nullptr, nullptr},      // 7
    };
    auto c = db();
    for (const auto& r : rows) {
      auto done = execute(c.get(),
                          "INSERT INTO transcription_history (file_name, timestamp, title, transcription_text, "
                          "post_processed_text, origin, request, thread) VALUES ('f', 100, 't', ?1, ?2, ?3, ?4, ?5)",
                          {std::string(r.text), r.post ? Value(std::string(r.post)) : Value(),
                           r.origin ? Value(std::string(r.origin)) : Value(),
                           r.request ? Value(std::string(r.request)) : Value(),
                           r.thread ? Value(std::string(r.thread)) : Value()});
      ASSERT_TRUE(done.has_value()) << done.error();
    }
    // Timestamps out of id order: pages still sort by id.
    exec("UPDATE transcription_history SET timestamp = 1 WHERE id = 7");
  }
  std::vector<std::int64_t> ids(const HistoryPageRequest& request, bool* more = nullptr) {
    auto page = load_history_page(dir / "history.db", request);
    EXPECT_TRUE(page.has_value()) << page.error();
    std::vector<std::int64_t> out;
    for (const auto& e : page->entries) out.push_back(e.id);
    if (more) *more = page->has_more;
    return out;
  }
};

TEST_F(Queries, SearchKindsAndEscapes) {
  using V = std::vector<std::int64_t>;
  struct Case {
    std::optional<std::string> search;
    std::optional<std::string> kind;
    V expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {7, 6, 5, 4, 3, 2, 1}},
      {"resume", std::nullopt, {7, 5, 1}},           // accents and case folded; thread searched
      {"R\u00E9sum\u00E9", std::nullopt, {7, 5, 1}},  // accents on the query side too
      {"50%", std::nullopt, {2}},
      {"a_b", std::nullopt, {4}},                      // "_" is no wildcard: axb does not match
      {"today growth", std::nullopt, {3, 2}},          // every word, any order
      {"today 50%", std::nullopt, {2}},
      {"   ", std::nullopt, {7, 6, 5, 4, 3, 2, 1}},
      {"%", std::nullopt, {2}},
      {"'; DROP TABLE transcription_history; --", std::nullopt, {}},
      {std::nullopt, "answers", {6, 5}},
      {std::nullopt, "written", {4}},
      {std::nullopt, "dictations", {7, 3, 2, 1}},
      {std::nullopt, "Answers", {7, 6, 5, 4, 3, 2, 1}},
      {"resume", "dictations", {7, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids({std::nullopt, std::nullopt, c.search, c.kind}), c.expected)
        << c.search.value_or("-") << " / " << c.kind.value_or("-");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 7);
}

TEST_F(Queries, PagesByCursorWithACappedLimit) {
  bool more = false;
  EXPECT_EQ(ids({std::nullopt, 3, std::nullopt, std::nullopt}, &more), (std::vector<std::int64_t>{7, 6, 5}));
  EXPECT_TRUE(more);
  EXPECT_EQ(ids({5, 3, std::nullopt, std::nullopt}, &more), (std::vector<std::int64_t>{4, 3, 2}));
  EXPECT_TRUE(more);
  EXPECT_EQ(ids({2, 3, std::nullopt, std::nullopt}, &more), (std::vector<std::int64_t>{1}));
  EXPECT_FALSE(more);
  EXPECT_TRUE(ids({1, 3, std::nullopt, std::nullopt}, &more).empty());
  EXPECT_TRUE(ids({std::nullopt, 0, std::nullopt, std::nullopt}, &more).empty());
  EXPECT_TRUE(more);
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
       "INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) SELECT 'f', i, 't', 'x' FROM n");
  EXPECT_EQ(ids({std::nullopt, 250, std::nullopt, std::nullopt}, &more).size(), 100u);
  EXPECT_TRUE(more);
}

}  // namespace
}  // namespace vireth::history::testing
