// The knowledge tables (see tables.h): the resource reader, the dated facts, the established
// answers and the meaning lists, and the process's instance.
#include "assistant/knowledge/tables.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/logging/log.h"

namespace vireth::knowledge {
namespace {

constexpr std::string_view kOfficeHoldersFile = "resources/knowledge/office-holders.tsv";
constexpr std::string_view kConsensusFile = "resources/knowledge/consensus.tsv";
struct MeaningListFile {
  std::string_view path;
  std::uint8_t source;
};
constexpr MeaningListFile kMeaningListFiles[] = {{"resources/knowledge/idioms.tsv", 0},
                                                 {"resources/knowledge/wiktionary-idioms.tsv", 2},
                                                 {"resources/knowledge/wordnet.tsv", 1}};

std::mutex& process_tables_lock() {
  static std::mutex lock;
  return lock;
}
// Every instance stays until the process ends, so a reference handed out never dangles.
std::vector<std::unique_ptr<KnowledgeTables>>& process_tables() {
  static std::vector<std::unique_ptr<KnowledgeTables>> tables;
  return tables;
}

}  // namespace

KnowledgeTables::KnowledgeTables(KnowledgeFolders folders) : folders_(std::move(folders)) {}

std::string KnowledgeTables::read_knowledge_resource(std::string_view relative_path) const {
  // The relative paths name the folder itself ("resources/knowledge/…"); they resolve inside it.
  std::string_view inside = relative_path;
  if (inside.starts_with("resources/")) inside.remove_prefix(std::string_view("resources/").size());
  for (const auto* where : {&folders_.resources, &folders_.built_resources}) {
    const auto folder = *where ? (*where)() : std::nullopt;
    if (!folder) continue;
    std::ifstream in(*folder / std::filesystem::path(std::string(inside)), std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.bad()) return text.str();
  }
  VIRETH_WARN(kTablesLog, "Knowledge: a pack file is missing ({})", relative_path);
  return {};
}

std::vector<DatedHolderRow> KnowledgeTables::load_dated_facts_table() const {
  auto rows = text::holders::parse_office_holders(read_knowledge_resource(kOfficeHoldersFile));
  VIRETH_INFO(kTablesLog, "Knowledge: dated facts table loaded ({} rows)", rows.size());
  return rows;
}

std::vector<text::established::EstablishedAnswer> KnowledgeTables::load_established_answers() const {
  auto rows = text::established::parse_established_answers(read_knowledge_resource(kConsensusFile));
  VIRETH_INFO(kTablesLog, "Knowledge: established answers loaded ({} entries)", rows.size());
  return rows;
}

std::vector<text::ask::MeaningTable> KnowledgeTables::load_meaning_lists() const {
  const auto start = std::chrono::steady_clock::now();
  std::vector<text::ask::MeaningTable> lists;
  for (const auto& file : kMeaningListFiles)
    lists.push_back(text::ask::build_meaning_table(read_knowledge_resource(file.path), file.source));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  VIRETH_INFO(kTablesLog, "Knowledge: pack loaded in {} ms", ms.count());
  return lists;
}

const std::vector<DatedHolderRow>& KnowledgeTables::dated_facts_table() {
  std::call_once(dated_once_, [this] { dated_ = load_dated_facts_table(); });
  return dated_;
}

const std::vector<text::established::EstablishedAnswer>& KnowledgeTables::established_answers() {
  std::call_once(established_once_, [this] { established_ = load_established_answers(); });
  return established_;
}

const std::vector<text::ask::MeaningTable>& KnowledgeTables::meaning_lists() {
  std::call_once(meanings_once_, [this] { meanings_ = load_meaning_lists(); });
  return meanings_;
}

void set_knowledge_folders(KnowledgeFolders folders) {
  const std::lock_guard guard(process_tables_lock());
  process_tables().push_back(std::make_unique<KnowledgeTables>(std::move(folders)));
}

KnowledgeTables& knowledge_tables() {
  const std::lock_guard guard(process_tables_lock());
  auto& tables = process_tables();
  if (tables.empty()) tables.push_back(std::make_unique<KnowledgeTables>());
  return *tables.back();
}

const std::vector<DatedHolderRow>& dated_facts_table() { return knowledge_tables().dated_facts_table(); }
std::string read_knowledge_resource(std::string_view relative_path) {
  return knowledge_tables().read_knowledge_resource(relative_path);
}
void save_humour_seen(std::uint32_t id) { knowledge_tables().save_humour_seen(id); }

}  // namespace vireth::knowledge
