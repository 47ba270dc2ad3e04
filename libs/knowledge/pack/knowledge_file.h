// Knowledge files as the system reads them: the structural check every pack and facts file must
// pass before it is installed or used, the built-date and language-tag rules, and the
// process-wide memory of which checked file is in use for each key ("facts" or a language tag).
//
// Thread rules: the check and the value rules share nothing (each call opens its own file and
// connection); `verified_files()` takes its lock for one lookup, store or removal only.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vireth::knowledge {

struct KnowledgeFileInfo {
  std::string built;
  std::optional<std::string> lang;  // present for a pack
  std::uint64_t count = 0;          // articles of a pack, subjects of the facts file
  friend bool operator==(const KnowledgeFileInfo&, const KnowledgeFileInfo&) = default;
};

struct VerifiedFile {
  std::filesystem::path path;
  KnowledgeFileInfo info;
  friend bool operator==(const VerifiedFile&, const VerifiedFile&) = default;
};

struct NoneUsable {
  friend bool operator==(NoneUsable, NoneUsable) = default;
};
struct NotSettled {
  friend bool operator==(NotSettled, NotSettled) = default;
};

using VerifiedEntry = std::variant<NoneUsable, VerifiedFile>;
using VerifiedLookup = std::variant<NotSettled, NoneUsable, VerifiedFile>;

// A map from key to entry under one lock; a key without an entry is not settled yet.
class VerifiedFiles {
 public:
  VerifiedLookup lookup(const std::string& key) const;
  void remember(const std::string& key, VerifiedEntry entry);
  void forget(const std::string& key);

 private:
  mutable std::mutex lock_;
  std::map<std::string, VerifiedEntry> entries_;
};

// The one map of the process.
VerifiedFiles& verified_files();

struct BuiltDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const BuiltDate&) const = default;
};

std::optional<BuiltDate> parse_built_date(std::string_view text);
bool built_is_newer(std::optional<std::string_view> current, std::string_view candidate);
bool is_valid_lang_tag(std::string_view tag);

// "SELECT value FROM meta WHERE key = ?1": no row gives nothing, a failure "meta: " + SQLite's text.
std::expected<std::optional<std::string>, std::string> meta_value(sqlite3* db, std::string_view key);

// The structural check of a pack (`is_pack`) or of the facts file. Never writes to the file.
std::expected<KnowledgeFileInfo, std::string> check_knowledge_pack(const std::filesystem::path& path, bool is_pack);

// How long the statements of one connection to a knowledge file may run in all, counted from its
// opening. Each connection serves one check or one question; a file from outside whose tables
// never end (an endless view) is stopped there with SQLite's "interrupted".
inline constexpr std::chrono::milliseconds kKnowledgeQueryBudget{5000};

// The moment after which a connection's statements are interrupted.
struct QueryBound {
  std::chrono::steady_clock::time_point until;
};

// A read-only SQLite connection without SQLite's own mutex, its queries bounded by
// `kKnowledgeQueryBudget`, closed when dropped (the bound lives as long as the connection).
struct SqliteCloser {
  std::shared_ptr<const QueryBound> bound;
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
std::expected<SqliteHandle, std::string> open_read_only(const std::filesystem::path& path,
                                                       std::chrono::milliseconds budget = kKnowledgeQueryBudget);

}  // namespace vireth::knowledge
