// Reads tensor data out of the file a File was read from, into buffers the caller provides.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tensor/gguf/file.h"
#include "tensor/gguf/file_handle.h"
#include "tensor/gguf/result.h"

namespace vt::gguf {

class DataReader {
 public:
  // Opens `path`, which must still have the size it had when `file` was read from it. `file` must
  // remain live while this reader is in use.
  static Result<DataReader> open(const std::string& path, const File& file);

  // Reads the data of tensor `i` of the file into `dst`, which must be exactly the tensor's size.
  // Several threads may read at once.
  Result<void> read(size_t i, std::span<uint8_t> dst) const;

 private:
  DataReader(detail::FileHandle handle, const File& file, std::string path)
      : handle_(std::move(handle)), file_(&file), path_(std::move(path)) {}

  detail::FileHandle handle_;
  const File* file_;
  std::string path_;
};

}  // namespace vt::gguf
