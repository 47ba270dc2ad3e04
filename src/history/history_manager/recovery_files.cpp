// Listing of the crash-recovery recordings folder, and its stray saved markers cleared.
#include "history/history_manager/recovery_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/logging/log.h"
#include "history/history_manager/history_manager.h"
#include "history/history_manager/log_target.h"
#include "text/utf8_chars.h"

namespace vireth::history {

std::vector<RecoveryFile> list_recovery_files(const std::filesystem::path& folder) {
  std::vector<RecoveryFile> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    VIRETH_WARN(kLogTarget, "Failed to read recovery directory {}: {}", folder.string(), ec.message());
    return files;
  }
  for (auto i = std::filesystem::begin(it); i != std::filesystem::end(it); i.increment(ec)) {
    if (ec) {
      VIRETH_WARN(kLogTarget, "Failed to read a recovery directory entry: {}", ec.message());
      break;
    }
    const auto name = i->path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (name.size() < 12 || !name.starts_with("session_") || !name.ends_with(".wav")) continue;
    struct stat st{};
    if (lstat(i->path().c_str(), &st) != 0) {
      VIRETH_WARN(kLogTarget, "Failed to read metadata for recovery file {}: {}", log::escaped(name), std::strerror(errno));
      continue;
    }
    // A recording that never got its first byte (a full disk at its start) holds nothing to recover.
    if (st.st_size == 0) continue;
    if (st.st_mtim.tv_sec < 0) {
      VIRETH_WARN(kLogTarget, "Failed to read modified time for recovery file {}", log::escaped(name));
      continue;
    }
    files.push_back({name.substr(8, name.size() - 12), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                     static_cast<std::uint64_t>(st.st_size)});
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const RecoveryFile& a, const RecoveryFile& b) { return a.modified > b.modified; });
  return files;
}

RecoverySession to_recovery_session(const RecoveryFile& file) {
  return {file.session_id, static_cast<std::int64_t>(file.modified), file.size};
}

void remove_stray_saved_markers(const std::filesystem::path& folder) {
  constexpr std::string_view kPrefix = "session_";
  constexpr std::string_view kMarker = ".saved";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;  // no folder, no markers; the listing reports an unreadable one
  std::vector<std::string> stray;
  for (auto i = std::filesystem::begin(it); i != std::filesystem::end(it); i.increment(ec)) {
    if (ec) break;
    const auto name = i->path().filename().string();
    if (name.size() < kPrefix.size() + kMarker.size() || !name.starts_with(kPrefix) || !name.ends_with(kMarker)) continue;
    const std::string id = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kMarker.size());
    std::error_code missing;
    if (!std::filesystem::exists(folder / (std::string(kPrefix) + id + ".wav"), missing) && !missing) stray.push_back(id);
  }
  for (const auto& id : stray) remove_saved_marker(folder, id);
  if (!stray.empty()) VIRETH_DEBUG(kLogTarget, "Removed {} saved marker(s) without a recovery WAV", stray.size());
}

}  // namespace vireth::history
