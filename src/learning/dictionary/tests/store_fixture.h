// A history database made by the real migrations in a folder of the test's own, with small
// helpers to run SQL and read the dictionary's rows.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "learning/dictionary/store.h"
#include "core/history_db/history_db.h"
#include "history/history_manager/schema.h"

namespace vireth::dictionary::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto opened = history_db::open_history_db(path());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(history::migrate_to_latest(opened->get()));
    manager = std::make_unique<DictionaryManager>(path(), [this] { ++refreshes; });
  }
  std::filesystem::path path() const { return dir / "history.db"; }

  void exec(const std::string& sql) {
    auto db = history_db::open_history_db(path());
    ASSERT_TRUE(db);
    ASSERT_EQ(sqlite3_exec(db->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  std::int64_t scalar(const std::string& sql) {
    auto db = history_db::open_history_db(path());
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db->get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
    const auto n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }
  std::vector<DictionaryEntry> entries() {
    auto db = history_db::open_history_db(path());
    auto list = list_entries(db->get());
    EXPECT_TRUE(list);
    return list.value_or(std::vector<DictionaryEntry>{});
  }

  std::filesystem::path dir;
  std::unique_ptr<DictionaryManager> manager;
  int refreshes = 0;
};

}  // namespace vireth::dictionary::testing
