// One opened knowledge pack and the lookup of a question in it: alias phrases of the question,
// the full-text search with rarity-aware term groups, and the found articles read and ranked.
//
// Thread rules: a KnowledgePack belongs to the one call that opened it; the lookup uses its
// connection, statement cache and term counts exclusively.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "knowledge/pack/knowledge_file.h"
#include "knowledge/pack/ranking.h"

namespace vireth::knowledge {

class KnowledgePack {
 public:
  std::string lang;
  std::string built;
  std::uint64_t articles = 0;
  std::unordered_map<std::string, std::int64_t> term_counts;

  KnowledgePack(KnowledgePack&&) noexcept;
  KnowledgePack& operator=(KnowledgePack&&) noexcept;
  ~KnowledgePack();

  // A statement from the connection's cache, reset and unbound; an error holds SQLite's text.
  std::expected<sqlite3_stmt*, std::string> cached(const std::string& sql);
  sqlite3* connection() const { return conn_.get(); }

 private:
  friend std::expected<KnowledgePack, std::string> open_pack_for_questions(const std::filesystem::path& path);
  explicit KnowledgePack(SqliteHandle conn);
  void drop_statements();
  SqliteHandle conn_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Opens a verified pack for answering: read-only without SQLite's mutex, its queries bounded as
// `open_read_only` bounds them, the meta values and tables checked, then query-only with a
// 16,000 KiB page cache. Errors: "cannot open the knowledge pack: …", "the knowledge pack has
// no '{key}'", "not a knowledge pack", "unsupported knowledge pack version", "the knowledge
// pack's article count is not a number", "the knowledge pack has no '{table}' table" or
// SQLite's text ("interrupted" once the bound has passed).
std::expected<KnowledgePack, std::string> open_pack_for_questions(const std::filesystem::path& path);

// Each term between double quotes, joined by " OR ". Terms are `norm_key` words, which never
// hold a double quote.
std::string fts_or_expression(const std::vector<std::string>& terms);

std::expected<PackLookup, std::string> knowledge_pack_lookup(KnowledgePack& pack, std::string_view question);

}  // namespace vireth::knowledge
