// The personal dictionary's table in a real history database: custom words mirrored as
// right-only entries, heard forms tagged with the model in use, entries loaded into the index.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/store.h"
#include "history_db/history_db.h"
#include "managers/history/schema.h"

namespace vireth::dictionary {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto opened = history_db::open_history_db(path());
    ASSERT_TRUE(opened);
    db_ = std::move(*opened);
    ASSERT_TRUE(history::migrate_to_latest(db()));
  }
  fs::path path() const { return dir_ / "history.db"; }
  sqlite3* db() { return db_.get(); }

  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  std::int64_t count(const std::string& where) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db(), ("SELECT COUNT(*) FROM personal_dictionary WHERE " + where).c_str(), -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const auto n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }

  fs::path dir_;
  history_db::Connection db_;
};

std::vector<std::string> written_forms(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.written);
  return out;
}

TEST_F(StoreTest, MirrorAddsWrittenFormsOnceAndSkipsBlankWords) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES ('the rest', 'Vireth', 'fix', 1)");
  std::vector<std::string> failed;
  const auto on_error = [&](const std::string& word, const std::string&) { failed.push_back(word); };
  const std::vector<std::string> first = {"Kubernetes", "  ", "kubernetes", " Grafana ", "Vireth"};
  EXPECT_EQ(mirror_custom_words(db(), first, on_error), 3u);
  const auto entries = read_entries(db());
  ASSERT_TRUE(entries) << entries.error();
  // The pair with the heard words is another kind of entry: "Vireth" still becomes right-only.
  EXPECT_EQ(written_forms(*entries), (std::vector<std::string>{"Vireth", "Kubernetes", "Grafana", "Vireth"}));
  EXPECT_EQ((*entries)[0].heard, std::vector<std::string>{"the rest"});
  EXPECT_TRUE((*entries)[1].heard.empty());
  EXPECT_EQ(count("source = 'migrated' AND wrong IS NULL AND language IS NULL AND created_at > 1000000000"), 3);
  const std::vector<std::string> again = {"KUBERNETES", "Vireth", "Café"};
  EXPECT_EQ(mirror_custom_words(db(), again, on_error), 1u);
  const std::vector<std::string> accents = {"cafe"};
  EXPECT_EQ(mirror_custom_words(db(), accents, on_error), 0u);  // compared folded, accents too
  EXPECT_TRUE(failed.empty());
}

TEST_F(StoreTest, MirrorHandsEachFailedWordOnAndGoesOn) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON personal_dictionary WHEN NEW.right = 'Bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<std::pair<std::string, std::string>> failed;
  const std::vector<std::string> words = {"Bad", "Good"};
  EXPECT_EQ(mirror_custom_words(db(), words, [&](const std::string& w, const std::string& e) { failed.emplace_back(w, e); }), 1u);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, "Bad");
  EXPECT_NE(failed[0].second.find("refused"), std::string::npos);
  EXPECT_EQ(count("right = 'Good'"), 1);
}

TEST_F(StoreTest, WordsThatLookLikeSqlAreStoredAsText) {
  const std::vector<std::string> words = {"x'); DROP TABLE personal_dictionary; --"};
  EXPECT_EQ(mirror_custom_words(db(), words, [](const std::string&, const std::string& e) { ADD_FAILURE() << e; }), 1u);
  ASSERT_TRUE(tag_heard_forms(db(), "m'); DELETE FROM personal_dictionary; --"));
  const auto entries = read_entries(db());
  ASSERT_TRUE(entries);
  EXPECT_EQ(written_forms(*entries), words);
}

TEST_F(StoreTest, TagsOnlyUntaggedPairsAndCountsThem) {
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES "
       "('cube', 'Kube', 'fix', 1), ('graph ana', 'Grafana', 'fix', 2), ('vee', 'V', 'learned', 3)");
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at, heard_model) VALUES ('tee', 'T', 'fix', 4, 'older')");
  exec("INSERT INTO personal_dictionary (wrong, right, source, created_at) VALUES (NULL, 'Kubernetes', 'migrated', 5)");
  const auto tagged = tag_heard_forms(db(), "parakeet-small");
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_EQ(*tagged, 3);
  EXPECT_EQ(count("heard_model = 'parakeet-small'"), 3);
  EXPECT_EQ(count("heard_model = 'older'"), 1);
  EXPECT_EQ(count("wrong IS NULL AND heard_model IS NULL"), 1);  // right-only entries stay untagged
  EXPECT_EQ(tag_heard_forms(db(), "parakeet-small"), 0);
}

TEST_F(StoreTest, LoadPutsTheTableIntoTheIndexAndKeepsItOnFailure) {
  exec("INSERT INTO personal_dictionary (wrong, right, language, source, created_at) VALUES "
       "('cube', 'Kube', 'en', 'fix', 2), (NULL, 'Grafana', NULL, 'migrated', 1)");
  DictionaryManager manager;
  ASSERT_TRUE(load_dictionary(path(), manager));
  const auto index = manager.index();
  ASSERT_EQ(index->entries.size(), 2u);
  EXPECT_EQ(index->entries[0].written, "Grafana");
  EXPECT_FALSE(index->entries[0].language);
  EXPECT_EQ(index->entries[1].heard, std::vector<std::string>{"cube"});
  EXPECT_EQ(index->entries[1].language, "en");

  const auto missing_folder = dir_ / "absent" / "history.db";
  EXPECT_FALSE(load_dictionary(missing_folder, manager));
  exec("DROP TABLE personal_dictionary");
  EXPECT_FALSE(load_dictionary(path(), manager));
  EXPECT_EQ(manager.index()->entries.size(), 2u);
}

TEST(DictionaryContext, AllowsSoundAlikeMatchingForEnglishDictationsOnly) {
  const DictionaryManager manager;
  for (const auto& [language, sound_alike] : std::vector<std::pair<std::string, bool>>{
           {"en", true}, {"en-GB", true}, {"en_US", true}, {"de", false}, {"eng", false}}) {
    const auto context = manager.context_for("model", language);
    ASSERT_TRUE(context) << language;
    EXPECT_EQ(context->language, language);
    EXPECT_EQ(context->sound_alike, sound_alike) << language;
  }
  EXPECT_FALSE(manager.context_for("model", ""));
}

}  // namespace
}  // namespace vireth::dictionary
