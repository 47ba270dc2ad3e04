// Reading tensor data with positioned reads.
#include "tensor/gguf/data_reader.h"

#include "tensor/gguf/message.h"

namespace vt::gguf {

using detail::error;

Result<DataReader> DataReader::open(const std::string& path, const File& file) {
  auto handle = detail::FileHandle::open(path);
  if (!handle) return handle.error();
  if (handle->size() != file.file_size()) {
    return error("\"", path, "\" is ", handle->size(), " bytes, not the ", file.file_size(),
                 " bytes it had when it was read");
  }
  return DataReader(std::move(*handle), file, path);
}

Result<void> DataReader::read(size_t i, std::span<uint8_t> dst) const {
  if (i >= file_->tensor_count()) {
    return error("no tensor with index ", i, " (the file has ", file_->tensor_count(), ")");
  }
  const TensorInfo& t = file_->tensor(i);
  if (dst.size() != t.size) {
    return error("tensor \"", t.name, "\" has ", t.size, " bytes of data, not the ", dst.size(), " of the buffer");
  }
  // The reader checked that the data lies inside the file.
  const uint64_t start = file_->data_offset() + t.offset;
  if (!handle_.read_at(start, dst.data(), dst.size()))
    return error("cannot read the ", t.size, " bytes of tensor \"", t.name, "\" from \"", path_, "\"");
  return {};
}

}  // namespace vt::gguf
