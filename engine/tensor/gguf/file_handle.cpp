// Opening regular files for reading.
#include "tensor/gguf/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tensor/gguf/message.h"

namespace vt::gguf::detail {

Result<FileHandle> FileHandle::open(const std::string& path) {
  // Opened without blocking, so that a FIFO or a device is refused instead of waiting for a writer;
  // a regular file then reads as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error("cannot open \"", path, "\": ", std::strerror(errno));
  FileHandle handle(fd, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0) return error("cannot stat \"", path, "\": ", std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return error("\"", path, "\" is not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return error("cannot read \"", path, "\": ", std::strerror(errno));
  handle.size_ = static_cast<uint64_t>(st.st_size);
  return handle;
}

bool FileHandle::read_at(uint64_t offset, void* dst, size_t n) const {
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vt::gguf::detail
