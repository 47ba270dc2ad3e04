// The install and roll-back as renames inside the knowledge folder.
#include "assistant/knowledge/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "knowledge/sign/signatures.h"
#include "models/model_download_manager/sha256.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::expected<void, std::string> rename_file(FileService& files, const fs::path& from, const fs::path& to) {
  if (files.rename(from, to) != 0) return std::unexpected("rename: " + std::string(std::strerror(errno)));
  return {};
}

void restore_previous_locked(const fs::path& file, FileService& files = system_files()) {
  const auto prev = path_with_suffix(file, ".prev");
  if (!path_present(prev)) return;
  remove_quietly(file);
  remove_quietly(path_with_suffix(file, ".sig"));
  files.rename(prev, file);
  const auto prev_sig = path_with_suffix(file, ".prev.sig");
  files.rename(prev_sig, path_with_suffix(file, ".sig"));
}

std::expected<void, std::string> move_present(FileService& files, const fs::path& from, const fs::path& to) {
  if (!path_present(from)) return {};
  return rename_file(files, from, to);
}

}  // namespace

bool path_present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::mutex& knowledge_file_lock(const fs::path& file) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[file.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::expected<void, std::string> move_if_exists(const fs::path& from, const fs::path& to) {
  return move_present(system_files(), from, to);
}

void restore_previous(const fs::path& file) {
  std::lock_guard lock(knowledge_file_lock(file));
  restore_previous_locked(file);
}

std::expected<KnowledgeFileInfo, std::string> install_knowledge_file(const fs::path& download,
                                                                     const fs::path& download_signature,
                                                                     const fs::path& destination, bool is_pack,
                                                                     FileService& files) {
  const auto drop_download = [&] {
    remove_quietly(download);
    remove_quietly(download_signature);
  };
  const auto verified = verify_pack_signature(download, download_signature, is_pack, destination);
  if (!verified) {
    drop_download();
    return std::unexpected(verified.error());
  }
  std::lock_guard lock(knowledge_file_lock(destination));
  const bool replacing = path_present(destination);
  if (replacing) {
    if (const auto installed = check_knowledge_pack(destination, is_pack)) {
      const auto mine = parse_built_date(verified->built);
      const auto theirs = parse_built_date(installed->built);
      if (mine && theirs && *mine < *theirs) {
        drop_download();
        return std::unexpected("older than the installed file (" + verified->built + " < " + installed->built + ")");
      }
    }
    const auto sig = path_with_suffix(destination, ".sig");
    const auto prev = path_with_suffix(destination, ".prev");
    const auto prev_sig = path_with_suffix(destination, ".prev.sig");
    remove_quietly(prev);
    remove_quietly(prev_sig);
    auto moved = move_present(files, sig, prev_sig);
    if (moved) moved = move_present(files, destination, prev);
    if (!moved) {
      (void)move_present(files, prev_sig, sig);
      drop_download();
      return std::unexpected(moved.error());
    }
  }
  auto placed = rename_file(files, download_signature, path_with_suffix(destination, ".sig"));
  if (placed) placed = rename_file(files, download, destination);
  if (!placed) {
    restore_previous_locked(destination, files);
    drop_download();
    return std::unexpected(placed.error());
  }
  auto info = check_knowledge_pack(destination, is_pack);
  if (!info) {
    restore_previous_locked(destination, files);
    return std::unexpected(info.error());
  }
  return info;
}

std::expected<std::string, std::string> file_sha256_hex(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open: " + std::string(std::strerror(errno)));
  ::close(fd);
  auto digest = model_download::sha256_of_file(path, 65536);
  if (!digest) return std::unexpected("read: " + digest.error());
  return digest;
}

std::optional<KnowledgeFileInfo> verified_or_previous(const fs::path& file, bool is_pack) {
  std::lock_guard lock(knowledge_file_lock(file));
  const auto verify_installed = [&]() -> std::optional<KnowledgeFileInfo> {
    if (!path_present(file)) return std::nullopt;
    auto info = verify_pack_signature(file, path_with_suffix(file, ".sig"), is_pack, file);
    return info ? std::optional(std::move(*info)) : std::nullopt;
  };
  if (auto installed = verify_installed()) return installed;
  const auto prev = path_with_suffix(file, ".prev");
  if (!path_present(prev)) return std::nullopt;
  if (!verify_pack_signature(prev, path_with_suffix(file, ".prev.sig"), is_pack, file)) return std::nullopt;
  restore_previous_locked(file);
  return verify_installed();
}

}  // namespace vireth::knowledge
