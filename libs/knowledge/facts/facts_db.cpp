// Opening the facts database and its queries over SQLite.
#include "knowledge/facts/facts_db.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "knowledge/facts/word_tables.h"
#include "knowledge/pack/text_helpers.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

constexpr std::size_t kStatementCache = 16;

std::optional<std::string> column_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
  // Bytes that are not UTF-8 are replaced: a facts file's text reaches answers and their JSON.
  const auto* p = sqlite3_column_text(stmt, column);
  return text::decode_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
}

// Text or null; another storage class makes the row unreadable.
bool column_optional_text(sqlite3_stmt* stmt, int column, std::optional<std::string>& out) {
  const int type = sqlite3_column_type(stmt, column);
  if (type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  if (type != SQLITE_TEXT) return false;
  out = column_text(stmt, column);
  return true;
}

// Not called bind: with a std::string argument, argument-dependent lookup would pick std::bind
// (an exact match) over this function wherever <functional> is visible, and bind nothing.
void bind_text(sqlite3_stmt* stmt, int index, std::string_view value) {
  sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// Meta values read for the open: any error or no row counts as absent.
std::optional<std::string> meta_or_absent(sqlite3* db, std::string_view key) {
  auto value = meta_value(db, key);
  return value ? *value : std::nullopt;
}

std::int64_t single_count(sqlite3* db, const char* sql, std::optional<std::string_view> arg = std::nullopt) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 0;
  }
  if (arg) bind_text(stmt, 1, *arg);
  const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return n;
}

std::vector<std::string> words_of(std::string_view phrase) {
  std::vector<std::string> out;
  for (auto piece : split_views(phrase, ' ')) {
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

bool vocabulary_word(std::string_view w) { return text::char_count(w) >= 4 && !has_non_letter(w); }

std::optional<std::string> open_error(sqlite3* db) { return std::string(sqlite3_errmsg(db)); }

}  // namespace

FactsDb::FactsDb(SqliteHandle conn) : conn_(std::move(conn)) {}
FactsDb::FactsDb(FactsDb&&) noexcept = default;
FactsDb& FactsDb::operator=(FactsDb&& other) noexcept {
  if (this != &other) {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_ = std::move(other.statements_);
    other.statements_.clear();
    conn_ = std::move(other.conn_);
    built = std::move(other.built);
    phrases = std::move(other.phrases);
    vocabulary = std::move(other.vocabulary);
    vocabulary_known = std::move(other.vocabulary_known);
    known_words = std::move(other.known_words);
    phrase_words = std::move(other.phrase_words);
    deletion_index = std::move(other.deletion_index);
    has_labels = other.has_labels;
    has_verified = other.has_verified;
    has_iso2 = other.has_iso2;
  }
  return *this;
}
FactsDb::~FactsDb() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
}

