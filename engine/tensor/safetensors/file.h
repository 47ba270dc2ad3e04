// Safetensors weight files: an 8-byte little-endian header length, a JSON header naming each
// tensor's element type, shape and byte range, then the data. The reader checks every claim of
// the header against the file before anything is read: the header lies inside the file, each
// byte range inside the data area, and each range holds exactly the element size times the
// shape's product. Used by the converters of hub checkpoints.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tensor/gguf/result.h"

namespace vt::safetensors {

using gguf::Error;
using gguf::Result;

// The element types read: 32-bit floats, IEEE halves and bfloat16.
enum class DType { F32, F16, BF16 };

std::string_view dtype_name(DType t);
size_t dtype_size(DType t);

struct TensorInfo {
  std::string name;
  DType dtype = DType::F32;
  std::vector<int64_t> shape;  // slowest dimension first, as the header gives it
  uint64_t begin = 0, end = 0;  // byte range within the data area
  uint64_t count() const;       // elements (1 for a scalar)
};

// The header's largest accepted length: a longer one is refused before it is read.
inline constexpr uint64_t kMaxHeaderBytes = 100'000'000;

class File {
 public:
  const std::string& path() const { return path_; }
  uint64_t file_size() const { return file_size_; }
  uint64_t data_offset() const { return 8 + header_size_; }
  const std::vector<TensorInfo>& tensors() const { return tensors_; }
  const TensorInfo* find(std::string_view name) const;
  // The string pairs of "__metadata__".
  const std::map<std::string, std::string>& metadata() const { return metadata_; }

  // The tensor's values as 32-bit floats, read from the file this was opened from.
  Result<std::vector<float>> read_f32(const TensorInfo& t) const;

 private:
  friend Result<File> parse_header(std::string_view json, uint64_t file_size);
  friend Result<File> open(const std::string& path);

  std::string path_;
  uint64_t file_size_ = 0, header_size_ = 0;
  std::vector<TensorInfo> tensors_;  // in header order
  std::map<std::string, std::string> metadata_;
};

// Checks the JSON header of a file of `file_size` bytes whose header is `json` long.
Result<File> parse_header(std::string_view json, uint64_t file_size);
// A whole file held in memory (what the fuzzing run feeds).
Result<File> parse(std::span<const uint8_t> bytes);
// Reads and checks the header of the file at `path`; the data stay on disk.
Result<File> open(const std::string& path);

// `count` elements of `dtype` at `bytes` as 32-bit floats.
std::vector<float> to_f32(DType dtype, const uint8_t* bytes, uint64_t count);

}  // namespace vt::safetensors
