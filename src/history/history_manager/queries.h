// Pages of history rows, newest id first: narrowed by folded search words (matched against the
// texts through vireth_fold), a kind of row and an id cursor, cut at a capped page size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_manager/records.h"
#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::uint64_t kMaxPageSize = 100;

// One LIKE pattern per whitespace-separated word: folded, with "%", "_" and "\" escaped by "\",
// between two "%".
std::vector<std::string> search_term_patterns(const std::optional<std::string>& text);

struct HistoryPageRequest {
  std::optional<std::int64_t> cursor;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> search;
  std::optional<std::string> kind;  // "dictations", "written", "answers"; anything else: every kind
};

Result<PaginatedHistory> query_history_page(sqlite3* db, const HistoryPageRequest& request);
Result<PaginatedHistory> load_history_page(const std::filesystem::path& db_path, const HistoryPageRequest& request);

}  // namespace vireth::history
