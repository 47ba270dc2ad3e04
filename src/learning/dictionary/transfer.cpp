// The words file (see transfer.h).
#include "learning/dictionary/transfer.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "learning/phrasing_memory/phrasing_memory.h"
#include "learning/dictionary/records.h"
#include "learning/dictionary/sql.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::dictionary {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using sql::Statement;

constexpr std::string_view kFormat = "vireth-words";
constexpr std::string_view kHasTag = "SELECT COUNT(*) FROM pragma_table_info('personal_dictionary') WHERE name = 'heard_model'";
constexpr std::string_view kExportHead =
    "SELECT id, wrong, right, language, source, created_at, times_applied, last_applied_at, ";
constexpr std::string_view kExportTail = " FROM personal_dictionary ORDER BY created_at ASC, id ASC";
constexpr std::string_view kExportNever =
    "SELECT heard, created_at FROM personal_dictionary_never WHERE entry_id = ?1 ORDER BY heard";
constexpr std::string_view kImportInsert =
    "INSERT INTO personal_dictionary (wrong, right, language, source, created_at, times_applied, last_applied_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kSetTag = "UPDATE personal_dictionary SET heard_model = ?1 WHERE id = ?2";
constexpr std::string_view kNotWordsFile = "not_words_file";
constexpr std::string_view kNewerVersion = "newer_version";
constexpr std::string_view kStoreFailed = "store_failed";

std::expected<bool, std::string> has_tag_column(sqlite3* db) {
  auto s = Statement::prepare(db, kHasTag);
  if (!s) return std::unexpected(s.error());
  if (s->step() != SQLITE_ROW) return std::unexpected(sql::error_of(db));
  return s->integer_at(0) > 0;
}

// A file entry as read, before it is prepared.
struct WordEntry {
  std::optional<std::string> wrong;
  std::string right;
  std::optional<std::string> language;
  std::string source = "added";
  std::optional<std::int64_t> created_at;
  std::int64_t times_applied = 0;
  std::optional<std::int64_t> last_applied_at;
  std::optional<std::string> heard_model;
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> never;
};

bool read_text(const json& o, const char* key, std::optional<std::string>& out) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool read_i64(const json& o, const char* key, std::optional<std::int64_t>& out) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = it->get<std::int64_t>();
  return true;
}

std::optional<WordEntry> read_entry(const json& o) {
  if (!o.is_object()) return std::nullopt;
  WordEntry e;
  std::optional<std::string> right, source;
  std::optional<std::int64_t> times;
  if (!read_text(o, "wrong", e.wrong) || !read_text(o, "right", right) || !read_text(o, "language", e.language) ||
      !read_text(o, "source", source) || !read_i64(o, "created_at", e.created_at) || !read_i64(o, "times_applied", times) ||
      !read_i64(o, "last_applied_at", e.last_applied_at) || !read_text(o, "heard_model", e.heard_model))
    return std::nullopt;
  if (!right || (o.contains("times_applied") && o["times_applied"].is_null()) ||
      (o.contains("source") && o["source"].is_null()))
    return std::nullopt;
  e.right = std::move(*right);
  if (source) e.source = std::move(*source);
  e.times_applied = times.value_or(0);
  if (const auto it = o.find("never"); it != o.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& n : *it) {
      std::optional<std::string> heard;
      std::optional<std::int64_t> at;
      if (!n.is_object() || !read_text(n, "heard", heard) || !heard || !read_i64(n, "created_at", at)) return std::nullopt;
      e.never.emplace_back(std::move(*heard), at);
    }
  }
  return e;
}

// The file's JSON value, or the error code.
std::expected<json, std::string_view> read_head(std::string_view text) {
  if (text.size() > kMaxWordsFileBytes) return std::unexpected(kNotWordsFile);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(kNotWordsFile);
  const auto format = j.find("format");
  const auto version = j.find("version");
  if (format == j.end() || version == j.end() || !format->is_string() || !version->is_number_unsigned())
    return std::unexpected(kNotWordsFile);
  if (format->get<std::string>() != kFormat) return std::unexpected(kNotWordsFile);
  const auto v = version->get<std::uint64_t>();
  if (v == 0) return std::unexpected(kNotWordsFile);
  if (v > 1) return std::unexpected(kNewerVersion);
  return j;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_char(s, i);
    if (d.ch < 0x20 || (d.ch >= 0x7F && d.ch <= 0x9F)) return true;
    i += d.len;
  }
  return false;
}

std::size_t chars(std::string_view s) { return text::to_scalars(s).size(); }

bool languages_overlap(const std::optional<std::string>& a, const std::optional<std::string>& b) { return !a || !b || *a == *b; }

// A prepared entry queued for storing.
struct Prepared {
  DictionaryEntry entry;
  std::optional<std::string> heard_model;
  std::vector<NeverEntry> never;
};

