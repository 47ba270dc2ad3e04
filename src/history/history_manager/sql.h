// Small helpers over the SQLite C interface used by every history operation: opening a
// connection with its busy timeout, statements with bound values, and reading columns by name.
// Every failure is a message string (the database's own error text).
//
// A Statement is used by one thread at a time and must not outlive its connection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history_db/history_db.h"

struct sqlite3_stmt;

namespace vireth::history {

using Connection = history_db::Connection;
using Status = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

using history_db::kBusyTimeoutMs;

// A connection through open_history_db (with vireth_fold) and the busy timeout.
Result<Connection> open_connection(const std::filesystem::path& db_path);
// A connection without vireth_fold (read-write, create, URI names, no mutex) and the busy timeout.
Result<Connection> open_plain_connection(const std::filesystem::path& db_path);

// A value bound to a placeholder; std::monostate is NULL.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
Value optional_text(const std::optional<std::string>& text);
Value optional_integer(const std::optional<std::int64_t>& value);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;
  // Binds the values to ?1, ?2, … in order (after a reset).
  Status bind(const std::vector<Value>& values);
  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end (for statements without rows).
  Status run();
  void reset();

  // Columns of the current row, found by name. A NULL or a value of another type is an error
  // for the required forms.
  Result<std::int64_t> integer(std::string_view column) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view column) const;
  Result<bool> boolean(std::string_view column) const;
  Result<std::string> text(std::string_view column) const;
  Result<std::optional<std::string>> optional_text(std::string_view column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<int> index_of(std::string_view column) const;
  std::string error() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares, binds and runs a statement that returns no rows.
Status execute(sqlite3* db, std::string_view sql, const std::vector<Value>& values = {});
// Runs several statements as one batch, without parameters.
Status execute_batch(sqlite3* db, std::string_view sql);
// Rows changed by the connection's last statement.
std::int64_t changes(sqlite3* db);
std::int64_t last_insert_rowid(sqlite3* db);

// True for the error of a write that found no room on the disk: SQLite's "database or disk is
// full" or the system's text for ENOSPC, alone or within a longer message.
bool is_disk_full(std::string_view error);

// PRAGMA user_version.
Result<std::int32_t> read_user_version(sqlite3* db);
Status write_user_version(sqlite3* db, std::int32_t version);

}  // namespace vireth::history
