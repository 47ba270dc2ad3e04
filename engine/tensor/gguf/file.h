// A GGUF file as read: version, key-value pairs, tensor infos, alignment and the start of the data
// section. Tensor data stays in the file; DataReader (data_reader.h) reads it.
//
// Everything is checked while reading: a file that is truncated, inconsistent or hostile gives an
// error with a message, never a crash, a read past its end or an allocation larger than the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/value_type.h"
#include "tensor/types.h"

namespace vt::gguf {

inline constexpr uint32_t kMaxDims = 4;
inline constexpr size_t kMaxNameBytes = 63;

struct TensorInfo {
  std::string name;                      // at most kMaxNameBytes bytes
  Type type = Type::F32;
  uint32_t n_dims = 1;                   // 1 to kMaxDims
  std::array<int64_t, kMaxDims> ne = {1, 1, 1, 1};  // elements per dimension; unused ones are 1
  uint64_t offset = 0;                   // bytes from the start of the data section, aligned
  uint64_t size = 0;                     // bytes of data
};

struct Kv;

class File {
 public:
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  uint32_t version() const { return version_; }
  uint32_t alignment() const { return alignment_; }
  // Byte offset of the data section from the start of the file.
  uint64_t data_offset() const { return data_offset_; }
  // Size of the file (or buffer) when it was read.
  uint64_t file_size() const { return file_size_; }

  // Key-value pairs, in file order. `id` arguments are indexes below kv_count(); the accessors that
  // return a Result also fail, rather than misbehave, for any other id.
  size_t kv_count() const;
  std::optional<size_t> find_key(std::string_view key) const;
  std::string_view key(size_t id) const;
  ValueType kv_type(size_t id) const;

  // The value of a scalar pair; fails when the pair has another type.
  template <Scalar T>
  Result<T> get(size_t id) const;
  Result<std::string_view> get_string(size_t id) const;

  // Arrays: element type, length and elements; each fails when the pair is not an array, holds
  // another element type or `index` is past its end.
  Result<ValueType> array_type(size_t id) const;
  Result<size_t> array_size(size_t id) const;
  template <Scalar T>
  Result<T> get_array_element(size_t id, size_t index) const;
  Result<std::string_view> get_array_string(size_t id, size_t index) const;

  // Tensor infos, in file order; `i` must be below tensor_count().
  size_t tensor_count() const { return tensors_.size(); }
  std::optional<size_t> find_tensor(std::string_view name) const;
  const TensorInfo& tensor(size_t i) const { return tensors_[i]; }

 private:
  friend class Parser;
  File();
  Result<const Kv*> kv_at(size_t id) const;
  Result<const Kv*> array_at(size_t id, ValueType elem_type, size_t index) const;

  uint32_t version_ = 0;
  uint32_t alignment_ = 0;
  uint64_t data_offset_ = 0;
  uint64_t file_size_ = 0;
  std::vector<Kv> kvs_;
  std::map<std::string, size_t, std::less<>> kv_index_;
  std::vector<TensorInfo> tensors_;
  std::map<std::string, size_t, std::less<>> tensor_index_;
};

// Reads the file at `path`.
Result<File> open(const std::string& path);

// Reads a whole file held in memory; the bytes are not kept.
Result<File> parse(std::span<const uint8_t> bytes);

}  // namespace vt::gguf
