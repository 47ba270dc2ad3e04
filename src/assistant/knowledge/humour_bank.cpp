// The joke bank and the seen list of the knowledge tables (see tables.h).
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "assistant/knowledge/file_service.h"
#include "assistant/knowledge/tables.h"
#include "core/logging/log.h"

namespace vireth::knowledge {
namespace {

constexpr std::string_view kHumourFile = "resources/knowledge/humour.tsv";
constexpr std::string_view kSeenFileName = "humour-seen.json";

std::optional<HumourSeenSet> parse_seen_text(std::string text) {
  std::string_view view = text;
  while (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  const auto json = nlohmann::json::parse(view, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  HumourSeenSet ids;
  for (const auto& item : json) {
    if (!item.is_number_unsigned()) return std::nullopt;
    const auto value = item.get<std::uint64_t>();
    if (value > UINT32_MAX) return std::nullopt;
    ids.insert(static_cast<std::uint32_t>(value));
  }
  return ids;
}

std::string seen_text(const HumourSeenSet& ids) {
  std::string out = "[";
  for (const std::uint32_t id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  return out + "]";
}

}  // namespace

HumourBank KnowledgeTables::load_humour_bank() const {
  const auto start = std::chrono::steady_clock::now();
  auto bank = text::humour::parse_humour_rows(read_knowledge_resource(kHumourFile));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  VIRETH_INFO(kTablesLog, "Knowledge: humour bank loaded ({} entries) in {} ms", bank.size(), ms.count());
  return bank;
}

const HumourBank& KnowledgeTables::humour_bank() {
  std::call_once(humour_once_, [this] { humour_ = load_humour_bank(); });
  return humour_;
}

std::optional<std::filesystem::path> KnowledgeTables::humour_seen_path() const {
  const auto folder = folders_.data ? folders_.data() : std::nullopt;
  if (!folder) return std::nullopt;
  return *folder / kSeenFileName;
}

void KnowledgeTables::load_humour_seen() {
  if (seen_loaded_) return;
  seen_loaded_ = true;
  if (folders_.self_test && folders_.self_test()) return;
  const auto path = humour_seen_path();
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (auto ids = parse_seen_text(text.str())) seen_ = std::move(*ids);
}

HumourSeenSet KnowledgeTables::humour_seen_copy() {
  const std::lock_guard guard(seen_lock_);
  load_humour_seen();
  return seen_;
}

void KnowledgeTables::save_humour_seen(std::uint32_t id) {
  std::string text;
  std::uint64_t version = 0;
  {
    const std::lock_guard guard(seen_lock_);
    load_humour_seen();
    if (!seen_.insert(id).second) return;
    if (folders_.self_test && folders_.self_test()) return;
    text = seen_text(seen_);
    version = ++seen_version_;
  }
  const auto path = humour_seen_path();
  if (!path) return;
  // One writer at a time, and an older list never replaces a newer one.
  const std::lock_guard write_guard(write_lock_);
  if (version <= written_version_) return;
  std::filesystem::path temporary = *path;
  temporary.replace_extension(".json.tmp");
  std::error_code ec;
  if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), ec);
  const bool saved = !ec && replace_whole_file(system_files(), *path, temporary, text);
  if (!saved) {
    VIRETH_WARN(kTablesLog, "Knowledge: the humour seen list was not saved");
    return;
  }
  written_version_ = version;
}

}  // namespace vireth::knowledge
