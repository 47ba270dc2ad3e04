// Sequential reads over a GGUF file's bytes, held in memory or read from an open file descriptor
// through a small window. It knows the total size up front, so every read can be checked against
// the bytes that remain before anything is allocated for it. Private to this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vt::gguf::detail {

class ByteSource {
 public:
  // Reads `bytes`, which must stay live while this source is in use.
  explicit ByteSource(std::span<const uint8_t> bytes);
  // Reads `size` bytes of `fd` from its start; `fd` stays owned by the caller and must stay open
  // while this source is in use.
  ByteSource(int fd, uint64_t size);

  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  uint64_t size() const { return size_; }
  uint64_t offset() const { return pos_; }
  uint64_t remaining() const { return size_ - pos_; }
  // True once a read of the file descriptor has failed or come back short.
  bool io_failed() const { return io_failed_; }

  // Copies the next `n` bytes to `dst`; false, copying nothing that counts, when fewer remain.
  bool read(void* dst, size_t n);

 private:
  bool refill();

  std::span<const uint8_t> window_;  // bytes starting at file offset window_start_
  uint64_t window_start_ = 0;
  uint64_t pos_ = 0;
  uint64_t size_ = 0;
  int fd_ = -1;
  bool io_failed_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace vt::gguf::detail
