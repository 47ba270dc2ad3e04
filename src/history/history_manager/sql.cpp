// SQLite helpers of the history manager.
#include "history/history_manager/sql.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/private_files/private_files.h"

namespace vireth::history {
namespace {

std::string db_error(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

Result<Connection> open_connection(const std::filesystem::path& db_path) {
  auto db = history_db::open_history_db(db_path);
  if (!db) return std::unexpected(db.error().message);
  return std::move(*db);
}

Result<Connection> open_plain_connection(const std::filesystem::path& db_path) {
  std::error_code ec;
  if (!std::filesystem::exists(db_path, ec) && std::filesystem::is_directory(db_path.parent_path(), ec)) {
    files::touch_private_file(db_path);  // the database and its journal stay private to the user
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(db_path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return std::unexpected(raw ? std::string(sqlite3_errmsg(raw)) : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

Value optional_text(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return *text;
}

Value optional_integer(const std::optional<std::int64_t>& value) {
  if (!value) return std::monostate{};
  return *value;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return std::unexpected(db_error(db));
  }
  if (!stmt) return std::unexpected(std::string("empty statement"));
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

std::string Statement::error() const { return db_error(db_); }

Status Statement::bind(const std::vector<Value>& values) {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
      rc = sqlite3_bind_int64(stmt_, index, *n);
    } else if (const auto* s = std::get_if<std::string>(&values[i])) {
      rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) return std::unexpected(error());
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error());
}

Status Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

Result<int> Statement::index_of(std::string_view column) const {
  const int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    if (name && column == name) return i;
  }
  return std::unexpected("Invalid column name: " + std::string(column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(std::string_view column) const {
  auto i = index_of(column);
  if (!i) return std::unexpected(i.error());
  switch (sqlite3_column_type(stmt_, *i)) {
    case SQLITE_NULL:
      return std::optional<std::int64_t>{};
    case SQLITE_INTEGER:
      return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, *i));
    default:
      return std::unexpected("Invalid column type at index " + std::to_string(*i) + ", name \"" +
                             std::string(column) + "\": not an integer");
  }
}

Result<std::int64_t> Statement::integer(std::string_view column) const {
  auto value = optional_integer(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected("Invalid column type at index for name \"" + std::string(column) + "\": NULL");
  return **value;
}

Result<bool> Statement::boolean(std::string_view column) const {
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

Result<std::optional<std::string>> Statement::optional_text(std::string_view column) const {
  auto i = index_of(column);
  if (!i) return std::unexpected(i.error());
  switch (sqlite3_column_type(stmt_, *i)) {
    case SQLITE_NULL:
      return std::optional<std::string>{};
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
      return std::optional<std::string>(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, *i))));
    }
    default:
      return std::unexpected("Invalid column type at index " + std::to_string(*i) + ", name \"" +
                             std::string(column) + "\": not text");
  }
}

Result<std::string> Statement::text(std::string_view column) const {
  auto value = optional_text(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected("Invalid column type for name \"" + std::string(column) + "\": NULL");
  return **value;
}

Status execute(sqlite3* db, std::string_view sql, const std::vector<Value>& values) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(values); !bound) return bound;
  return stmt->run();
}

Status execute_batch(sqlite3* db, std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : db_error(db);
    sqlite3_free(message);
    return std::unexpected(error);
  }
  return {};
}

std::int64_t changes(sqlite3* db) { return sqlite3_changes(db); }
std::int64_t last_insert_rowid(sqlite3* db) { return sqlite3_last_insert_rowid(db); }

bool is_disk_full(std::string_view error) {
  const std::string no_space = std::generic_category().message(ENOSPC);
  return error.find(sqlite3_errstr(SQLITE_FULL)) != std::string_view::npos || error.find(no_space) != std::string_view::npos;
}

Result<std::int32_t> read_user_version(sqlite3* db) {
  auto stmt = Statement::prepare(db, "PRAGMA user_version");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("Query returned no rows"));
  auto value = stmt->integer("user_version");
  if (!value) return std::unexpected(value.error());
  return static_cast<std::int32_t>(*value);
}

Status write_user_version(sqlite3* db, std::int32_t version) {
  return execute_batch(db, "PRAGMA user_version = " + std::to_string(version));
}

}  // namespace vireth::history