sqlite3_stmt* FactsDb::cached(const std::string& sql) {
  if (const auto it = statements_.find(sql); it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn_.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  if (statements_.size() >= kStatementCache) {
    sqlite3_finalize(statements_.begin()->second);
    statements_.erase(statements_.begin());
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

std::expected<FactsDb, std::string> open_facts_file(const std::filesystem::path& path) {
  auto conn = open_read_only(path);
  if (!conn) return std::unexpected("facts: cannot open: " + conn.error());
  FactsDb db(std::move(*conn));
  sqlite3* c = db.connection();
  if (meta_or_absent(c, "kind") != "facts") return std::unexpected(std::string("facts: not a facts file"));
  if (meta_or_absent(c, "schema") != "1") return std::unexpected(std::string("facts: unsupported schema"));
  auto built = meta_or_absent(c, "built");
  if (!built) return std::unexpected(std::string("facts: no build date"));
  db.built = std::move(*built);

  db.has_labels = single_count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                               std::string_view("labels")) > 0;
  {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c, "PRAGMA table_info(facts)", -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return std::unexpected(*open_error(c));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (column_text(stmt, 1) == "verified") db.has_verified = true;
    }
    sqlite3_finalize(stmt);
  }
  db.has_iso2 = single_count(c, "SELECT COUNT(*) FROM facts WHERE property = 'iso2'") > 0;

  {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT property, lang, phrase FROM words", -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return std::unexpected(*open_error(c));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto property = column_text(stmt, 0);
      auto lang = column_text(stmt, 1);
      auto phrase = column_text(stmt, 2);
      if (!property || !lang || !phrase) continue;
      auto words = words_of(*phrase);
      if (words.empty()) continue;
      db.phrases.push_back({std::move(*property), std::move(*lang), std::move(words)});
    }
    sqlite3_finalize(stmt);
    std::stable_sort(db.phrases.begin(), db.phrases.end(),
                     [](const PropertyPhrase& a, const PropertyPhrase& b) { return a.words.size() > b.words.size(); });
  }

  for (const auto& p : db.phrases) db.phrase_words.insert(p.words.begin(), p.words.end());
  db.known_words = db.phrase_words;
  for (auto w : question_fillers()) db.known_words.emplace(w);
  for (auto w : question_word_list()) db.known_words.emplace(w);
  for (auto w : place_qualifiers()) db.known_words.emplace(w);
  for (auto phrase : lead_in_phrases()) {
    for (auto& w : words_of(phrase)) db.known_words.insert(std::move(w));
  }
  for (const auto& k : kind_words()) db.known_words.emplace(k.word);
  for (const auto& cues : property_cue_words()) {
    for (auto w : cues.words) db.known_words.emplace(w);
  }

  std::map<std::string, bool> vocabulary;
  for (const auto& w : db.known_words) {
    if (vocabulary_word(w)) vocabulary.emplace(w, true);
  }
  {
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT name FROM subjects UNION SELECT norm FROM aliases JOIN subjects ON subjects.id = aliases.subject "
        "WHERE aliases.lang IN ('en','mul') AND subjects.kind IN ('country','body','company','office')";
    if (sqlite3_prepare_v2(c, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return std::unexpected(*open_error(c));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto name = column_text(stmt, 0);
      if (!name) continue;
      for (auto& w : words_of(norm_key(*name))) {
        if (vocabulary_word(w)) vocabulary.emplace(std::move(w), false);
      }
    }
    sqlite3_finalize(stmt);
  }
  for (auto& [w, known] : vocabulary) {
    db.vocabulary.push_back(w);
    db.vocabulary_known.push_back(known);
  }
  for (std::uint32_t p = 0; p < db.vocabulary.size(); ++p) {
    const auto& w = db.vocabulary[p];
    db.deletion_index[w].push_back(p);
    for (auto& d : single_deletions(w)) db.deletion_index[std::move(d)].push_back(p);
  }
  return db;
}

std::vector<FactRow> fact_rows(FactsDb& db, std::string_view subject, std::string_view property) {
  std::vector<FactRow> out;
  sqlite3_stmt* stmt = db.cached(
      db.has_verified
          ? "SELECT value, value_id, since, as_of, verified FROM facts WHERE subject = ?1 AND property = ?2 ORDER BY rowid"
          : "SELECT value, value_id, since, as_of, 1 FROM facts WHERE subject = ?1 AND property = ?2 ORDER BY rowid");
  if (!stmt) return out;
  bind_text(stmt, 1, subject);
  bind_text(stmt, 2, property);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    FactRow row;
    auto value = column_text(stmt, 0);
    auto as_of = column_text(stmt, 3);
    if (!value || !as_of || sqlite3_column_type(stmt, 4) != SQLITE_INTEGER) continue;
    if (!column_optional_text(stmt, 1, row.value_id) || !column_optional_text(stmt, 2, row.since)) continue;
    if (row.since && row.since->empty()) row.since.reset();
    row.value = std::move(*value);
    row.as_of = std::move(*as_of);
    row.verified = sqlite3_column_int64(stmt, 4) != 0;
    const bool repeat = std::any_of(out.begin(), out.end(), [&](const FactRow& r) { return r.value == row.value; });
    if (!repeat) out.push_back(std::move(row));
  }
  sqlite3_reset(stmt);
  return out;
}

