// Judging a history database History cannot use, and keeping it aside.
#include "history/history_manager/damaged_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/logging/log.h"
#include "history/history_manager/backups.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/schema.h"

namespace vireth::history {
namespace {

namespace fs = std::filesystem;

// SQLite's primary result code and message of a statement that failed.
struct SqlFailure {
  int code;
  std::string message;
};

// The text of the first column of every row of `sql` (with `argument` bound to ?1 when given).
std::expected<std::vector<std::string>, SqlFailure> first_column(sqlite3* db, const char* sql,
                                                                 std::optional<std::string_view> argument = {}) {
  sqlite3_stmt* raw = nullptr;
  const auto failed = [db] { return std::unexpected(SqlFailure{sqlite3_errcode(db) & 0xff, sqlite3_errmsg(db)}); };
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return failed();
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  if (argument) sqlite3_bind_text(raw, 1, argument->data(), static_cast<int>(argument->size()), SQLITE_TRANSIENT);
  std::vector<std::string> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    rows.emplace_back(text ? text : "");
  }
  if (rc != SQLITE_DONE) return failed();
  return rows;
}

// A connection that can only read the existing file; none when SQLite refuses to open it.
std::optional<Connection> open_for_reading(const fs::path& db_path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

// The tables of History's schema at `version` with their columns, by name: the migration steps
// run on an empty database in memory.
std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> schema_at(std::int32_t version) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return std::nullopt;
  }
  const Connection db(raw);
  const auto steps = migration_steps();
  for (std::int32_t step = 0; step < version; ++step) {
    if (!execute_batch(db.get(), steps[static_cast<std::size_t>(step)])) return std::nullopt;
  }
  auto tables = first_column(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  if (!tables) return std::nullopt;
  std::vector<std::pair<std::string, std::vector<std::string>>> schema;
  for (auto& table : *tables) {
    auto columns = first_column(db.get(), "SELECT name FROM pragma_table_info(?1)", table);
    if (!columns) return std::nullopt;
    schema.emplace_back(std::move(table), std::move(*columns));
  }
  return schema;
}

std::optional<std::string> wrong_tables_of(sqlite3* db, const std::string& name) {
  const auto version = first_column(db, "PRAGMA user_version");
  if (!version || version->empty()) return std::nullopt;
  const auto number = std::strtol(version->front().c_str(), nullptr, 10);
  if (number < 1 || number > kSchemaVersion) return std::nullopt;
  const auto schema = schema_at(static_cast<std::int32_t>(number));
  if (!schema) return std::nullopt;
  const auto wrong = [&](const std::string& what) {
    return std::optional<std::string>(name + " holds tables that are not History's (" + what + ")");
  };
  for (const auto& [table, columns] : *schema) {
    const auto found = first_column(db, "SELECT name FROM pragma_table_info(?1)", table);
    if (!found) return std::nullopt;
    if (found->empty()) return wrong("it has no table " + table);
    for (const auto& column : columns) {
      if (std::find(found->begin(), found->end(), column) == found->end())
        return wrong("its table " + table + " has no column " + column);
    }
  }
  return std::nullopt;
}

// What a failure says about the file itself: only "not a database" and "damaged" do.
std::optional<std::string> damage_in(const SqlFailure& failure, const std::string& name) {
  if (failure.code == SQLITE_NOTADB) return name + " is not a database";
  if (failure.code == SQLITE_CORRUPT) return name + " is damaged (" + failure.message + ")";
  return std::nullopt;
}

// Renames `from` to `to` unless something is there already (errno EEXIST then).
bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a name that is free now is taken at once.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::optional<std::string> not_a_database_file(const fs::path& db_path) {
  struct stat entry {};
  if (::lstat(db_path.c_str(), &entry) != 0) return std::nullopt;
  const auto name = database_file_name(db_path);
  const bool linked = S_ISLNK(entry.st_mode);
  struct stat target {};
  if (::stat(db_path.c_str(), &target) != 0) {
    if (linked) return name + " is a link that leads nowhere";
    return std::nullopt;
  }
  if (S_ISREG(target.st_mode)) return std::nullopt;
  const char* what = S_ISDIR(target.st_mode)                             ? "a folder"
                     : S_ISFIFO(target.st_mode)                          ? "a named pipe"
                     : S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode) ? "a device"
                     : S_ISSOCK(target.st_mode)                          ? "a socket"
                                                                         : "something other than a file";
  return name + (linked ? " is a link to " : " is ") + what;
}

std::optional<std::string> wrong_tables(const fs::path& db_path) {
  const auto db = open_for_reading(db_path);
  if (!db) return std::nullopt;
  return wrong_tables_of(db->get(), database_file_name(db_path));
}

std::optional<std::string> damage_of(const fs::path& db_path) {
  const auto name = database_file_name(db_path);
  const auto db = open_for_reading(db_path);
  if (!db) return std::nullopt;
  const auto check = first_column(db->get(), "PRAGMA quick_check");
  if (!check) return damage_in(check.error(), name);
  if (check->empty() || check->front() != "ok") {
    return name + " is damaged (" + (check->empty() ? std::string("its check gave no answer") : check->front()) + ")";
  }
  return wrong_tables_of(db->get(), name);
}

bool opens_read_only(const fs::path& db_path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const Connection db(raw);
  return rc == SQLITE_OK && sqlite3_db_readonly(db.get(), "main") == 1;
}

Result<fs::path> keep_aside(const fs::path& db_path, std::int64_t now) {
  const auto folder = db_path.parent_path();
  const auto name = database_file_name(db_path);
  for (int n = 1; n <= 100; ++n) {
    const auto aside = folder / (name + ".damaged-" + std::to_string(now) + (n > 1 ? "-" + std::to_string(n) : ""));
    if (!rename_without_replacing(db_path, aside)) {
      if (errno == EEXIST) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      const auto from = folder / (name + companion);
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(from, ec))) continue;
      if (!rename_without_replacing(from, aside.string() + companion))
        VIRETH_WARN(kLogTarget, "{} stays beside the new database: {}", from.string(), std::strerror(errno));
    }
    return aside;
  }
  return std::unexpected(std::string("every name for keeping it aside is taken"));
}

}  // namespace vireth::history
