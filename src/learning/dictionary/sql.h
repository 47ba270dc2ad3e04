// Small helpers over SQLite for the dictionary's statements: prepared statements with bound
// values (outside text never becomes SQL), column reads by name, and the error text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::dictionary::sql {

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class Statement {
 public:
  static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view text);

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(s_.get()); }
  // Runs to the end; the error text on failure.
  std::expected<void, std::string> run();

  int column(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::int64_t> integer(std::string_view name) const;
  std::int64_t integer_at(int column) const { return sqlite3_column_int64(s_.get(), column); }

 private:
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> s_;
};

inline std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }
std::expected<void, std::string> execute(sqlite3* db, std::string_view text);

}  // namespace vireth::dictionary::sql