std::expected<void, std::string> store_queue(sqlite3* db, const std::vector<Prepared>& queue, bool tag_column) {
  if (auto begun = sql::execute(db, "BEGIN DEFERRED"); !begun) return begun;
  const auto fail = [&](std::string error) -> std::expected<void, std::string> {
    (void)sql::execute(db, "ROLLBACK");
    return std::unexpected(std::move(error));
  };
  for (const auto& p : queue) {
    auto insert = Statement::prepare(db, kImportInsert);
    if (!insert) return fail(insert.error());
    const auto& e = p.entry;
    insert->bind(1, e.wrong).bind(2, std::string_view(e.right)).bind(3, e.language).bind(4, source_text(e.source));
    insert->bind(5, e.created_at).bind(6, e.times_applied).bind(7, e.last_applied_at);
    if (auto done = insert->run(); !done) return fail(done.error());
    const auto id = sqlite3_last_insert_rowid(db);
    if (tag_column && p.heard_model) {
      auto tag = Statement::prepare(db, kSetTag);
      if (!tag) return fail(tag.error());
      if (auto done = tag->bind(1, p.heard_model).bind(2, id).run(); !done) return fail(done.error());
    }
    for (const auto& n : p.never)
      if (auto done = add_never_row(db, id, n.heard, n.created_at); !done) return fail(done.error());
  }
  if (auto committed = sql::execute(db, "COMMIT"); !committed) return fail(committed.error());
  return {};
}

std::optional<Prepared> prepare_entry(const WordEntry& w, std::int64_t now) {
  std::optional<std::string> heard;
  if (w.wrong && !text::trim_white_space(*w.wrong).empty()) heard = w.wrong;
  auto valid = validate_entry(heard, w.right, false);
  if (std::holds_alternative<EntryError>(valid)) return std::nullopt;
  auto& v = std::get<ValidEntry>(valid);
  Prepared p;
  p.entry.wrong = std::move(v.heard);
  p.entry.right = std::move(v.written);
  for (const auto& [given, at] : w.never) {
    const auto trimmed = text::trim_white_space(given);
    if (trimmed.empty() || chars(trimmed) > 200 || has_control(trimmed)) continue;
    auto folded = fold_dictionary_text(trimmed);
    if (std::any_of(p.never.begin(), p.never.end(), [&](const NeverEntry& n) { return n.heard == folded; })) continue;
    p.never.push_back({std::move(folded), at.value_or(now)});
  }
  std::sort(p.never.begin(), p.never.end(), [](const NeverEntry& a, const NeverEntry& b) { return a.heard < b.heard; });
  p.entry.language = w.language ? normalize_language(*w.language) : std::nullopt;
  p.entry.source = source_from_text(w.source).value_or(EntrySource::added);
  p.entry.created_at = w.created_at.value_or(now);
  p.entry.times_applied = std::max<std::int64_t>(w.times_applied, 0);
  p.entry.last_applied_at = w.last_applied_at;
  if (w.heard_model) {
    const std::string tag(text::trim_white_space(*w.heard_model));
    if (!tag.empty() && chars(tag) <= 200 && !has_control(tag)) p.heard_model = tag;
  }
  return p;
}

bool is_opposite(const DictionaryEntry& existing, const DictionaryEntry& incoming) {
  return existing.wrong && incoming.wrong && fold_dictionary_text(*existing.wrong) == fold_dictionary_text(incoming.right) &&
         fold_dictionary_text(existing.right) == fold_dictionary_text(*incoming.wrong);
}

void take_phrasings(const json& file, const std::filesystem::path& data_dir) {
  const auto it = file.find("phrasings");
  if (it == file.end() || !it->is_array()) return;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& p : *it) {
    if (!p.is_object() || !p.contains("heard") || !p.contains("canonical") || !p["heard"].is_string() ||
        !p["canonical"].is_string())
      return;  // a phrasing that does not read leaves them all out
  }
  for (const auto& p : *it) {
    const std::string heard(text::trim_white_space(p["heard"].get<std::string>()));
    const std::string canonical(text::trim_white_space(p["canonical"].get<std::string>()));
    if (heard.empty() || canonical.empty() || chars(heard) > 300 || chars(canonical) > 300) continue;
    kept.emplace_back(p["heard"].get<std::string>(), p["canonical"].get<std::string>());
    if (kept.size() == 1000) break;
  }
  if (kept.empty()) return;
  auto memory = command::load_phrasing_memory(data_dir);
  bool changed = false;
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(unix_now(), 0));
  for (const auto& [heard, canonical] : kept) {
    if (command::recall_phrasing(memory, heard)) continue;
    changed = command::remember_phrasing(memory, heard, canonical, now) || changed;
  }
  if (changed) command::save_phrasing_memory(data_dir, memory);
}

}  // namespace

