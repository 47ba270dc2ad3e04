// Opening a pack for questions and finding a question's articles in it.
#include "knowledge/pack/lookup.h"

#include <algorithm>

#include "knowledge/pack/text_helpers.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

constexpr std::size_t kPackStatementCache = 32;
constexpr std::size_t kTermCountLimit = 20000;
constexpr int kAliasRowsPerNorm = 40;

struct AliasPhrase {
  std::string text;
  std::vector<std::string> words;
  std::size_t content_count = 0;
  std::size_t start = 0;
};

std::string question_marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

std::string pack_error(sqlite3* db) { return sqlite3_errmsg(db); }

bool bind_pack_text(sqlite3_stmt* stmt, int index, std::string_view value) {
  return sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// A pack's text as UTF-8: a signed pack may still hold bytes that are not, and they are replaced
// here so that nothing after (the answer, its history record, the page's JSON) has to refuse them.
std::optional<std::string> pack_column_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
  return text::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
}

bool unsigned_count(std::string_view v, std::uint64_t& out) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return false;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

ArticleCandidate& candidate_for(std::map<std::int64_t, ArticleCandidate>& table, std::int64_t id) {
  auto [it, fresh] = table.try_emplace(id);
  if (fresh) it->second.id = id;
  return it->second;
}

void offer_phrase(ArticleCandidate& c, const AliasPhrase& p) {
  if (p.content_count > c.alias_count || (p.content_count == c.alias_count && p.words.size() > c.alias_words.size())) {
    c.alias_count = p.content_count;
    c.alias_words = p.words;
    c.alias_start = p.start;
  }
}

// Runs a prepared statement to its end, calling `row` per row; `row` returns false for a
// column of the wrong type.
template <typename Row>
std::expected<void, std::string> each_row(KnowledgePack& pack, sqlite3_stmt* stmt, Row row) {
  while (true) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      std::string e = pack_error(pack.connection());
      sqlite3_reset(stmt);
      return std::unexpected(std::move(e));
    }
    if (!row(stmt)) {
      sqlite3_reset(stmt);
      return std::unexpected(std::string("a column holds an unexpected type"));
    }
  }
  sqlite3_reset(stmt);
  return {};
}

bool integer_column(sqlite3_stmt* stmt, int column, std::int64_t& out) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return false;
  out = sqlite3_column_int64(stmt, column);
  return true;
}

bool float_column(sqlite3_stmt* stmt, int column, double& out) {
  const int type = sqlite3_column_type(stmt, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
  out = sqlite3_column_double(stmt, column);
  return true;
}

bool only_numeric_chars(std::string_view w) {
  for (const char32_t c : text::to_scalars(w))
    if (!((c >= '0' && c <= '9') || text::is_numeric(c))) return false;
  return true;
}

}  // namespace

