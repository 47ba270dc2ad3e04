// SQLite helpers of the dictionary (see sql.h).
#include "learning/dictionary/sql.h"

namespace vireth::dictionary::sql {

std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view text) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &raw, nullptr) != SQLITE_OK)
    return std::unexpected(error_of(db));
  return Statement(db, raw);
}

Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(s_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  sqlite3_bind_null(s_.get(), index);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(s_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  if (value) return bind(index, *value);
  sqlite3_bind_null(s_.get(), index);
  return *this;
}

std::expected<void, std::string> Statement::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return std::unexpected(error_of(db_));
  return {};
}

int Statement::column(std::string_view name) const {
  const int n = sqlite3_column_count(s_.get());
  for (int i = 0; i < n; ++i) {
    if (name == sqlite3_column_name(s_.get(), i)) return i;
  }
  return -1;
}

std::optional<std::string> Statement::text(std::string_view name) const {
  const int c = column(name);
  if (c < 0 || sqlite3_column_type(s_.get(), c) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_.get(), c));
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_.get(), c)));
}

std::optional<std::int64_t> Statement::integer(std::string_view name) const {
  const int c = column(name);
  if (c < 0 || sqlite3_column_type(s_.get(), c) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s_.get(), c);
}

std::expected<void, std::string> execute(sqlite3* db, std::string_view text) {
  auto s = Statement::prepare(db, text);
  if (!s) return std::unexpected(s.error());
  return s->run();
}

}  // namespace vireth::dictionary::sql
