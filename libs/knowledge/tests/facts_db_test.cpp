// Opening a facts database built by the test and the queries on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "knowledge/facts/facts_db.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;
using testing::FactsContents;

fs::path facts_path(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "facts_db";
  fs::create_directories(dir);
  return dir / name;
}

FactsContents sample() {
  FactsContents contents;
  contents.subjects = {{"Q142", "country", "France", std::nullopt},
                   {"Q90", "city", "Paris", std::string("Q142")},
                   {"Q458", "body", "European Union", std::nullopt},
                   {"Q5", "city", "Lyon Métropole", std::nullopt}};
  contents.facts = {{"Q142", "capital", "Paris", std::string("Q90"), std::nullopt},
                {"Q142", "capital", "Paris", std::nullopt, std::string("1944")},
                {"Q142", "population", "68000000", std::nullopt, std::string("")},
                {"Q142", "population", "67000000", std::nullopt, std::nullopt, std::nullopt},
                {"Q142", "iso2", "FR", std::nullopt, std::nullopt}};
  contents.aliases = {{"Q142", "france", "en"},
                  {"Q142", "la republique francaise", "fr"},
                  {"Q142", "hexagon land", "mul"},
                  {"Q90", "paname", "en"},
                  {"Q458", "eu", "en"},
                  {"Q142", "france", "fr"}};
  contents.words = {{"capital", "en", "capital"},
                {"population", "en", "how  many people live in"},
                {"population", "en", "   "},
                {"capital", "fr", "capitale"}};
  contents.labels = std::vector<testing::FactsLabel>{{"Q142", "fr", "La France"}, {"Q142", "de", "Frankreich"}};
  return contents;
}

TEST(FactsDbOpen, ReadsWordsVocabularyAndFeatures) {
  const auto path = facts_path("sample.db");
  testing::write_facts(path, sample());
  auto db = open_facts_file(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->built, "2024-05-01");
  ASSERT_EQ(db->phrases.size(), 3u);
  EXPECT_EQ(db->phrases[0].words, (std::vector<std::string>{"how", "many", "people", "live", "in"}));
  EXPECT_EQ(db->phrases[1].words, std::vector<std::string>{"capital"});
  EXPECT_EQ(db->phrases[2].words, std::vector<std::string>{"capitale"});
  EXPECT_TRUE(db->has_labels);
  EXPECT_FALSE(db->has_verified);
  EXPECT_TRUE(db->has_iso2);
  EXPECT_TRUE(db->phrase_words.contains("capitale"));
  EXPECT_TRUE(db->known_words.contains("north"));
  EXPECT_TRUE(db->known_words.contains("wondering"));

  const auto& v = db->vocabulary;
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  auto known = [&](const std::string& w) -> std::optional<bool> {
    const auto it = std::lower_bound(v.begin(), v.end(), w);
    if (it == v.end() || *it != w) return std::nullopt;
    return db->vocabulary_known[static_cast<std::size_t>(it - v.begin())];
  };
  EXPECT_EQ(known("france"), false);
  EXPECT_EQ(known("paris"), false);      // every subject's name enters
  EXPECT_EQ(known("metropole"), false);  // folded
  EXPECT_EQ(known("hexagon"), false);    // many-language alias of a country
  EXPECT_EQ(known("paname"), std::nullopt);      // an alias of a city adds nothing
  EXPECT_EQ(known("republique"), std::nullopt);  // a French alias adds nothing
  EXPECT_EQ(known("capital"), true);
  EXPECT_EQ(known("live"), true);
  EXPECT_EQ(known("lyon"), false);
  EXPECT_EQ(known("how"), std::nullopt);  // three characters
  for (const auto& w : v) EXPECT_GE(w.size(), 4u) << w;

  const auto& positions = db->deletion_index.at("frnce");
  EXPECT_EQ(positions.size(), 1u);
  EXPECT_EQ(v[positions[0]], "france");
  EXPECT_EQ(db->deletion_index.at("capital").front(),
            static_cast<std::uint32_t>(std::lower_bound(v.begin(), v.end(), "capital") - v.begin()));
}