std::expected<WordsExport, std::string> export_dictionary_words(DictionaryManager& manager,
                                                                const std::filesystem::path& data_dir) {
  auto db = history_db::open_history_db(manager.database());
  if (!db) return std::unexpected(db.error().message);
  const auto tag = has_tag_column(db->get());
  if (!tag) return std::unexpected(tag.error());
  auto rows = Statement::prepare(db->get(), std::string(kExportHead) + (*tag ? "heard_model" : "NULL") + std::string(kExportTail));
  if (!rows) return std::unexpected(rows.error());
  ordered_json entries = ordered_json::array();
  int rc;
  while ((rc = rows->step()) == SQLITE_ROW) {
    const auto id = rows->integer("id").value_or(0);
    ordered_json never = ordered_json::array();
    auto exceptions = Statement::prepare(db->get(), kExportNever);
    if (!exceptions) return std::unexpected(exceptions.error());
    exceptions->bind(1, id);
    int nrc;
    while ((nrc = exceptions->step()) == SQLITE_ROW)
      never.push_back({{"heard", exceptions->text("heard").value_or("")}, {"created_at", nullable_json(exceptions->integer("created_at"))}});
    if (nrc != SQLITE_DONE) return std::unexpected(sql::error_of(db->get()));
    const auto source = rows->text("source").value_or("added");
    entries.push_back({{"wrong", nullable_json(rows->text("wrong"))},
                       {"right", rows->text("right").value_or("")},
                       {"language", nullable_json(rows->text("language"))},
                       {"source", source_text(source_from_text(source).value_or(EntrySource::added))},
                       {"created_at", nullable_json(rows->integer("created_at"))},
                       {"times_applied", rows->integer("times_applied").value_or(0)},
                       {"last_applied_at", nullable_json(rows->integer("last_applied_at"))},
                       {"heard_model", *tag ? nullable_json(rows->text("heard_model")) : ordered_json(nullptr)},
                       {"never", std::move(never)}});
  }
  if (rc != SQLITE_DONE) return std::unexpected(sql::error_of(db->get()));
  db->reset();
  WordsExport out;
  out.count = static_cast<std::uint32_t>(entries.size());
  ordered_json file = {{"format", kFormat}, {"version", 1}, {"entries", std::move(entries)}};
  out.text = wire::json_text(file, 2) + "\n";
  const auto memory = command::load_phrasing_memory(data_dir);
  if (!memory.empty()) {
    json sorted = json::parse(out.text);  // a generic value: its keys in byte order
    json phrasings = json::array();
    for (const auto& p : memory) phrasings.push_back({{"heard", p.heard}, {"canonical", p.canonical}});
    sorted["phrasings"] = std::move(phrasings);
    out.text = wire::json_text(sorted, 2) + "\n";
  }
  return out;
}

std::expected<ImportCounts, std::string> import_dictionary_words(DictionaryManager& manager,
                                                                 const std::filesystem::path& data_dir, std::string_view text) {
  auto db = history_db::open_history_db(manager.database());
  if (!db) return std::unexpected(std::string(kStoreFailed));
  const auto now = unix_now();
  auto file = read_head(text);
  if (!file) return std::unexpected(std::string(file.error()));
  const auto entries_it = file->find("entries");
  if (entries_it == file->end() || !entries_it->is_array()) return std::unexpected(std::string(kNotWordsFile));
  std::vector<WordEntry> incoming;
  for (const auto& e : *entries_it) {
    auto read = read_entry(e);
    if (!read) return std::unexpected(std::string(kNotWordsFile));
    incoming.push_back(std::move(*read));
  }
  const auto failed = [](const std::string& error) {
    VIRETH_WARN(kTransferLogTarget, "Dictionary import: not stored ({})", error);
    return std::unexpected(std::string(kStoreFailed));
  };
  auto working = list_entries(db->get());
  if (!working) return failed(working.error());
  std::set<std::pair<std::optional<std::string>, std::string>> known;
  for (const auto& e : *working) known.emplace(e.wrong, e.right);
  ImportCounts counts;
  std::vector<Prepared> queue;
  for (const auto& w : incoming) {
    auto p = prepare_entry(w, now);
    if (!p) {
      ++counts.skipped;
      continue;
    }
    const auto& e = p->entry;
    const bool clash = e.wrong && std::any_of(working->begin(), working->end(), [&](const DictionaryEntry& x) {
      return x.wrong == e.wrong && x.right != e.right && languages_overlap(x.language, e.language);
    });
    const bool opposite = e.wrong && std::any_of(working->begin(), working->end(), [&](const DictionaryEntry& x) { return is_opposite(x, e); });
    if (clash || opposite || !known.emplace(e.wrong, e.right).second) {
      ++counts.skipped;
      continue;
    }
    working->push_back(e);
    queue.push_back(std::move(*p));
  }
  const auto tag = has_tag_column(db->get());
  if (!tag) return failed(tag.error());
  if (auto stored = store_queue(db->get(), queue, *tag); !stored) return failed(stored.error());
  counts.added = static_cast<std::uint32_t>(queue.size());
  db->reset();
  if (counts.added > 0) manager.invalidate_dictionary();
  take_phrasings(*file, data_dir);
  return counts;
}

}  // namespace vireth::dictionary
