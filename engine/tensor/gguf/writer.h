// Builds a GGUF file (version 3): key-value pairs of every type, tensor infos and tensor data, each
// tensor's data starting at a multiple of the alignment ("general.alignment", 32 when not set).
// Used by the tools that make test fixtures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/gguf/value_type.h"
#include "tensor/types.h"

namespace vt::gguf {

struct Kv;

class Writer {
 public:
  Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // Setting a key that is already set keeps its place and replaces its value.
  template <Scalar T>
  void set(std::string_view key, T value);
  void set_string(std::string_view key, std::string_view value);
  template <Scalar T>
  void set_array(std::string_view key, const std::vector<T>& values);
  void set_string_array(std::string_view key, const std::vector<std::string>& values);

  // Adds a tensor of `ne.size()` dimensions whose data is `data` (copied), which must be exactly the
  // tensor's byte size. Fails on a bad or duplicate name, shape, type or data size.
  Result<void> add_tensor(std::string_view name, Type type, std::span<const int64_t> ne,
                          std::span<const uint8_t> data);

  // The whole file; fails when "general.alignment" is set to anything but a UINT32 power of two.
  Result<std::vector<uint8_t>> serialize() const;
  // Writes serialize() to `path`, replacing the file.
  Result<void> write_file(const std::string& path) const;

 private:
  struct Tensor;
  Kv& slot(std::string_view key);

  std::vector<Kv> kvs_;
  std::vector<Tensor> tensors_;
};

}  // namespace vt::gguf
