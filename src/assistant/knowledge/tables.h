// The knowledge tables that come with the application, read from its resources folder once, on
// first use, and then shared read-only by every thread: the dated office-holders table, the joke
// bank with the user's seen list ("humour-seen.json" in the data folder), the established answers
// and the three meaning lists. A missing file logs "Knowledge: a pack file is missing (…)" and
// reads as empty; nothing here fails towards its callers.
//
// Thread rules: each table is built under its own once-only guard; the seen set has one lock;
// writes of the seen file are serialised by a second lock, taken after the first is released.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ask/word_forms.h"
#include "assistant_text/established/established_answers.h"
#include "assistant_text/holders/office_holders.h"
#include "text/humour/joke_bank.h"

namespace vireth::knowledge {

// The log target of the tables (the knowledge module's own).
inline constexpr std::string_view kTablesLog = "vireth_app_lib::knowledge";

// One row of "resources/knowledge/office-holders.tsv" (the columns are those of the holder rules).
using DatedHolderRow = text::holders::HolderRow;
using HumourEntry = text::humour::HumourRow;
using HumourBank = std::vector<HumourEntry>;
using HumourSeenSet = text::humour::HumourSeenSet;

// Filled by `add_knowledge_tables` in src/shell/program/command_surface.cpp.
struct KnowledgeFolders {
  // The application's resources folder and data folder; none when they cannot be determined.
  std::function<std::optional<std::filesystem::path>()> resources = [] { return std::nullopt; };
  std::function<std::optional<std::filesystem::path>()> data = [] { return std::nullopt; };
  // The resources the build made (the meaning lists from WordNet), read where the resources
  // folder lacks a file.
  std::function<std::optional<std::filesystem::path>()> built_resources = [] { return std::nullopt; };
  // The system dictionary the meaning lookup asks (a definition text for a word, or none); empty:
  // none. The shell sets the platform's.
  std::function<std::optional<std::string>(std::string_view)> system_dictionary;
  // The process runs a built-in self-test: the seen list neither reads nor writes its file.
  std::function<bool()> self_test = [] { return false; };
};

class KnowledgeTables {
 public:
  explicit KnowledgeTables(KnowledgeFolders folders = {});
  KnowledgeTables(const KnowledgeTables&) = delete;
  KnowledgeTables& operator=(const KnowledgeTables&) = delete;

  // The whole file at the path inside the resources folder, else inside the built resources;
  // empty text (and the warning) when neither has it.
  std::string read_knowledge_resource(std::string_view relative_path) const;

  const std::vector<DatedHolderRow>& dated_facts_table();
  const HumourBank& humour_bank();
  const std::vector<text::established::EstablishedAnswer>& established_answers();
  // The idiom list, the Wiktionary idiom list and the WordNet list, in that order.
  const std::vector<text::ask::MeaningTable>& meaning_lists();

  // The system dictionary of the folders (empty: none).
  const std::function<std::optional<std::string>(std::string_view)>& system_dictionary() const {
    return folders_.system_dictionary;
  }

  std::optional<std::filesystem::path> humour_seen_path() const;
  HumourSeenSet humour_seen_copy();
  // Records that the bank joke was told and stores the list when it is new.
  void save_humour_seen(std::uint32_t id);

  std::vector<DatedHolderRow> load_dated_facts_table() const;
  HumourBank load_humour_bank() const;
  std::vector<text::established::EstablishedAnswer> load_established_answers() const;
  std::vector<text::ask::MeaningTable> load_meaning_lists() const;

 private:
  void load_humour_seen();  // the seen lock held

  KnowledgeFolders folders_;
  std::once_flag dated_once_, humour_once_, established_once_, meanings_once_;
  std::vector<DatedHolderRow> dated_;
  HumourBank humour_;
  std::vector<text::established::EstablishedAnswer> established_;
  std::vector<text::ask::MeaningTable> meanings_;

  std::mutex seen_lock_;
  bool seen_loaded_ = false;
  HumourSeenSet seen_;
  std::uint64_t seen_version_ = 0;

  std::mutex write_lock_;
  std::uint64_t written_version_ = 0;
};

// The process's tables. The shell sets their folders once at start-up, before the first use;
// until then every file reads as missing.
void set_knowledge_folders(KnowledgeFolders folders);
KnowledgeTables& knowledge_tables();

// The shared tables of the process, by the names their users know them by.
const std::vector<DatedHolderRow>& dated_facts_table();
std::string read_knowledge_resource(std::string_view relative_path);
void save_humour_seen(std::uint32_t id);

}  // namespace vireth::knowledge
