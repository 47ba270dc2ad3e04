// History page queries.
#include "history/history_manager/queries.h"

#include "history/history_manager/stats_rows.h"

#include <algorithm>

namespace vireth::history {
namespace {

std::optional<std::string_view> kind_condition(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  if (*kind == "dictations") return "origin IS NULL";
  if (*kind == "written") return "origin = 'written'";
  if (*kind == "answers") return "origin IN ('answer', 'screen')";
  return std::nullopt;
}

}  // namespace

std::vector<std::string> search_term_patterns(const std::optional<std::string>& text) {
  std::vector<std::string> patterns;
  if (!text) return patterns;
  for (const auto& word : split_words(*text)) {
    // A word that is not valid UTF-8 is matched as it stands (it cannot match folded text).
    const std::string folded = history_db::fold_text(word).value_or(word);
    std::string pattern = "%";
    for (const char c : folded) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

Result<PaginatedHistory> query_history_page(sqlite3* db, const HistoryPageRequest& request) {
  std::vector<std::string> conditions;
  std::vector<Value> values;
  for (const auto& pattern : search_term_patterns(request.search)) {
    conditions.emplace_back(
        "(vireth_fold(transcription_text) LIKE ? ESCAPE '\\' OR vireth_fold(IFNULL(post_processed_text, '')) LIKE ? "
        "ESCAPE '\\' OR vireth_fold(IFNULL(request, '')) LIKE ? ESCAPE '\\' OR vireth_fold(IFNULL(thread, '')) LIKE ? "
        "ESCAPE '\\')");
    for (int i = 0; i < 4; ++i) values.emplace_back(pattern);
  }
  if (const auto kind = kind_condition(request.kind)) conditions.emplace_back(*kind);
  if (request.cursor) {
    conditions.emplace_back("id < ?");
    values.emplace_back(*request.cursor);
  }
  std::string sql = "SELECT " + std::string(HISTORY_ENTRY_COLUMNS) + " FROM transcription_history";
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " ORDER BY id DESC";
  std::optional<std::uint64_t> page_size;
  if (request.limit) {
    page_size = std::min(*request.limit, kMaxPageSize);
    sql += " LIMIT ?";
    values.emplace_back(static_cast<std::int64_t>(*page_size + 1));
  }
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (stmt->parameter_count() != static_cast<int>(values.size())) {
    return std::unexpected("Wrong number of parameters passed to query. Got " + std::to_string(values.size()) +
                           ", needed " + std::to_string(stmt->parameter_count()));
  }
  if (auto bound = stmt->bind(values); !bound) return std::unexpected(bound.error());
  PaginatedHistory page;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto entry = entry_from_row(*stmt);
    if (!entry) return std::unexpected(entry.error());
    page.entries.push_back(std::move(*entry));
  }
  if (page_size && page.entries.size() > *page_size) {
    page.entries.pop_back();
    page.has_more = true;
  }
  return page;
}

Result<PaginatedHistory> load_history_page(const std::filesystem::path& db_path, const HistoryPageRequest& request) {
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  return query_history_page(db->get(), request);
}

}  // namespace vireth::history
