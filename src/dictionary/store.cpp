// The personal dictionary's table: reading entries, mirroring custom words, tagging heard forms.
#include "dictionary/store.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>

#include "history_db/history_db.h"
#include "strings/strings.h"

namespace vireth::dictionary {
namespace {

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }

std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return std::unexpected(error_of(db));
  return Statement(raw);
}

void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::optional<std::string> text_column(sqlite3_stmt* s, int column) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

// Whether a right-only entry with the word's folded written form exists.
std::expected<bool, std::string> right_only_exists(sqlite3* db, std::string_view word) {
  auto s = prepare(db, "SELECT id FROM personal_dictionary WHERE wrong IS NULL AND vireth_fold(right) = vireth_fold(?1)");
  if (!s) return std::unexpected(s.error());
  bind_text(s->get(), 1, word);
  const int rc = sqlite3_step(s->get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db));
}

std::expected<void, std::string> insert_right_only(sqlite3* db, std::string_view word, std::int64_t now) {
  auto s = prepare(db,
                   "INSERT INTO personal_dictionary (wrong, right, language, source, created_at, times_applied) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, 0)");
  if (!s) return std::unexpected(s.error());
  sqlite3_bind_null(s->get(), 1);
  bind_text(s->get(), 2, word);
  sqlite3_bind_null(s->get(), 3);
  bind_text(s->get(), 4, kMigratedSource);
  sqlite3_bind_int64(s->get(), 5, now);
  if (sqlite3_step(s->get()) != SQLITE_DONE) return std::unexpected(error_of(db));
  return {};
}

}  // namespace

std::expected<std::vector<DictionaryEntry>, std::string> read_entries(sqlite3* db) {
  auto s = prepare(db, "SELECT id, wrong, right, language FROM personal_dictionary ORDER BY created_at ASC, id ASC");
  if (!s) return std::unexpected(s.error());
  std::vector<DictionaryEntry> entries;
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
    DictionaryEntry e;
    e.id = sqlite3_column_int64(s->get(), 0);
    if (auto wrong = text_column(s->get(), 1)) e.heard.push_back(std::move(*wrong));
    e.written = text_column(s->get(), 2).value_or("");
    e.language = text_column(s->get(), 3);
    entries.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) return std::unexpected(error_of(db));
  return entries;
}

std::size_t mirror_custom_words(sqlite3* db, std::span<const std::string> words,
                                const std::function<void(const std::string&, const std::string&)>& on_error) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::size_t inserted = 0;
  for (const auto& original : words) {
    const std::string word(strings::trim(original));
    if (word.empty()) continue;  // a blank word is no entry
    const auto exists = right_only_exists(db, word);
    if (!exists) {
      on_error(original, exists.error());
      continue;
    }
    if (*exists) continue;
    if (auto stored = insert_right_only(db, word, now); !stored) {
      on_error(original, stored.error());
      continue;
    }
    ++inserted;
  }
  return inserted;
}

std::expected<std::int64_t, std::string> tag_heard_forms(sqlite3* db, std::string_view model_id) {
  auto s = prepare(db, "UPDATE personal_dictionary SET heard_model = ?1 WHERE heard_model IS NULL AND wrong IS NOT NULL");
  if (!s) return std::unexpected(s.error());
  bind_text(s->get(), 1, model_id);
  if (sqlite3_step(s->get()) != SQLITE_DONE) return std::unexpected(error_of(db));
  return static_cast<std::int64_t>(sqlite3_changes(db));
}

std::expected<void, std::string> load_dictionary(const std::filesystem::path& path, DictionaryManager& manager) {
  auto db = history_db::open_history_db(path);
  if (!db) return std::unexpected(db.error().message);
  auto entries = read_entries(db->get());
  if (!entries) return std::unexpected(entries.error());
  manager.set_index(DictionaryIndex{std::move(*entries)});
  return {};
}

}  // namespace vireth::dictionary
