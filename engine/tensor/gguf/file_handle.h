// A regular file opened for reading, with the size it had when opened; closed on destruction.
// The model-file readers' own: the GGUF reader here, the safetensors reader and the hub-folder
// converters.
#pragma once

#include <cstdint>
#include <string>

#include "tensor/gguf/result.h"

namespace vt::gguf::detail {

class FileHandle {
 public:
  // Fails with the file's name and the system's reason, or when it is not a regular file.
  static Result<FileHandle> open(const std::string& path);

  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  // Reads exactly `n` bytes at `offset` into `dst`; false when the file ends first or a read
  // fails. Several threads may read at once.
  bool read_at(uint64_t offset, void* dst, size_t n) const;

 private:
  FileHandle(int fd, uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  uint64_t size_ = 0;
};

// An open() failure's message without the GGUF reader's "gguf: " prefix, for the other readers
// that open their files with it.
inline std::string open_failure(const Error& e) {
  return e.message.starts_with("gguf: ") ? e.message.substr(6) : e.message;
}

}  // namespace vt::gguf::detail