TEST(FactsDbOpen, Refusals) {
  struct Case {
    const char* name;
    FactsContents contents;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"pack", {.meta = {{"kind", "knowledge"}}}, "facts: not a facts file"});
  cases.push_back({"schema", {.meta = {{"schema", "2"}}}, "facts: unsupported schema"});
  cases.push_back({"built", {.meta = {{"built", ""}}}, "facts: no build date"});
  for (auto& c : cases) {
    const auto path = facts_path(std::string(c.name) + ".db");
    testing::write_facts(path, c.contents);
    const auto db = open_facts_file(path);
    ASSERT_FALSE(db) << c.name;
    EXPECT_EQ(db.error(), c.error);
  }
  EXPECT_EQ(std::string("facts: not a facts file").size(), 23u);
  const auto missing_words = facts_path("no_words.db");
  testing::write_facts(missing_words);
  testing::run_sql(missing_words, "DROP TABLE words; VACUUM;");
  EXPECT_EQ(open_facts_file(missing_words).error(), "no such table: words");
  // A file without a facts table opens (the check is what refuses it).
  const auto no_facts = facts_path("no_facts.db");
  testing::write_facts(no_facts, {.with_facts_table = false});
  const auto db = open_facts_file(no_facts);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(db->has_verified);
}

TEST(FactsDbQueries, RowsSubjectsAliasesLabels) {
  const auto path = facts_path("queries.db");
  testing::write_facts(path, sample());
  auto db = open_facts_file(path);
  ASSERT_TRUE(db) << db.error();

  const auto capital = fact_rows(*db, "Q142", "capital");
  ASSERT_EQ(capital.size(), 1u);  // the repeated value is dropped, the earlier row wins
  EXPECT_EQ(capital[0].value_id, "Q90");
  EXPECT_EQ(capital[0].since, std::nullopt);
  EXPECT_TRUE(capital[0].verified);
  const auto population = fact_rows(*db, "Q142", "population");
  ASSERT_EQ(population.size(), 1u);  // the row without as_of is unreadable
  EXPECT_EQ(population[0].since, std::nullopt);  // empty since counts as absent
  EXPECT_TRUE(fact_rows(*db, "Q142", "anthem").empty());

  EXPECT_EQ(subject_by_id(*db, "Q90"), (FactSubject{"Q90", "city", "Paris", "Q142"}));
  EXPECT_EQ(subject_by_id(*db, "Q1"), std::nullopt);
  const auto france = subjects_by_alias(*db, "france");
  ASSERT_EQ(france.size(), 1u);  // two aliases of one subject
  EXPECT_EQ(france[0].parent, std::nullopt);
  EXPECT_TRUE(fact_exists(*db, france[0], "iso2"));
  EXPECT_FALSE(fact_exists(*db, france[0], "anthem"));

  const std::vector<FactSubject> entries = {france[0], *subject_by_id(*db, "Q90")};
  const auto id = [](const FactSubject& s) { return s; };
  const auto counted = with_label_counts(*db, entries, id);
  EXPECT_EQ(counted[0].second, 2u);
  EXPECT_EQ(counted[1].second, 0u);
  EXPECT_EQ(find_by_name_or_label(*db, entries, "frankreich", id).size(), 1u);
  EXPECT_EQ(find_by_name_or_label(*db, entries, "paris", id)[0].id, "Q90");
  EXPECT_TRUE(find_by_name_or_label(*db, entries, "lyon", id).empty());
}

TEST(FactsDbQueries, VerifiedColumn) {
  FactsContents contents;
  contents.with_verified_column = true;
  contents.subjects = {{"Q1", "country", "Aland", std::nullopt}};
  contents.facts = {{"Q1", "capital", "A", std::nullopt, std::nullopt, "2024-01-01", 0},
                {"Q1", "capital", "B", std::nullopt, std::nullopt, "2024-01-01", 7}};
  const auto path = facts_path("verified.db");
  testing::write_facts(path, contents);
  auto db = open_facts_file(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(db->has_verified);
  EXPECT_FALSE(db->has_labels);
  const auto rows = fact_rows(*db, "Q1", "capital");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].verified);
  EXPECT_TRUE(rows[1].verified);
}

TEST(FactsText, BuiltDateAndDeletions) {
  EXPECT_EQ(built_date_text("2025-03-05"), "5 March 2025");
  EXPECT_EQ(built_date_text("2025-13-01"), "2025-13-01");
  EXPECT_EQ(built_date_text("march 2025"), "march 2025");
  EXPECT_EQ(single_deletions("book"), (std::vector<std::string>{"ook", "bok", "bok", "boo"}));
  EXPECT_EQ(single_deletions("éa"), (std::vector<std::string>{"a", "é"}));
  EXPECT_TRUE(has_non_letter("o'neil"));
  EXPECT_TRUE(has_non_letter("r2"));
  EXPECT_FALSE(has_non_letter("zürich"));
  EXPECT_FALSE(has_non_letter(""));
}

}  // namespace
}  // namespace vireth::knowledge
