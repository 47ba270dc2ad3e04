// The structural check of knowledge files and the built-date and language-tag rules, on packs and
// facts files built by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "knowledge/pack/knowledge_file.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;
using testing::PackContents;

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "knowledge_file";
  fs::create_directories(dir);
  return dir / name;
}

// A bare header: page size, change counter, page count and version-valid-for, then padding.
std::string header_file(std::uint8_t ps_hi, std::uint8_t ps_lo, std::uint32_t pages, std::uint32_t counter,
                        std::uint32_t valid_for, std::size_t size) {
  std::string bytes(size, '\0');
  std::memcpy(bytes.data(), "SQLite format 3\0", 16);
  bytes[16] = static_cast<char>(ps_hi);
  bytes[17] = static_cast<char>(ps_lo);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(24, counter);
  put(28, pages);
  put(92, valid_for);
  return bytes;
}

std::string check_error(const fs::path& path, bool is_pack = true) {
  const auto r = check_knowledge_pack(path, is_pack);
  return r ? std::string("ok") : r.error();
}

TEST(KnowledgeFileCheck, HeaderFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"short", std::string(99, 'x'), "not a database (too short)"},
      {"foreign", std::string(100, 'x'), "not a database"},
      {"size", header_file(0x10, 0x00, 3, 1, 1, 16384), "database size 16384 does not match its header (3 pages)"},
      {"ps1000", header_file(0x03, 0xE8, 1, 1, 1, 1000), "bad page size"},
      {"ps256", header_file(0x01, 0x00, 1, 1, 1, 256), "bad page size"},
      {"zero_pages", header_file(0x10, 0x00, 0, 1, 1, 4096), "database header has no page count"},
      {"stale_count", header_file(0x10, 0x00, 1, 2, 1, 4096), "database header has no page count"},
  };
  for (const auto& c : cases) {
    const auto path = scratch(std::string(c.name) + ".db");
    testing::write_file(path, c.bytes);
    EXPECT_EQ(check_error(path), c.error) << c.name;
  }
  EXPECT_EQ(check_error(scratch("missing.db")), "open: No such file or directory");
}

TEST(KnowledgeFileCheck, PageSizesThatPass) {
  for (const int page_size : {1024, 65536}) {
    const auto path = scratch("ps" + std::to_string(page_size) + ".db");
    testing::write_pack(path, "en");
    testing::run_sql(path, "PRAGMA page_size=" + std::to_string(page_size) + "; VACUUM;");
    const std::string bytes = testing::read_file(path);
    ASSERT_GE(bytes.size(), 100u);
    if (page_size == 65536) {
      EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 0x00);
      EXPECT_EQ(static_cast<unsigned char>(bytes[17]), 0x01);
    }
    const auto info = check_knowledge_pack(path, true);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->count, 3u);
  }
}

TEST(KnowledgeFileCheck, PackMetaAndTables) {
  struct Case {
    const char* name;
    PackContents contents;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"schema2", {.meta = {{"schema", "2"}}}, "schema 2, this Vireth reads 1"});
  cases.push_back({"no_schema", {.meta = {{"schema", ""}}}, "no schema"});
  cases.push_back({"no_kind", {.meta = {{"kind", ""}}}, "no kind"});
  cases.push_back({"facts_kind", {.meta = {{"kind", "facts"}}}, "wrong kind: facts"});
  cases.push_back({"no_built", {.meta = {{"built", ""}}}, "no built date"});
  cases.push_back({"bad_built", {.meta = {{"built", "2024-02-30"}}}, "bad built date"});
  cases.push_back({"no_lang", {.meta = {{"lang", ""}}}, "no lang"});
  cases.push_back({"bad_lang", {.meta = {{"lang", "EN"}}}, "bad lang"});
  cases.push_back({"count_12a", {.meta = {{"articles", "12a"}}}, "bad article count"});
  cases.push_back({"count_neg", {.meta = {{"articles", "-3"}}}, "bad article count"});
  cases.push_back({"count_none", {.meta = {{"articles", ""}}}, "bad article count"});
  cases.push_back({"count_zero", {.meta = {{"articles", "0"}}}, "empty pack"});
  cases.push_back({"count_off", {.meta = {{"articles", "10"}}, .articles = {{1, "Paris", "x", 1}, {9, "Lyon", "y", 1}}},
                   "article count 10, table ends at 9"});
  cases.push_back({"count_plus", {.meta = {{"articles", "+12"}}, .articles = {{1, "Paris", "x", 1}, {12, "Lyon", "y", 1}}},
                   "ok"});
  cases.push_back({"unindexed", {.articles = {{1, "Paris", "x", 1}}, .index_articles = false},
                   "search index does not find the first article"});
  cases.push_back({"short_title", {.articles = {{1, "X", "x", 1}}, .index_articles = false}, "ok"});
  cases.push_back({"punct_title", {.articles = {{1, "?! -", "x", 1}}, .index_articles = false}, "ok"});
  for (auto& c : cases) {
    const auto path = scratch(std::string(c.name) + ".db");
    testing::write_pack(path, "en", c.contents);
    EXPECT_EQ(check_error(path), c.error) << c.name;
  }
  const auto pack = scratch("plain_pack.db");
  testing::write_pack(pack, "pt-br");
  const auto info = check_knowledge_pack(pack, true);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, (KnowledgeFileInfo{"2024-05-01", "pt-br", 3}));
  EXPECT_EQ(check_error(pack, false), "wrong kind: knowledge");
}

