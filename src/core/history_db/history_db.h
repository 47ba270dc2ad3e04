// Opening the history database: every connection to "history.db" goes through here so that it
// carries the SQL function vireth_fold (accents and case folded for matching).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vireth::history_db {

struct SqliteError {
  int code;
  std::string message;
};

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
// One connection, used by one thread at a time (opened without a per-connection mutex).
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// How long a connection waits for another connection's lock before it reports "database is
// locked".
inline constexpr int kBusyTimeoutMs = 10000;

// Opens read-write, creating a missing file (0600), with URI file names allowed, registers
// vireth_fold and sets the busy timeout (the history manager, the personal dictionary and the
// start-up steps share the file). Returns the database's own error; a missing folder is never
// created.
std::expected<Connection, SqliteError> open_history_db(const std::filesystem::path& path);

// The fold: NFD, marks U+0300 to U+036F dropped, ASCII capitals lowered below U+00C0, the full
// lower-case mapping from U+00C0 up. Nothing when `text` is not valid UTF-8.
std::optional<std::string> fold_text(std::string_view text);

}  // namespace vireth::history_db
