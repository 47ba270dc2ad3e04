// The personal dictionary's store in the history database: the shared DictionaryManager with
// its cached index, and the operations that read and change entries.
//
// Thread rules: every operation opens its own connection on the calling thread and closes it
// before returning. The index cache is guarded by a reader-writer lock that is never held during
// database work or index building. Outside text always reaches SQL as a bound value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "learning/dictionary/dictionary.h"
#include "learning/dictionary/sql.h"

struct sqlite3;

namespace vireth::dictionary {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::dictionary";
// The event the pages hear after an entry or an exception was added, changed or removed.
inline constexpr std::string_view kChangedEvent = "dictionary-changed";

// The entry of the statement's current row, its columns read by name.
DictionaryEntry entry_from_row(const sql::Statement& row);
// All entries, newest first (created_at, then id, descending); the database's error text.
std::expected<std::vector<DictionaryEntry>, std::string> list_entries(sqlite3* db);
std::expected<std::optional<std::int64_t>, std::string> find_right_only_entry(sqlite3* db, std::string_view written);
std::expected<std::int64_t, std::string> upsert_entry(sqlite3* db, const std::optional<std::string>& heard,
                                                      std::string_view written, const std::optional<std::string>& language,
                                                      EntrySource source, std::int64_t created_at);
std::expected<void, std::string> delete_entry_rows(sqlite3* db, std::int64_t id);
// The never table's rows as (entry id, heard).
std::expected<std::vector<std::pair<std::int64_t, std::string>>, std::string> list_never_rows(sqlite3* db);

// These take the caller's open connection, so that they can run inside its transaction.
std::expected<std::int64_t, std::string> count_entries(sqlite3* db);
// The entry with this id; none when there is no such row.
std::expected<std::optional<DictionaryEntry>, std::string> read_entry(sqlite3* db, std::int64_t id);
// The heard forms of the entry's exceptions, in the table's order.
std::expected<std::vector<std::string>, std::string> list_never_heard(sqlite3* db, std::int64_t entry_id);
// The newest entry that hears `heard`, in any language.
std::expected<std::optional<std::int64_t>, std::string> find_heard_entry(sqlite3* db, std::string_view heard);
// Puts a removed entry back with its own id and counters; nothing when the id is taken.
std::expected<void, std::string> restore_entry_row(sqlite3* db, const DictionaryEntry& entry);
// Adds an exception to the entry; nothing when it has it already.
std::expected<void, std::string> add_never_row(sqlite3* db, std::int64_t entry_id, std::string_view heard,
                                               std::int64_t created_at);

std::int64_t unix_now();

class DictionaryManager {
 public:
  // `database` is the path of history.db; `refresh` (may be empty) runs after every invalidation:
  // the name re-check's lists are refreshed through it.
  explicit DictionaryManager(std::filesystem::path database, std::function<void()> refresh = {});
  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  const std::filesystem::path& database() const { return database_; }

  std::shared_ptr<const DictionaryIndex> load_dictionary();
  void invalidate_dictionary();

  std::expected<std::int64_t, std::string> add_entry(const std::optional<std::string>& heard, std::string_view written,
                                                     const std::optional<std::string>& language, EntrySource source,
                                                     bool strict);
  std::expected<void, std::string> update_entry(std::int64_t id, const std::optional<std::string>& heard,
                                                std::string_view written);
  std::expected<void, std::string> remove_entry(std::int64_t id);
  // Bumps each entry's counter once, in one transaction, on the calling thread.
  void record_applied_entries(std::span<const std::int64_t> ids);
  // Moves the words in as right-only entries (source migrated). `failed` (may be null) receives
  // the words that could not be stored because the database failed; words validation refuses
  // are dropped. Returns the number of entries created.
  std::size_t move_custom_words(std::span<const std::string> words, std::vector<std::string>* failed = nullptr);
  std::expected<std::int64_t, std::string> tag_heard_forms(std::string_view model_id);
  // Tags one pair entry's heard form with the speech model; a right-only entry stays untagged.
  std::expected<void, std::string> tag_entry_model(std::int64_t id, std::string_view model_id);

 private:
  std::filesystem::path database_;
  std::function<void()> refresh_;  // the constructor's; `initialize_app` (src/shell/program/run.cpp)
  std::shared_mutex cache_mutex_;
  std::shared_ptr<const DictionaryIndex> cache_;
};

}  // namespace vireth::dictionary
