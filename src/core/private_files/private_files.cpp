// Private files and folders.
#include "core/private_files/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vireth::files {
namespace {

std::string errno_text(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

std::expected<void, std::string> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(path));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(errno_text(path));
  return {};
}

}  // namespace

std::expected<void, std::string> make_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  if (const auto parent = dir.parent_path(); parent != dir) {
    if (auto made = make_private_folder(parent); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && std::filesystem::is_directory(dir, ec))) {
    return std::unexpected(errno_text(dir));
  }
  return {};
}

namespace {

// 0700 for a folder of this user's that others may enter or read.
std::optional<std::string> tighten_one(const std::filesystem::path& dir, bool follow_link) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::nullopt;  // not a folder (or a link inside the tree): left alone
  struct stat st {};
  std::optional<std::string> problem;
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::fchmod(fd, st.st_mode & 0700) != 0) {
    problem = errno_text(dir);
  }
  ::close(fd);
  return problem;
}

}  // namespace

std::vector<std::string> tighten_private_folder(const std::filesystem::path& dir) {
  std::vector<std::string> problems;
  if (auto problem = tighten_one(dir, true)) problems.push_back(*problem);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
    if (auto problem = tighten_one(entry.path(), false)) problems.push_back(*problem);
  }
  return problems;
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(file));
  ::fchmod(fd, 0600);
  auto written = write_all(fd, bytes, file);
  if (::close(fd) != 0 && written) written = std::unexpected(errno_text(file));
  return written;
}

std::expected<void, std::string> write_private_file_atomically(const std::filesystem::path& file,
                                                               std::string_view bytes) {
  if (auto made = make_private_folder(file.parent_path()); !made) return made;
  // A temporary name of its own in the same folder, so that writers in other processes never
  // share one and the rename stays within one file system.
  std::string name = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(file));
  const std::filesystem::path temp = name;
  ::fchmod(fd, 0600);
  auto written = write_all(fd, bytes, temp);
  if (::close(fd) != 0 && written) written = std::unexpected(errno_text(temp));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const auto error = errno_text(file);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (const int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<std::size_t, std::string> remove_unfinished_copies(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".";
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const bool temporary_name = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                            [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!temporary_name || entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    if (::unlink(entry.path().c_str()) != 0) return std::unexpected(errno_text(entry.path()));
    ++removed;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(folder.string() + ": " + ec.message());
  return removed;
}

std::expected<void, std::string> touch_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(file));
  ::close(fd);
  return {};
}

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace vireth::files
