// The background check of installed packs.
#include "assistant/knowledge/pack_check.h"

#include <mutex>
#include <set>
#include <thread>

#include "assistant/knowledge/install.h"
#include "core/logging/log.h"
#include "knowledge/sign/signatures.h"

namespace vireth::knowledge {
namespace {

std::mutex g_checks_lock;
std::set<std::string> g_checks_in_progress;

}  // namespace

std::expected<std::filesystem::path, std::string> knowledge_dir(const KnowledgeApp& app) {
  if (app.folder) return *app.folder;
  if (!app.data_dir) return std::unexpected(std::string("app data folder: not available"));
  auto data = app.data_dir();
  if (!data) return std::unexpected("app data folder: " + data.error());
  return *data / "knowledge";
}

void use_real_clock(KnowledgeApp& app) {
  if (!app.now_seconds) {
    app.now_seconds = [] {
      const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
      return s < 0 ? std::int64_t{0} : static_cast<std::int64_t>(s);
    };
  }
  if (!app.sleep) app.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

bool check_in_progress(const std::string& lang) {
  std::lock_guard lock(g_checks_lock);
  return g_checks_in_progress.contains(lang);
}

std::optional<VerifiedFile> verified_pack(const KnowledgeApp& app, const std::string& lang) {
  const auto known = verified_files().lookup(lang);
  if (const auto* file = std::get_if<VerifiedFile>(&known)) return *file;
  if (std::holds_alternative<NoneUsable>(known)) return std::nullopt;
  const auto dir = knowledge_dir(app);
  if (!dir) return std::nullopt;
  const auto file = *dir / (lang + ".db");
  std::optional<VerifiedFile> result;
  if (path_present(file) || path_present(path_with_suffix(file, ".prev"))) {
    if (auto info = verified_or_previous(file, true)) result = VerifiedFile{file, std::move(*info)};
  }
  if (!result && path_present(file)) VIRETH_WARN(kUpdateLog, "Knowledge: the {} pack fails its check; it is not used", lang);
  if (result) verified_files().remember(lang, *result);
  else verified_files().remember(lang, NoneUsable{});
  return result;
}

void run_knowledge_check(const KnowledgeApp& app, std::string lang) {
  (void)verified_pack(app, lang);
  std::lock_guard lock(g_checks_lock);
  g_checks_in_progress.erase(lang);
}

std::optional<std::filesystem::path> spawn_knowledge_check(const KnowledgeApp& app, const std::string& lang) {
  if (!is_valid_lang_tag(lang)) return std::nullopt;
  const auto known = verified_files().lookup(lang);
  if (const auto* file = std::get_if<VerifiedFile>(&known)) return file->path;
  if (std::holds_alternative<NoneUsable>(known)) return std::nullopt;
  {
    std::lock_guard lock(g_checks_lock);
    if (!g_checks_in_progress.insert(lang).second) return std::nullopt;
  }
  // The check reads and hashes the pack: work for the blocking pool, which the runtime's end
  // waits for.
  runtime::Runtime& pool = app.runtime ? *app.runtime : runtime::shared_runtime();
  try {
    (void)pool.spawn_blocking([&app, lang] {
      const runtime::ScopedThreadName named("knowledge-verify");  // "knowledge-verif"
      run_knowledge_check(app, lang);
    });
  } catch (const std::exception&) {
    std::lock_guard lock(g_checks_lock);
    g_checks_in_progress.erase(lang);
  }
  return std::nullopt;
}

bool english_pack_ready(const KnowledgeApp& app) { return spawn_knowledge_check(app, "en").has_value(); }

}  // namespace vireth::knowledge
