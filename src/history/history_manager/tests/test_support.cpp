// Shared fixture of the history tests.
#include "test_support.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>

#include "history/history_manager/sql.h"

namespace vireth::history::testing {
namespace {

std::filesystem::path make_temp_dir() {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("vireth-history-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir / "recordings");
  std::filesystem::create_directories(dir / "recovery");
  return dir;
}

}  // namespace

std::int64_t local_time(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

HistoryFixture::HistoryFixture()
    : dir(make_temp_dir()),
      store(settings::StoreContext{dir, {}, 1, nullptr}),
      sink(std::make_shared<events::RecordingSink>()) {
  bus.add_sink(sink);
  manager = std::make_unique<HistoryManager>(HistoryPaths{dir / "history.db", dir / "recordings", dir / "recovery"},
                                             store, bus);
}

HistoryFixture::~HistoryFixture() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

Connection HistoryFixture::db() const {
  auto c = open_connection(dir / "history.db");
  EXPECT_TRUE(c.has_value()) << c.error();
  return std::move(*c);
}

void HistoryFixture::exec(const std::string& sql) const {
  auto c = db();
  auto done = execute_batch(c.get(), sql);
  ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
}

std::int64_t HistoryFixture::scalar(const std::string& sql) const {
  auto c = db();
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(c.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(c.get());
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
  const auto v = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return v;
}

std::vector<std::string> HistoryFixture::schema() const {
  auto c = db();
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(c.get(), "SELECT type, name, IFNULL(sql, '') FROM sqlite_master ORDER BY type, name", -1, &stmt,
                     nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < 3; ++i) row += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))) + "|";
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

void HistoryFixture::set_retention(settings::RecordingRetentionPeriod period, std::uint64_t limit) {
  auto done = store.update_settings([&](settings::AppSettings& s) {
    s.recording_retention_period = period;
    s.history_limit = limit;
    return true;
  });
  ASSERT_TRUE(done.has_value()) << done.error();
}

void HistoryFixture::write_file(const std::filesystem::path& path, const std::string& bytes) const {
  std::ofstream(path, std::ios::binary) << bytes;
}

ScopedTz::ScopedTz(const char* tz) {
  if (const char* old = std::getenv("TZ")) old_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTz::~ScopedTz() {
  if (old_) {
    setenv("TZ", old_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

std::vector<std::string> fresh_schema() {
  struct Fresh : HistoryFixture {
    void TestBody() override {}
  } fresh;
  EXPECT_TRUE(fresh.manager->init_database().has_value());
  return fresh.schema();
}

}  // namespace vireth::history::testing