namespace {
std::optional<FactSubject> read_subject(sqlite3_stmt* stmt) {
  FactSubject s;
  auto id = column_text(stmt, 0);
  auto kind = column_text(stmt, 1);
  auto name = column_text(stmt, 2);
  if (!id || !kind || !name || !column_optional_text(stmt, 3, s.parent)) return std::nullopt;
  s.id = std::move(*id);
  s.kind = std::move(*kind);
  s.name = std::move(*name);
  return s;
}
}  // namespace

std::optional<FactSubject> subject_by_id(FactsDb& db, std::string_view id) {
  sqlite3_stmt* stmt = db.cached("SELECT id, kind, name, parent FROM subjects WHERE id = ?1");
  if (!stmt) return std::nullopt;
  bind_text(stmt, 1, id);
  std::optional<FactSubject> out;
  if (sqlite3_step(stmt) == SQLITE_ROW) out = read_subject(stmt);
  sqlite3_reset(stmt);
  return out;
}

std::vector<FactSubject> subjects_by_alias(FactsDb& db, std::string_view norm) {
  std::vector<FactSubject> out;
  sqlite3_stmt* stmt =
      db.cached("SELECT s.id, s.kind, s.name, s.parent FROM aliases a JOIN subjects s ON s.id = a.subject WHERE a.norm = ?1");
  if (!stmt) return out;
  bind_text(stmt, 1, norm);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto s = read_subject(stmt);
    if (!s) continue;
    if (std::none_of(out.begin(), out.end(), [&](const FactSubject& o) { return o.id == s->id; })) {
      out.push_back(std::move(*s));
    }
  }
  sqlite3_reset(stmt);
  return out;
}

bool fact_exists(FactsDb& db, const FactSubject& subject, std::string_view property) {
  sqlite3_stmt* stmt = db.cached("SELECT 1 FROM facts WHERE subject = ?1 AND property = ?2 LIMIT 1");
  if (!stmt) return false;
  bind_text(stmt, 1, subject.id);
  bind_text(stmt, 2, property);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_reset(stmt);
  return found;
}

std::size_t label_count(FactsDb& db, const FactSubject& subject) {
  if (!db.has_labels) return 0;
  sqlite3_stmt* stmt = db.cached("SELECT COUNT(*) FROM labels WHERE subject = ?1");
  if (!stmt) return 0;
  bind_text(stmt, 1, subject.id);
  const std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_reset(stmt);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool named_or_labelled(FactsDb& db, const FactSubject& subject, std::string_view target) {
  if (norm_key(subject.name) == target) return true;
  if (!db.has_labels) return false;
  sqlite3_stmt* stmt = db.cached("SELECT text FROM labels WHERE subject = ?1");
  if (!stmt) return false;
  bind_text(stmt, 1, subject.id);
  bool found = false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto label = column_text(stmt, 0);
    if (label && norm_key(*label) == target) {
      found = true;
      break;
    }
  }
  sqlite3_reset(stmt);
  return found;
}

std::string built_date_text(std::string_view built) {
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  const auto parts = split_views(built, '-');
  if (parts.size() != 3) return std::string(built);
  auto number = [](std::string_view s) -> std::optional<unsigned> {
    unsigned v = 0;
    if (s.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto month = number(parts[1]);
  const auto day = number(parts[2]);
  if (!month || *month < 1 || *month > 12 || !day) return std::string(built);
  return std::to_string(*day) + " " + std::string(kMonths[*month - 1]) + " " + std::string(parts[0]);
}

std::vector<std::string> single_deletions(std::string_view word) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const auto len = text::decode_char(word, pos).len;
    std::string d(word.substr(0, pos));
    d.append(word.substr(pos + len));
    out.push_back(std::move(d));
    pos += len;
  }
  return out;
}

bool has_non_letter(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto [c, len] = text::decode_char(s, pos);
    if (!text::is_letter(c)) return true;
    pos += len;
  }
  return false;
}

}  // namespace vireth::knowledge
