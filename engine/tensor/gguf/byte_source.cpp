// Sequential bounded reads from memory or a file descriptor.
#include "tensor/gguf/byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vt::gguf::detail {
namespace {
constexpr size_t kWindowBytes = 1 << 16;
}

ByteSource::ByteSource(std::span<const uint8_t> bytes) : window_(bytes), size_(bytes.size()) {}

ByteSource::ByteSource(int fd, uint64_t size) : size_(size), fd_(fd) {}

bool ByteSource::refill() {
  if (fd_ < 0 || io_failed_) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, size_ - pos_));
  buffer_.resize(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(pos_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      io_failed_ = true;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  window_ = buffer_;
  window_start_ = pos_;
  return true;
}

bool ByteSource::read(void* dst, size_t n) {
  if (n > remaining()) return false;
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    const uint64_t in_window = pos_ - window_start_;
    if (in_window >= window_.size()) {
      if (!refill()) return false;
      continue;
    }
    const size_t take = std::min<size_t>(n, window_.size() - static_cast<size_t>(in_window));
    std::memcpy(out, window_.data() + in_window, take);
    out += take;
    n -= take;
    pos_ += take;
  }
  return true;
}

}  // namespace vt::gguf::detail
