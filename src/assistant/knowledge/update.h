// Keeping the knowledge files current: the facts file in use, the update server's manifests and
// the download of an offered file (resumed, retried, checked, installed), the schedule in
// "state.json", the run state shared with the commands ("knowledge-progress" events, the last
// error), the update thread "knowledge-update", and the four knowledge commands.
//
// Thread rules: `knowledge_running` admits one update or download run at a time; `downloading`,
// `last_error` and the schedule each have their own lock, held only to copy or replace a value.
// Downloads and installs block: they run on the update thread or on a runtime task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/knowledge/file_service.h"
#include "assistant/knowledge/knowledge_app.h"
#include "knowledge/facts/facts_db.h"
#include "knowledge/pack/knowledge_file.h"

namespace vireth::knowledge {

// ---- the facts file in use ----
std::optional<VerifiedFile> facts_db_path(const KnowledgeApp& app);
// Never fails to its caller: a failure is logged with the length of its message only.
std::optional<FactsDb> open_facts_db(const KnowledgeApp& app);

// ---- manifests and downloads ----
struct Manifest {
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
  std::string built;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Checks a manifest's text (as fetched) for `kind`.
std::expected<Manifest, std::string> parse_knowledge_manifest(std::string_view body, std::string_view kind);
// GET of a small resource, at most 65,536 bytes, ended at the deadline the largest such answer
// has by its size ("the answer did not finish within N seconds").
std::expected<std::string, std::string> fetch_small_body(const KnowledgeApp& app, const std::string& url);
std::expected<Manifest, std::string> read_knowledge_manifest(const KnowledgeApp& app, const std::string& base,
                                                             std::string_view kind);

// Deletes the unfinished downloads of `kind` in `folder`, sparing those whose name begins with
// `keep`, and those of a longer language tag whose pack is installed or being downloaded.
void remove_stale_downloads(const std::filesystem::path& folder, std::string_view kind,
                            const std::optional<std::string>& keep);

// Made by `update_facts` and `update_pack` in update.cpp (this folder); `progress` feeds their
// KnowledgeProgressReporter.
struct DownloadRequest {
  std::filesystem::path destination;
  std::string kind;
  std::string base;
  Manifest manifest;
  std::function<void(std::uint64_t)> progress;
  bool is_pack = true;
};
// The transfer into the partial file (0600), its checksum, signature and install. All attempts
// together end at the deadline the size gives (`model_download::transfer_deadline`): "the
// download did not finish within {n} seconds", the partial file kept for the next download.
std::expected<KnowledgeFileInfo, std::string> download_knowledge_file(const KnowledgeApp& app,
                                                                      const DownloadRequest& request);

// ---- the schedule ----
struct KnowledgeState {
  std::optional<std::uint64_t> last_facts;
  std::map<std::string, std::uint64_t> last_packs;
  std::map<std::string, Manifest> available;
  friend bool operator==(const KnowledgeState&, const KnowledgeState&) = default;
};
KnowledgeState read_knowledge_state(const std::filesystem::path& folder);
// Replaces the folder's state.json through "state.json.tmp"; a failed save leaves the old one.
std::expected<void, std::string> save_knowledge_state(const std::filesystem::path& folder, const KnowledgeState& state,
                                                      FileService& files = system_files());

std::vector<std::string> installed_pack_languages(const std::filesystem::path& folder);

// ---- the run state ----
struct KnowledgeProgress {
  std::string lang;  // a language tag, or "facts"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const KnowledgeProgress&, const KnowledgeProgress&) = default;
};
nlohmann::ordered_json progress_json(const KnowledgeProgress& progress);

// Takes the run flag; false when a run holds it.
bool begin_knowledge_run();
void finish_knowledge_run();
std::optional<KnowledgeProgress> current_download();
std::optional<std::string> last_knowledge_error();
void set_knowledge_progress(const KnowledgeApp& app, const std::optional<KnowledgeProgress>& progress);
std::expected<void, std::string> record_knowledge_outcome(std::expected<void, std::string> result,
                                                          std::string_view label);

// Publishes a download's progress: the first report, one every 250 ms, and the last.
class KnowledgeProgressReporter {
 public:
  KnowledgeProgressReporter(const KnowledgeApp& app, std::string label, std::uint64_t total);
  void operator()(std::uint64_t done);

 private:
  const KnowledgeApp* app_;
  std::string label_;
  std::uint64_t total_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// ---- updates ----
std::expected<void, std::string> update_facts(const KnowledgeApp& app);
std::expected<void, std::string> update_pack(const KnowledgeApp& app, const std::string& lang, bool install_missing);
void knowledge_look(const KnowledgeApp& app);
// The body of the "knowledge-update" thread; returns once the quitting flag is seen.
void knowledge_update_task(const KnowledgeApp& app);
// Starts the update thread once per process.
void start_knowledge_updates(const KnowledgeApp& app);

// ---- the commands ----
struct InstalledPack {
  std::string lang;
  std::string built;
  std::uint64_t size_bytes = 0;
  std::uint64_t articles = 0;
};
struct AvailablePack {
  std::string lang;
  std::string built;
  std::uint64_t size_bytes = 0;
};
struct KnowledgeStatus {
  std::optional<std::string> facts_built;
  std::vector<InstalledPack> packs;
  std::vector<AvailablePack> available;
  std::optional<KnowledgeProgress> downloading;
  std::optional<std::string> last_error;
};
nlohmann::ordered_json status_json(const KnowledgeStatus& status);

KnowledgeStatus knowledge_status_snapshot(const KnowledgeApp& app);
std::expected<void, std::string> knowledge_update(const KnowledgeApp& app);
std::expected<void, std::string> knowledge_download(const KnowledgeApp& app, const std::string& lang);
std::expected<void, std::string> knowledge_remove(const KnowledgeApp& app, const std::string& lang);

}  // namespace vireth::knowledge
