// The knowledge files' system calls and whole-file writes (see the header).
#include "assistant/knowledge/file_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vireth::knowledge {
namespace {

// The system's text for the failure the last call set errno to.
std::string last_failure() { return std::strerror(errno); }

void remove_left_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

int FileService::open(const std::filesystem::path& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }
ssize_t FileService::write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FileService::fsync(int fd) { return ::fsync(fd); }
int FileService::close(int fd) { return ::close(fd); }
int FileService::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str());
}

FileService& system_files() {
  static FileService files;
  return files;
}

std::expected<void, std::string> write_whole_file(FileService& files, const std::filesystem::path& file,
                                                  std::string_view bytes) {
  const int fd = files.open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_failure());
  std::expected<void, std::string> written;
  std::size_t done = 0;
  while (written && done < bytes.size()) {
    const ssize_t n = files.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) written = std::unexpected(last_failure());
    else done += static_cast<std::size_t>(n);
  }
  if (written && files.fsync(fd) != 0) written = std::unexpected(last_failure());
  if (files.close(fd) != 0 && written) written = std::unexpected(last_failure());
  if (!written) remove_left_file(file);
  return written;
}

std::expected<void, std::string> replace_whole_file(FileService& files, const std::filesystem::path& file,
                                                    const std::filesystem::path& temporary, std::string_view bytes) {
  if (auto written = write_whole_file(files, temporary, bytes); !written) return written;
  if (files.rename(temporary, file) != 0) {
    std::string error = "rename: " + last_failure();
    remove_left_file(temporary);
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace vireth::knowledge
