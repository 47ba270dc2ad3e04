// Tests of vireth_fold in SQLite and of the opener.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/history_db/history_db.h"

namespace vireth::history_db {
namespace {

std::filesystem::path folder() {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "history";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The value of a one-column query as text ("NULL" for null), or "error: ..." when it fails.
std::string query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "error: " + std::string(sqlite3_errmsg(db));
  std::string out;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    out = sqlite3_column_type(stmt, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  } else {
    out = "error: " + std::string(sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  return out;
}

TEST(VirethFold, InSql) {
  auto db = open_history_db(folder() / "history.db");
  ASSERT_TRUE(db.has_value()) << db.error().message;
  const struct {
    std::string expr, result;
  } cases[] = {
      {"vireth_fold('Crème BRÛLÉE')", "creme brulee"},
      {"vireth_fold('Straße')", "straße"},
      {"vireth_fold('plain lower case')", "plain lower case"},
      {"vireth_fold('Ω')", "ω"},
      {"vireth_fold('Ä')", "a"},
      {"vireth_fold('CAFÉ') = vireth_fold('cafe')", "1"},
      {"vireth_fold('a' || char(0x20D7))", "a\u20D7"},  // a mark outside U+0300..U+036F stays
      {"vireth_fold(NULL)", "NULL"},
      {"vireth_fold(42)", "error: vireth_fold: the argument must be text"},
      {"vireth_fold(4.5)", "error: vireth_fold: the argument must be text"},
      {"vireth_fold(x'00')", "error: vireth_fold: the argument must be text"},
      {"vireth_fold(CAST(x'ff41' AS TEXT))", "error: vireth_fold: the text is not valid UTF-8"},
      {"vireth_fold('a', 'b')", "error: wrong number of arguments to function vireth_fold()"},
  };
  for (const auto& c : cases) EXPECT_EQ(query(db->get(), "SELECT " + c.expr), c.result) << c.expr;
}

TEST(HistoryDbOpen, CreatesPrivateFilesButNoFolders) {
  const auto dir = folder();
  auto db = open_history_db(dir / "history.db");
  ASSERT_TRUE(db.has_value());
  ASSERT_EQ(sqlite3_exec(db->get(), "CREATE TABLE t(x); INSERT INTO t VALUES ('Zoë')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(query(db->get(), "SELECT count(*) FROM t WHERE vireth_fold(x) = vireth_fold('ZOE')"), "1");
  struct stat st{};
  ASSERT_EQ(::stat((dir / "history.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto missing = open_history_db(dir / "no" / "such" / "history.db");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, SQLITE_CANTOPEN);
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  auto uri = open_history_db("file:" + (dir / "u.db").string() + "?mode=rwc");
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(query(uri->get(), "SELECT vireth_fold('É')"), "e");
}

}  // namespace
}  // namespace vireth::history_db
