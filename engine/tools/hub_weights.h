// The weights of a model hub checkpoint folder as the converters read them: one safetensors file
// or the shards an index names, each tensor found by its hub name and checked against the sizes
// the converter expects, the values written back in the engine's element types. Shared by the
// converters of hub checkpoints to the engine's model files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tensor/gguf/result.h"
#include "tensor/safetensors/file.h"
#include "tensor/types.h"

namespace transcribe::convert {

// Unwraps a Result into `out`, or returns its error from the enclosing function.
#define TAKE(out, expr)         \
  do {                          \
    auto r_ = (expr);           \
    if (!r_) return r_.error(); \
    out = std::move(*r_);       \
  } while (0)

class HubWeights {
 public:
  // Opens the folder's files; each tensor is then found by name in constant time, whatever the
  // number of shards.
  vt::gguf::Result<void> open(const std::filesystem::path& folder);

  // The tensor of that name (with or without the "model." prefix), or null; marks it used.
  const vt::safetensors::TensorInfo* find(const std::string& name, const vt::safetensors::File** file);

  // Whether the files hold the tensor `hub` with the shape `ne` (fastest dimension first), without
  // reading it; the error names the tensor, and `what` (the engine's name) when it is missing.
  vt::gguf::Result<void> check(const std::string& hub, const std::vector<int64_t>& ne, const std::string& what);

  // The values of the tensor `hub`, checked as `check` does. Values that are not finite are kept
  // and noted in `warnings`.
  vt::gguf::Result<std::vector<float>> values(const std::string& hub, const std::vector<int64_t>& ne,
                                              const std::string& what);

  // The first tensor of the files no converter step took, or empty.
  std::string unused() const;

  // One line per tensor read whose values are not all finite, naming it.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  struct Place {
    const vt::safetensors::File* file;
    const vt::safetensors::TensorInfo* tensor;
  };

  // The tensor `hub` found and checked as `check` says.
  vt::gguf::Result<Place> locate(const std::string& hub, const std::vector<int64_t>& ne, const std::string& what);

  std::vector<vt::safetensors::File> files_;
  std::unordered_map<std::string, Place> by_name_;  // the first file's tensor where names repeat
  std::unordered_set<std::string> used_;
  std::vector<std::string> warnings_;
};

// "[a, b, …]".
std::string shape_text(const std::vector<int64_t>& s);

// The values in element type `type` (F32, F16 or a block type whose rows the size allows).
std::vector<uint8_t> to_bytes(vt::Type type, const std::vector<float>& v);

}  // namespace transcribe::convert
