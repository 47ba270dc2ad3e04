// The knowledge file check over POSIX reads (the header) and SQLite (the meta rows and probes).
#include "knowledge/pack/knowledge_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>

#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

int month_length(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// An unsigned decimal count: one leading '+' allowed, digits only, within 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string sqlite_text(sqlite3_stmt* stmt, int column) {
  const auto* p = sqlite3_column_text(stmt, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
           : std::string();
}

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::expected<Stmt, std::string> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  return Stmt(stmt);
}

// One integer from a query of one row, or the database's error text.
std::expected<std::int64_t, std::string> count_of(sqlite3* db, std::string_view sql) {
  auto stmt = prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db)));
  return sqlite3_column_int64(stmt->get(), 0);
}

// Steps 1 to 7: the header from the first 100 bytes and the file size, before SQLite opens it.
std::expected<void, std::string> check_header(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open: " + std::string(std::strerror(errno)));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected("stat: " + std::string(std::strerror(errno)));
  unsigned char header[100];
  std::size_t have = 0;
  while (have < sizeof header) {
    const ssize_t n = ::read(fd, header + have, sizeof header - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("not a database (too short)"));
    have += static_cast<std::size_t>(n);
  }
  if (std::memcmp(header, "SQLite format 3\0", 16) != 0) return std::unexpected(std::string("not a database"));
  std::uint64_t page_size = (std::uint32_t{header[16]} << 8) | header[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return std::unexpected(std::string("bad page size"));
  const std::uint32_t pages = be32(header + 28);
  if (pages == 0 || be32(header + 24) != be32(header + 92)) {
    return std::unexpected(std::string("database header has no page count"));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != page_size * pages) {
    return std::unexpected(fmt::format("database size {} does not match its header ({} pages)", size, pages));
  }
  return {};
}

// SQLite asks every this many virtual-machine steps whether a statement is to stop.
constexpr int kStepsBetweenClockReads = 10000;

int past_bound(void* bound) {
  return std::chrono::steady_clock::now() > static_cast<const QueryBound*>(bound)->until ? 1 : 0;
}

// A view or a trigger runs code of the file's own: a knowledge file holds tables and indexes only.
std::expected<void, std::string> check_only_tables(sqlite3* db) {
  const auto code = count_of(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')");
  if (!code) return std::unexpected("schema: " + code.error());
  if (*code > 0) return std::unexpected(std::string("the file holds views or triggers"));
  return {};
}

std::expected<KnowledgeFileInfo, std::string> check_pack_tables(sqlite3* db, std::string built) {
  auto lang = meta_value(db, "lang");
  if (!lang) return std::unexpected(lang.error());
  if (!*lang) return std::unexpected(std::string("no lang"));
  if (!is_valid_lang_tag(**lang)) return std::unexpected(std::string("bad lang"));
  auto articles_text = meta_value(db, "articles");
  if (!articles_text) return std::unexpected(articles_text.error());
  const auto articles = *articles_text ? parse_count(**articles_text) : std::nullopt;
  if (!articles) return std::unexpected(std::string("bad article count"));
  if (*articles == 0) return std::unexpected(std::string("empty pack"));

  auto first = prepare(db, "SELECT (SELECT max(id) FROM articles), title FROM articles ORDER BY id LIMIT 1");
  if (!first) return std::unexpected("articles: " + first.error());
  const int rc = sqlite3_step(first->get());
  if (rc == SQLITE_DONE) return std::unexpected(std::string("articles: no row"));
  if (rc != SQLITE_ROW) return std::unexpected("articles: " + std::string(sqlite3_errmsg(db)));
  const std::int64_t largest = sqlite3_column_int64(first->get(), 0);
  const std::string title = sqlite_text(first->get(), 1);
  if (largest < 0 || static_cast<std::uint64_t>(largest) != *articles) {
    return std::unexpected(fmt::format("article count {}, table ends at {}", *articles, largest));
  }

  std::optional<std::string_view> probe;
  for (auto run : text::char_runs(title, [](char32_t c) { return text::is_letter_or_digit(c); })) {
    if (text::char_count(run) >= 2) {
      probe = run;
      break;
    }
  }
  if (probe) {
    auto search = prepare(db, "SELECT rowid FROM search WHERE search MATCH ?1 LIMIT 1");
    if (!search) return std::unexpected("search: " + search.error());
    const std::string phrase = "\"" + std::string(*probe) + "\"";
    sqlite3_bind_text(search->get(), 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
    const int found = sqlite3_step(search->get());
    if (found == SQLITE_DONE) return std::unexpected(std::string("search index does not find the first article"));
    if (found != SQLITE_ROW) return std::unexpected("search: " + std::string(sqlite3_errmsg(db)));
  }
  return KnowledgeFileInfo{std::move(built), std::move(**lang), *articles};
}

std::expected<KnowledgeFileInfo, std::string> check_facts_tables(sqlite3* db, std::string built) {
  auto quick = prepare(db, "PRAGMA quick_check(1)");
  if (!quick) return std::unexpected("quick_check: " + quick.error());
  if (sqlite3_step(quick->get()) != SQLITE_ROW) {
    return std::unexpected("quick_check: " + std::string(sqlite3_errmsg(db)));
  }
  if (sqlite_text(quick->get(), 0) != "ok") return std::unexpected(std::string("quick_check failed"));
  const auto subjects = count_of(db, "SELECT count(*) FROM subjects");
  if (!subjects) return std::unexpected("subjects: " + subjects.error());
  const auto facts = count_of(db, "SELECT count(*) FROM facts");
  if (!facts) return std::unexpected("facts: " + facts.error());
  if (*subjects < 1) return std::unexpected(std::string("no subjects"));
  return KnowledgeFileInfo{std::move(built), std::nullopt, static_cast<std::uint64_t>(*subjects)};
}

}  // namespace

VerifiedLookup VerifiedFiles::lookup(const std::string& key) const {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return NotSettled{};
  if (const auto* file = std::get_if<VerifiedFile>(&it->second)) return *file;
  return NoneUsable{};
}

void VerifiedFiles::remember(const std::string& key, VerifiedEntry entry) {
  std::lock_guard guard(lock_);
  entries_.insert_or_assign(key, std::move(entry));
}

void VerifiedFiles::forget(const std::string& key) {
  std::lock_guard guard(lock_);
  entries_.erase(key);
}

VerifiedFiles& verified_files() {
  static VerifiedFiles files;
  return files;
}

std::optional<BuiltDate> parse_built_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(t[i])) return std::nullopt;
  }
  auto num = [&](std::size_t from, std::size_t len) {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const BuiltDate d{num(0, 4), num(5, 2), num(8, 2)};
  if (d.year < 2000 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > month_length(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

bool built_is_newer(std::optional<std::string_view> current, std::string_view candidate) {
  const auto next = parse_built_date(candidate);
  if (!next) return false;
  const auto now = current ? parse_built_date(*current) : std::nullopt;
  return !now || *next > *now;
}

bool is_valid_lang_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 12) return false;
  std::size_t index = 0;
  std::size_t from = 0;
  while (true) {
    const auto dash = tag.find('-', from);
    const auto sub = tag.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
    if (index == 0) {
      if (sub.size() < 2 || sub.size() > 3) return false;
      for (char c : sub) {
        if (!is_lower(c)) return false;
      }
    } else {
      if (sub.empty() || sub.size() > 8) return false;
      for (char c : sub) {
        if (!is_lower(c) && !is_digit(c)) return false;
      }
    }
    if (dash == std::string_view::npos) return true;
    from = dash + 1;
    ++index;
  }
}

std::expected<std::optional<std::string>, std::string> meta_value(sqlite3* db, std::string_view key) {
  auto stmt = prepare(db, "SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return std::unexpected("meta: " + stmt.error());
  sqlite3_bind_text(stmt->get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt->get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return std::unexpected("meta: " + std::string(sqlite3_errmsg(db)));
  return std::optional<std::string>(sqlite_text(stmt->get(), 0));
}

std::expected<SqliteHandle, std::string> open_read_only(const std::filesystem::path& path,
                                                       std::chrono::milliseconds budget) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  auto bound = std::make_shared<const QueryBound>(QueryBound{std::chrono::steady_clock::now() + budget});
  SqliteHandle db(raw, SqliteCloser{bound});
  if (rc != SQLITE_OK) return std::unexpected(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  sqlite3_progress_handler(db.get(), kStepsBetweenClockReads, past_bound, const_cast<QueryBound*>(bound.get()));
  return db;
}

std::expected<KnowledgeFileInfo, std::string> check_knowledge_pack(const std::filesystem::path& path, bool is_pack) {
  if (auto header = check_header(path); !header) return std::unexpected(header.error());
  auto db = open_read_only(path);
  if (!db) return std::unexpected("open database: " + db.error());
  if (auto tables = check_only_tables(db->get()); !tables) return std::unexpected(tables.error());
  auto kind = meta_value(db->get(), "kind");
  if (!kind) return std::unexpected(kind.error());
  if (!*kind) return std::unexpected(std::string("no kind"));
  if (**kind != (is_pack ? "knowledge" : "facts")) return std::unexpected("wrong kind: " + **kind);
  auto schema = meta_value(db->get(), "schema");
  if (!schema) return std::unexpected(schema.error());
  if (!*schema) return std::unexpected(std::string("no schema"));
  if (**schema != "1") return std::unexpected("schema " + **schema + ", this Vireth reads 1");
  auto built = meta_value(db->get(), "built");
  if (!built) return std::unexpected(built.error());
  if (!*built) return std::unexpected(std::string("no built date"));
  if (!parse_built_date(**built)) return std::unexpected(std::string("bad built date"));
  return is_pack ? check_pack_tables(db->get(), std::move(**built)) : check_facts_tables(db->get(), std::move(**built));
}

}  // namespace vireth::knowledge