KnowledgePack::KnowledgePack(SqliteHandle conn) : conn_(std::move(conn)) {}
KnowledgePack::KnowledgePack(KnowledgePack&& o) noexcept = default;
KnowledgePack& KnowledgePack::operator=(KnowledgePack&& o) noexcept {
  if (this != &o) {
    drop_statements();
    lang = std::move(o.lang);
    built = std::move(o.built);
    articles = o.articles;
    term_counts = std::move(o.term_counts);
    statements_ = std::move(o.statements_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}
KnowledgePack::~KnowledgePack() { drop_statements(); }

void KnowledgePack::drop_statements() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

std::expected<sqlite3_stmt*, std::string> KnowledgePack::cached(const std::string& sql) {
  if (const auto it = statements_.find(sql); it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  if (statements_.size() >= kPackStatementCache) drop_statements();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn_.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    std::string e = pack_error(conn_.get());
    sqlite3_finalize(stmt);
    return std::unexpected(std::move(e));
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

std::expected<KnowledgePack, std::string> open_pack_for_questions(const std::filesystem::path& path) {
  auto conn = open_read_only(path);
  if (!conn) return std::unexpected("cannot open the knowledge pack: " + conn.error());
  KnowledgePack pack(std::move(*conn));
  auto meta = [&](const char* key) -> std::expected<std::string, std::string> {
    auto v = meta_value(pack.connection(), key);
    if (!v || !*v) return std::unexpected("the knowledge pack has no '" + std::string(key) + "'");
    return **v;
  };
  auto kind = meta("kind");
  if (!kind) return std::unexpected(kind.error());
  if (*kind != "knowledge") return std::unexpected(std::string("not a knowledge pack"));
  auto schema = meta("schema");
  if (!schema) return std::unexpected(schema.error());
  if (*schema != "1") return std::unexpected(std::string("unsupported knowledge pack version"));
  auto lang = meta("lang");
  if (!lang) return std::unexpected(lang.error());
  auto built = meta("built");
  if (!built) return std::unexpected(built.error());
  auto articles = meta("articles");
  if (!articles) return std::unexpected(articles.error());
  if (!unsigned_count(*articles, pack.articles)) return std::unexpected(std::string("the knowledge pack's article count is not a number"));
  pack.lang = std::move(*lang);
  pack.built = std::move(*built);
  for (const char* table : {"articles", "aliases", "search"}) {
    auto stmt = pack.cached("SELECT count(*) FROM sqlite_master WHERE name = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    bind_pack_text(*stmt, 1, table);
    std::int64_t count = 0;
    if (sqlite3_step(*stmt) != SQLITE_ROW) {
      std::string e = pack_error(pack.connection());
      sqlite3_reset(*stmt);
      return std::unexpected(std::move(e));
    }
    count = sqlite3_column_int64(*stmt, 0);
    sqlite3_reset(*stmt);
    if (count == 0) return std::unexpected("the knowledge pack has no '" + std::string(table) + "' table");
  }
  sqlite3_exec(pack.connection(), "PRAGMA query_only = 1; PRAGMA cache_size = -16000;", nullptr, nullptr, nullptr);
  return pack;
}

std::string fts_or_expression(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += " OR ";
    out += '"';
    out += t;
    out += '"';
  }
  return out;
}

std::expected<PackLookup, std::string> knowledge_pack_lookup(KnowledgePack& pack, std::string_view question) {
  const auto words = question_words(question);
  const auto content = content_words(question);
  if (content.empty()) return PackLookup{};

  // Alias phrases of up to six words.
  const bool plain_question = std::any_of(content.begin(), content.end(), [](const std::string& w) { return is_plain_word(w); });
  std::vector<AliasPhrase> phrases;
  for (std::size_t n = 1; n <= std::min<std::size_t>(6, words.size()); ++n) {
    for (std::size_t start = 0; start + n <= words.size(); ++start) {
      AliasPhrase p;
      p.words.assign(words.begin() + static_cast<std::ptrdiff_t>(start), words.begin() + static_cast<std::ptrdiff_t>(start + n));
      p.start = start;
      bool plain = false;
      for (const auto& w : p.words) {
        if (!is_stop_word(w)) ++p.content_count;
        if (is_plain_word(w)) plain = true;
      }
      if (p.content_count == 0 || (!plain && plain_question)) continue;
      for (const auto& w : p.words) {
        if (!p.text.empty()) p.text += ' ';
        p.text += w;
      }
      if (p.words.size() == 1) p.text = p.words.front();
      if (std::any_of(phrases.begin(), phrases.end(), [&](const AliasPhrase& o) { return o.text == p.text; })) continue;
      phrases.push_back(std::move(p));
    }
  }

  std::map<std::int64_t, ArticleCandidate> table;
  if (!phrases.empty()) {
    auto stmt = pack.cached("SELECT norm, article FROM aliases WHERE norm IN (" + question_marks(phrases.size()) + ")");
    if (!stmt) return std::unexpected(stmt.error());
    for (std::size_t i = 0; i < phrases.size(); ++i) bind_pack_text(*stmt, static_cast<int>(i + 1), phrases[i].text);
    std::map<std::string, int> seen;
    auto done = each_row(pack, *stmt, [&](sqlite3_stmt* s) {
      const auto norm = pack_column_text(s, 0);
      std::int64_t article = 0;
      if (!norm || !integer_column(s, 1, article)) return false;
      if (++seen[*norm] > kAliasRowsPerNorm) return true;
      const auto it = std::find_if(phrases.begin(), phrases.end(), [&](const AliasPhrase& p) { return p.text == *norm; });
      if (it != phrases.end()) offer_phrase(candidate_for(table, article), *it);
      return true;
    });
    if (!done) return std::unexpected(done.error());
  }
  for (const auto& p : phrases) {
    if (p.words.size() > 4 || p.text.size() < 3) continue;
    auto stmt = pack.cached(
        "SELECT a.article, t.title FROM aliases a JOIN articles t ON t.id = a.article WHERE a.norm > ?1 AND a.norm < ?2 "
        "AND (t.title LIKE '%)' OR t.title LIKE '%Inc.' OR t.title LIKE '%Ltd' OR t.title LIKE '%plc' OR t.title LIKE "
        "'%LLC' OR t.title LIKE '%Corporation') LIMIT ?3");
    if (!stmt) return std::unexpected(stmt.error());
    bind_pack_text(*stmt, 1, p.text + " ");
    bind_pack_text(*stmt, 2, p.text + "!");
    sqlite3_bind_int(*stmt, 3, 40);
    auto done = each_row(pack, *stmt, [&](sqlite3_stmt* s) {
      std::int64_t article = 0;
      const auto title = pack_column_text(s, 1);
      if (!integer_column(s, 0, article) || !title) return false;
      if (norm_key(clean_title(*title)) == p.text) offer_phrase(candidate_for(table, article), p);
      return true;
    });
    if (!done) return std::unexpected(done.error());
  }

  // Search terms and their article counts.
  std::vector<std::string> terms;
  for (const auto& w : content) {
    if (terms.size() >= 14) break;
    if (text::char_count(w) > 1 || only_numeric_chars(w)) terms.push_back(w);
  }
  std::vector<std::pair<std::string, std::int64_t>> counted;
  for (const auto& t : terms) {
    std::int64_t count = 0;
    if (const auto it = pack.term_counts.find(t); it != pack.term_counts.end()) {
      count = it->second;
    } else {
      auto stmt = pack.cached("SELECT count(*) FROM search WHERE search MATCH ?1");
      if (!stmt) return std::unexpected(stmt.error());
      bind_pack_text(*stmt, 1, "\"" + t + "\"");
      auto done = each_row(pack, *stmt, [&](sqlite3_stmt* s) { return integer_column(s, 0, count); });
      if (!done) return std::unexpected(done.error());
      if (pack.term_counts.size() > kTermCountLimit) pack.term_counts.clear();
      pack.term_counts.emplace(t, count);
    }
    if (count > 0) counted.emplace_back(t, count);
  }
  std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const std::int64_t T = std::max<std::int64_t>(4000, static_cast<std::int64_t>(3 * pack.articles / 100));
  std::vector<std::string> core, narrowing;
  std::int64_t sum = 0;
  bool narrowed = false;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const auto& [term, count] = counted[i];
    bool narrow = narrowed;
    if (!narrow && i == 1) narrow = count > T && sum > T;
    else if (!narrow && i >= 2) narrow = count > T || count + sum > 40000;
    if (narrow) {
      narrowed = true;
      if (narrowing.size() < 3) narrowing.push_back(term);
    } else {
      core.push_back(term);
      sum += count;
    }
  }
  if (core.empty() && table.empty()) return PackLookup{};

  if (!core.empty()) {
    const std::string core_expression = fts_or_expression(core);
    const std::string search_sql = "SELECT rowid, bm25(search, 10.0, 8.0, 1.0) AS s FROM search WHERE search MATCH ?1 ORDER BY s LIMIT ?2";
    auto run_search = [&](const std::string& expression, int limit, bool keep_larger) -> std::expected<void, std::string> {
      auto stmt = pack.cached(search_sql);
      if (!stmt) return std::unexpected(stmt.error());
      bind_pack_text(*stmt, 1, expression);
      sqlite3_bind_int(*stmt, 2, limit);
      return each_row(pack, *stmt, [&](sqlite3_stmt* s) {
        std::int64_t id = 0;
        double score = 0;
        if (!integer_column(s, 0, id) || !float_column(s, 1, score)) return false;
        auto& c = candidate_for(table, id);
        c.relevance = keep_larger ? std::max(c.relevance, -score) : -score;
        return true;
      });
    };
    if (auto ok = run_search(core_expression, 30, false); !ok) return std::unexpected(ok.error());
    if (!narrowing.empty()) {
      const std::string expression = "(" + core_expression + ") AND (" + fts_or_expression(narrowing) + ")";
      if (auto ok = run_search(expression, 15, true); !ok) return std::unexpected(ok.error());
    }
    if (!table.empty()) {
      auto stmt = pack.cached("SELECT rowid, bm25(search, 10.0, 8.0, 1.0) FROM search WHERE search MATCH ? AND rowid IN (" +
                              question_marks(table.size()) + ")");
      if (!stmt) return std::unexpected(stmt.error());
      bind_pack_text(*stmt, 1, core_expression);
      int index = 2;
      for (const auto& [id, c] : table) sqlite3_bind_int64(*stmt, index++, id);
      auto done = each_row(pack, *stmt, [&](sqlite3_stmt* s) {
        std::int64_t id = 0;
        double score = 0;
        if (!integer_column(s, 0, id) || !float_column(s, 1, score)) return false;
        if (const auto it = table.find(id); it != table.end()) it->second.relevance = -score;
        return true;
      });
      if (!done) return std::unexpected(done.error());
    }
  }

  {
    auto stmt = pack.cached("SELECT id, title, lead, rank FROM articles WHERE id IN (" + question_marks(table.size()) + ")");
    if (!stmt) return std::unexpected(stmt.error());
    int index = 1;
    for (const auto& [id, c] : table) sqlite3_bind_int64(*stmt, index++, id);
    auto done = each_row(pack, *stmt, [&](sqlite3_stmt* s) {
      std::int64_t id = 0, rank = 0;
      const auto title = pack_column_text(s, 1);
      const auto lead = pack_column_text(s, 2);
      if (!integer_column(s, 0, id) || !title || !lead) return false;
      const int rank_type = sqlite3_column_type(s, 3);
      if (rank_type == SQLITE_INTEGER || rank_type == SQLITE_FLOAT) rank = sqlite3_column_int64(s, 3);
      else return false;
      if (const auto it = table.find(id); it != table.end()) {
        it->second.title = *title;
        it->second.lead = *lead;
        it->second.rank = rank;
      }
      return true;
    });
    if (!done) return std::unexpected(done.error());
  }
  std::vector<ArticleCandidate> found;
  for (auto& [id, c] : table)
    if (!c.lead.empty()) found.push_back(std::move(c));
  if (found.empty()) return PackLookup{};
  return rank_pack_candidates(words, content, std::move(found));
}

}  // namespace vireth::knowledge
