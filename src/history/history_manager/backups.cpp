// Database copies before migrations and renames.
#include "history/history_manager/backups.h"

#include <sys/stat.h>

#include <algorithm>

#include "text/utf8_chars.h"

namespace vireth::history {
namespace {

Result<std::filesystem::path> copy_to(const std::filesystem::path& db_path, const std::string& suffix) {
  const auto target = db_path.parent_path() / (database_file_name(db_path) + suffix);
  std::error_code ec;
  std::filesystem::copy_file(db_path, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    // A copy cut short (a full disk) is no backup: left behind, it would count among the kept ones.
    std::error_code removed;
    std::filesystem::remove(target, removed);
    return std::unexpected(ec.message());
  }
  return target;
}

}  // namespace

std::string database_file_name(const std::filesystem::path& db_path) {
  const auto name = db_path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return "history.db";
  return name;
}

Result<std::filesystem::path> backup_before_migration(const std::filesystem::path& db_path, std::int32_t version,
                                                      std::int64_t now) {
  return copy_to(db_path, ".before-v" + std::to_string(version) + "-" + std::to_string(now) + ".bak");
}

Result<std::filesystem::path> backup_before_renames(const std::filesystem::path& db_path, std::int64_t now) {
  return copy_to(db_path, ".before-renames-" + std::to_string(now) + ".bak");
}

std::vector<std::filesystem::path> list_migration_backups(const std::filesystem::path& db_path) {
  const auto name = db_path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return {};
  const auto folder = db_path.has_parent_path() ? db_path.parent_path() : std::filesystem::path(".");
  const std::string prefix = name + ".before-v";
  struct Found {
    std::filesystem::path path;
    timespec mtime;
  };
  std::vector<Found> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const auto& entry : it) {
    const auto entry_name = entry.path().filename().string();
    if (!text::is_valid_utf8(entry_name) || !entry_name.starts_with(prefix) || !entry_name.ends_with(".bak")) continue;
    struct stat st{};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    found.push_back({entry.path(), st.st_mtim});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    return a.mtime.tv_nsec > b.mtime.tv_nsec;
  });
  std::vector<std::filesystem::path> paths;
  for (auto& f : found) paths.push_back(std::move(f.path));
  return paths;
}

void prune_migration_backups(const std::filesystem::path& db_path) {
  const auto backups = list_migration_backups(db_path);
  for (std::size_t i = kKeptMigrationBackups; i < backups.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(backups[i], ec);
  }
}

}  // namespace vireth::history
