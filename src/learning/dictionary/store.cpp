// The dictionary store (see store.h).
#include "learning/dictionary/store.h"

#include <chrono>
#include <mutex>
#include <unordered_set>

#include "learning/dictionary/sql.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"

namespace vireth::dictionary {
namespace {

using sql::Statement;

constexpr std::string_view kListEntries =
    "SELECT id, wrong, right, language, source, created_at, times_applied, last_applied_at FROM personal_dictionary "
    "ORDER BY created_at DESC, id DESC";
constexpr std::string_view kListNever = "SELECT entry_id, heard FROM personal_dictionary_never";
constexpr std::string_view kFindRightOnly = "SELECT id FROM personal_dictionary WHERE wrong IS NULL AND right = ?1";
constexpr std::string_view kListRightOnly = "SELECT right FROM personal_dictionary WHERE wrong IS NULL";
constexpr std::string_view kFindPair =
    "SELECT id FROM personal_dictionary WHERE wrong = ?1 AND (language IS ?2 OR language IS NULL OR ?2 IS NULL) "
    "ORDER BY id DESC LIMIT 1";
constexpr std::string_view kSetRight = "UPDATE personal_dictionary SET right = ?1 WHERE id = ?2";
constexpr std::string_view kInsert =
    "INSERT INTO personal_dictionary (wrong, right, language, source, created_at, times_applied) VALUES (?1, ?2, ?3, ?4, ?5, 0)";
constexpr std::string_view kUpdate = "UPDATE personal_dictionary SET wrong = ?1, right = ?2 WHERE id = ?3";
constexpr std::string_view kDeleteNever = "DELETE FROM personal_dictionary_never WHERE entry_id = ?1";
constexpr std::string_view kDeleteEntry = "DELETE FROM personal_dictionary WHERE id = ?1";
constexpr std::string_view kCount =
    "UPDATE personal_dictionary SET times_applied = times_applied + 1, last_applied_at = ?1 WHERE id = ?2";
constexpr std::string_view kTag = "UPDATE personal_dictionary SET heard_model = ?1 WHERE heard_model IS NULL AND wrong IS NOT NULL";
constexpr std::string_view kTagEntry =
    "UPDATE personal_dictionary SET heard_model = ?1 WHERE id = ?2 AND wrong IS NOT NULL";
constexpr std::string_view kCountEntries = "SELECT COUNT(*) FROM personal_dictionary";
constexpr std::string_view kReadOne =
    "SELECT id, wrong, right, language, source, created_at, times_applied, last_applied_at "
    "FROM personal_dictionary WHERE id = ?1";
constexpr std::string_view kReadNever = "SELECT heard FROM personal_dictionary_never WHERE entry_id = ?1";
constexpr std::string_view kFindHeard = "SELECT id FROM personal_dictionary WHERE wrong = ?1 ORDER BY id DESC LIMIT 1";
constexpr std::string_view kRestore =
    "INSERT OR IGNORE INTO personal_dictionary "
    "(id, wrong, right, language, source, created_at, times_applied, last_applied_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kInsertNever =
    "INSERT OR IGNORE INTO personal_dictionary_never (entry_id, heard, created_at) VALUES (?1, ?2, ?3)";

std::expected<history_db::Connection, std::string> open(const std::filesystem::path& path) {
  auto db = history_db::open_history_db(path);
  if (!db) return std::unexpected(db.error().message);
  return std::move(*db);
}

std::string error_text(EntryError e) { return std::string(entry_error_text(e)); }

// The id in the first row of `query` with `value` bound to ?1; none when it has no row.
std::expected<std::optional<std::int64_t>, std::string> find_id(sqlite3* db, std::string_view query, std::string_view value) {
  auto s = Statement::prepare(db, query);
  if (!s) return std::unexpected(s.error());
  s->bind(1, value);
  const int rc = s->step();
  if (rc == SQLITE_ROW) return std::optional<std::int64_t>(s->integer_at(0));
  if (rc == SQLITE_DONE) return std::optional<std::int64_t>();
  return std::unexpected(sql::error_of(db));
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

DictionaryEntry entry_from_row(const Statement& row) {
  DictionaryEntry e;
  e.id = row.integer("id").value_or(0);
  e.wrong = row.text("wrong");
  e.right = row.text("right").value_or("");
  e.language = row.text("language");
  e.source = source_from_text(row.text("source").value_or("")).value_or(EntrySource::added);
  e.created_at = row.integer("created_at").value_or(0);
  e.times_applied = row.integer("times_applied").value_or(0);
  e.last_applied_at = row.integer("last_applied_at");
  return e;
}

std::expected<std::vector<DictionaryEntry>, std::string> list_entries(sqlite3* db) {
  auto s = Statement::prepare(db, kListEntries);
  if (!s) return std::unexpected(s.error());
  std::vector<DictionaryEntry> out;
  int rc;
  while ((rc = s->step()) == SQLITE_ROW) out.push_back(entry_from_row(*s));
  if (rc != SQLITE_DONE) return std::unexpected(sql::error_of(db));
  return out;
}

std::expected<std::vector<std::pair<std::int64_t, std::string>>, std::string> list_never_rows(sqlite3* db) {
  auto s = Statement::prepare(db, kListNever);
  if (!s) return std::unexpected(s.error());
  std::vector<std::pair<std::int64_t, std::string>> out;
  int rc;
  while ((rc = s->step()) == SQLITE_ROW) out.emplace_back(s->integer("entry_id").value_or(0), s->text("heard").value_or(""));
  if (rc != SQLITE_DONE) return std::unexpected(sql::error_of(db));
  return out;
}

std::expected<std::optional<std::int64_t>, std::string> find_right_only_entry(sqlite3* db, std::string_view written) {
  return find_id(db, kFindRightOnly, written);
}

std::expected<std::int64_t, std::string> upsert_entry(sqlite3* db, const std::optional<std::string>& heard,
                                                      std::string_view written, const std::optional<std::string>& language,
                                                      EntrySource source, std::int64_t created_at) {
  if (heard) {
    auto find = Statement::prepare(db, kFindPair);
    if (!find) return std::unexpected(find.error());
    find->bind(1, std::string_view(*heard)).bind(2, language);
    const int rc = find->step();
    if (rc == SQLITE_ROW) {
      const auto id = find->integer_at(0);
      auto set = Statement::prepare(db, kSetRight);
      if (!set) return std::unexpected(set.error());
      if (auto done = set->bind(1, written).bind(2, id).run(); !done) return std::unexpected(done.error());
      return id;
    }
    if (rc != SQLITE_DONE) return std::unexpected(sql::error_of(db));
  } else {
    auto found = find_right_only_entry(db, written);
    if (!found) return std::unexpected(found.error());
    if (*found) return **found;
  }
  auto insert = Statement::prepare(db, kInsert);
  if (!insert) return std::unexpected(insert.error());
  insert->bind(1, heard).bind(2, written).bind(3, language).bind(4, source_text(source)).bind(5, created_at);
  if (auto done = insert->run(); !done) return std::unexpected(done.error());
  return sqlite3_last_insert_rowid(db);
}

std::expected<void, std::string> delete_entry_rows(sqlite3* db, std::int64_t id) {
  for (const auto text : {kDeleteNever, kDeleteEntry}) {
    auto s = Statement::prepare(db, text);
    if (!s) return std::unexpected(s.error());
    if (auto done = s->bind(1, id).run(); !done) return done;
  }
  return {};
}

std::expected<std::int64_t, std::string> count_entries(sqlite3* db) {
  auto s = Statement::prepare(db, kCountEntries);
  if (!s) return std::unexpected(s.error());
  if (s->step() != SQLITE_ROW) return std::unexpected(sql::error_of(db));
  return s->integer_at(0);
}

std::expected<std::optional<DictionaryEntry>, std::string> read_entry(sqlite3* db, std::int64_t id) {
  auto s = Statement::prepare(db, kReadOne);
  if (!s) return std::unexpected(s.error());
  s->bind(1, id);
  const int rc = s->step();
  if (rc == SQLITE_DONE) return std::optional<DictionaryEntry>();
  if (rc != SQLITE_ROW) return std::unexpected(sql::error_of(db));
  return std::optional<DictionaryEntry>(entry_from_row(*s));
}

std::expected<std::vector<std::string>, std::string> list_never_heard(sqlite3* db, std::int64_t entry_id) {
  auto s = Statement::prepare(db, kReadNever);
  if (!s) return std::unexpected(s.error());
  s->bind(1, entry_id);
  std::vector<std::string> out;
  int rc;
  while ((rc = s->step()) == SQLITE_ROW) out.push_back(s->text("heard").value_or(""));
  if (rc != SQLITE_DONE) return std::unexpected(sql::error_of(db));
  return out;
}

std::expected<std::optional<std::int64_t>, std::string> find_heard_entry(sqlite3* db, std::string_view heard) {
  return find_id(db, kFindHeard, heard);
}

std::expected<void, std::string> restore_entry_row(sqlite3* db, const DictionaryEntry& e) {
  auto s = Statement::prepare(db, kRestore);
  if (!s) return std::unexpected(s.error());
  s->bind(1, e.id).bind(2, e.wrong).bind(3, std::string_view(e.right)).bind(4, e.language);
  s->bind(5, source_text(e.source)).bind(6, e.created_at).bind(7, e.times_applied).bind(8, e.last_applied_at);
  return s->run();
}

std::expected<void, std::string> add_never_row(sqlite3* db, std::int64_t entry_id, std::string_view heard,
                                               std::int64_t created_at) {
  auto s = Statement::prepare(db, kInsertNever);
  if (!s) return std::unexpected(s.error());
  return s->bind(1, entry_id).bind(2, heard).bind(3, created_at).run();
}

DictionaryManager::DictionaryManager(std::filesystem::path database, std::function<void()> refresh)
    : database_(std::move(database)), refresh_(std::move(refresh)) {}

std::shared_ptr<const DictionaryIndex> DictionaryManager::load_dictionary() {
  {
    std::shared_lock lock(cache_mutex_);
    if (cache_) return cache_;
  }
  std::shared_ptr<const DictionaryIndex> index;
  auto db = open(database_);
  if (!db) {
    VIRETH_WARN(kLogTarget, "Personal dictionary unavailable: {}", db.error());
    index = std::make_shared<const DictionaryIndex>(build_dictionary_index({}, {}));
  } else {
    auto entries = list_entries(db->get());
    auto never = list_never_rows(db->get());
    index = std::make_shared<const DictionaryIndex>(
        build_dictionary_index(entries ? *entries : std::vector<DictionaryEntry>{},
                               never ? *never : std::vector<std::pair<std::int64_t, std::string>>{}));
  }
  std::unique_lock lock(cache_mutex_);
  cache_ = index;
  return index;
}

void DictionaryManager::invalidate_dictionary() {
  {
    std::unique_lock lock(cache_mutex_);
    cache_.reset();
  }
  if (refresh_) refresh_();
}

std::expected<std::int64_t, std::string> DictionaryManager::add_entry(const std::optional<std::string>& heard,
                                                                      std::string_view written,
                                                                      const std::optional<std::string>& language,
                                                                      EntrySource source, bool strict) {
  auto valid = validate_entry(heard, written, strict);
  if (auto* e = std::get_if<EntryError>(&valid)) return std::unexpected(error_text(*e));
  const auto& entry = std::get<ValidEntry>(valid);
  const auto code = language ? normalize_language(*language) : std::nullopt;
  auto db = open(database_);
  if (!db) return std::unexpected(db.error());
  auto id = upsert_entry(db->get(), entry.heard, entry.written, code, source, unix_now());
  if (id) invalidate_dictionary();
  return id;
}

std::expected<void, std::string> DictionaryManager::update_entry(std::int64_t id, const std::optional<std::string>& heard,
                                                                 std::string_view written) {
  auto valid = validate_entry(heard, written, false);
  if (auto* e = std::get_if<EntryError>(&valid)) return std::unexpected(error_text(*e));
  const auto& entry = std::get<ValidEntry>(valid);
  auto db = open(database_);
  if (!db) return std::unexpected(db.error());
  auto s = Statement::prepare(db->get(), kUpdate);
  if (!s) return std::unexpected(s.error());
  if (auto done = s->bind(1, entry.heard).bind(2, std::string_view(entry.written)).bind(3, id).run(); !done) return done;
  invalidate_dictionary();
  return {};
}

std::expected<void, std::string> DictionaryManager::remove_entry(std::int64_t id) {
  auto db = open(database_);
  if (!db) return std::unexpected(db.error());
  if (auto done = delete_entry_rows(db->get(), id); !done) return done;
  invalidate_dictionary();
  return {};
}

void DictionaryManager::record_applied_entries(std::span<const std::int64_t> ids) {
  auto db = open(database_);
  if (!db) return;
  const auto now = unix_now();
  const auto fail = [&](const std::string& error) {
    (void)sql::execute(db->get(), "ROLLBACK");
    VIRETH_WARN(kLogTarget, "Personal dictionary: count update failed: {}", error);
  };
  if (auto begun = sql::execute(db->get(), "BEGIN DEFERRED"); !begun) return fail(begun.error());
  for (const auto id : ids) {
    auto s = Statement::prepare(db->get(), kCount);
    if (!s) return fail(s.error());
    if (auto done = s->bind(1, now).bind(2, id).run(); !done) return fail(done.error());
  }
  if (auto committed = sql::execute(db->get(), "COMMIT"); !committed) fail(committed.error());
}

std::size_t DictionaryManager::move_custom_words(std::span<const std::string> words, std::vector<std::string>* failed) {
  const auto keep_all = [&] {
    if (failed) failed->assign(words.begin(), words.end());
    return std::size_t{0};
  };
  auto db = open(database_);
  if (!db) return keep_all();
  // One transaction for the whole list, however long: a commit per word took seconds for a few
  // thousand. The words already there are read once; IMMEDIATE keeps another writer from adding
  // one between that read and the commit.
  const auto abandon = [&](const std::string& error) {
    if (!sqlite3_get_autocommit(db->get())) (void)sql::execute(db->get(), "ROLLBACK");
    VIRETH_WARN(kLogTarget, "Personal dictionary: custom words not moved: {}", error);
    return keep_all();
  };
  if (auto begun = sql::execute(db->get(), "BEGIN IMMEDIATE"); !begun) return abandon(begun.error());
  std::unordered_set<std::string> present;
  {
    auto s = Statement::prepare(db->get(), kListRightOnly);
    if (!s) return abandon(s.error());
    int rc;
    while ((rc = s->step()) == SQLITE_ROW) present.insert(s->text("right").value_or(""));
    if (rc != SQLITE_DONE) return abandon(sql::error_of(db->get()));
  }
  const auto now = unix_now();
  std::size_t created = 0;
  std::vector<std::string> not_stored;
  for (const auto& word : words) {
    auto valid = validate_entry(std::nullopt, word, false);
    if (std::holds_alternative<EntryError>(valid)) continue;  // refused words are dropped
    const auto& written = std::get<ValidEntry>(valid).written;
    if (present.contains(written)) continue;
    auto insert = Statement::prepare(db->get(), kInsert);
    if (!insert) return abandon(insert.error());
    insert->bind(1, std::optional<std::string>()).bind(2, std::string_view(written)).bind(3, std::optional<std::string>());
    insert->bind(4, source_text(EntrySource::migrated)).bind(5, now);
    if (auto done = insert->run(); !done) {
      // A failed statement leaves the transaction open unless SQLite had to roll it back.
      if (sqlite3_get_autocommit(db->get())) return abandon(done.error());
      not_stored.push_back(word);  // kept for a later start
      continue;
    }
    present.insert(written);
    ++created;
  }
  if (auto committed = sql::execute(db->get(), "COMMIT"); !committed) return abandon(committed.error());
  if (failed) *failed = std::move(not_stored);
  invalidate_dictionary();
  return created;
}

std::expected<std::int64_t, std::string> DictionaryManager::tag_heard_forms(std::string_view model_id) {
  auto db = open(database_);
  if (!db) return std::unexpected(db.error());
  auto s = Statement::prepare(db->get(), kTag);
  if (!s) return std::unexpected(s.error());
  if (auto done = s->bind(1, model_id).run(); !done) return std::unexpected(done.error());
  return static_cast<std::int64_t>(sqlite3_changes(db->get()));
}

std::expected<void, std::string> DictionaryManager::tag_entry_model(std::int64_t id, std::string_view model_id) {
  auto db = open(database_);
  if (!db) return std::unexpected(db.error());
  auto s = Statement::prepare(db->get(), kTagEntry);
  if (!s) return std::unexpected(s.error());
  return s->bind(1, model_id).bind(2, id).run();
}

}  // namespace vireth::dictionary