// A file whose schema runs code of its own is refused before any of its tables is read: an
// endless view in place of a table would otherwise hold the check for ever.
TEST(KnowledgeFileCheck, SchemaCodeIsRefused) {
  struct Case {
    const char* name;
    bool is_pack;
    const char* sql;
  };
  const Case cases[] = {
      {"plain_view", true, "CREATE VIEW v AS SELECT 1;"},
      {"trigger", true, "CREATE TABLE seen(x); CREATE TRIGGER t AFTER INSERT ON meta BEGIN INSERT INTO seen VALUES(1); END;"},
      {"endless_articles", true,
       "ALTER TABLE articles RENAME TO stored; CREATE VIEW articles(id, title, lead, rank) AS "
       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n, 'Paris', 'x', 0 FROM r;"},
      {"endless_meta", true,
       "ALTER TABLE meta RENAME TO stored; CREATE VIEW meta(key, value) AS "
       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'x' || n, 'y' FROM r;"},
      {"facts_view", false, "CREATE VIEW v AS SELECT * FROM subjects;"},
  };
  for (const auto& c : cases) {
    const auto path = scratch(std::string("code_") + c.name + ".db");
    if (c.is_pack) testing::write_pack(path, "en");
    else testing::write_facts(path, {});
    testing::run_sql(path, std::string(c.sql) + " VACUUM;");
    EXPECT_EQ(check_error(path, c.is_pack), "the file holds views or triggers") << c.name;
  }
}

TEST(KnowledgeFileCheck, FactsFile) {
  const auto good = scratch("facts.db");
  testing::write_facts(good);
  const auto info = check_knowledge_pack(good, false);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, (KnowledgeFileInfo{"2024-05-01", std::nullopt, 2}));
  EXPECT_EQ(check_error(good, true), "wrong kind: facts");

  const auto no_facts = scratch("facts_no_table.db");
  testing::write_facts(no_facts, {.with_facts_table = false});
  EXPECT_EQ(check_error(no_facts, false), "facts: no such table: facts");

  const auto empty = scratch("facts_empty.db");
  testing::write_facts(empty);
  testing::run_sql(empty, "DELETE FROM subjects; VACUUM;");
  EXPECT_EQ(check_error(empty, false), "no subjects");
}

TEST(BuiltDates, ParseAndCompare) {
  for (const char* ok : {"2024-02-29", "2000-02-29", "2024-12-31"}) EXPECT_TRUE(parse_built_date(ok)) << ok;
  for (const char* bad : {"2100-02-29", "2023-02-29", "1999-12-31", "2024-13-01", "2024-04-31", "2024-4-1",
                          "2024/04/01", "2024-00-10", "2024-01-00", ""}) {
    EXPECT_FALSE(parse_built_date(bad)) << bad;
  }
  EXPECT_TRUE(built_is_newer(std::nullopt, "2024-01-01"));
  EXPECT_FALSE(built_is_newer("2024-05-01", "2024-05-01"));
  EXPECT_FALSE(built_is_newer("2024-06-01", "2024-05-31"));
  EXPECT_TRUE(built_is_newer("2024-05-31", "2024-06-01"));
  EXPECT_TRUE(built_is_newer("soon", "2024-01-01"));
  EXPECT_FALSE(built_is_newer(std::nullopt, "not a date"));
  EXPECT_FALSE(built_is_newer("2024-01-01", "2025-02-30"));
}

TEST(LanguageTags, Rule) {
  for (const char* ok : {"en", "fil", "pt-br", "zh-hant", "en-001", "sr-latn-rs", "abc-12345678"}) {
    EXPECT_TRUE(is_valid_lang_tag(ok)) << ok;
  }
  for (const char* bad : {"EN", "e", "engl", "en-", "en--us", "pt_br", "-en", "", "abc-123456789", "en-us-x-abcde",
                          "en-US"}) {
    EXPECT_FALSE(is_valid_lang_tag(bad)) << bad;
  }
}

TEST(VerifiedFiles, LookupRememberForget) {
  VerifiedFiles files;
  EXPECT_TRUE(std::holds_alternative<NotSettled>(files.lookup("en")));
  files.remember("en", NoneUsable{});
  EXPECT_TRUE(std::holds_alternative<NoneUsable>(files.lookup("en")));
  const VerifiedFile file{"/k/en.db", {"2024-05-01", "en", 3}};
  files.remember("en", file);
  EXPECT_EQ(std::get<VerifiedFile>(files.lookup("en")), file);
  files.forget("en");
  EXPECT_TRUE(std::holds_alternative<NotSettled>(files.lookup("en")));
}

}  // namespace
}  // namespace vireth::knowledge
