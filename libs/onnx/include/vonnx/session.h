// An inference session over one ONNX model: loading and checking the model, describing its inputs
// and outputs, reading its metadata and running it on the CPU.
// A session is used by one thread at a time; separate sessions are independent. Outputs are
// Tensor handles that stay valid after the session is gone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vonnx/tensor.h"

namespace vonnx {

// Every failure of this library is a value carrying its message.
struct Error {
  std::string message;
};
template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Graph optimisation levels. None keeps the graph as stored; every other level folds the parts of
// the graph that depend on initialisers only into constants when the session is made; Extended
// and above also fuse chains of nodes into single kernels (SiLU, GELU, matrix product + bias).
enum class OptimizationLevel : int { None = 0, Basic = 1, Extended = 2, Layout = 3, All = 99 };
// Parallel mode is accepted; nodes are executed one after the other in either mode.
enum class ExecutionMode : int { Sequential = 0, Parallel = 1 };

struct SessionOptions {
  // Threads of the kernels, the matrix products included (each thread a block of the product);
  // kernels with little work stay on the calling thread; 0 and 1 compute on the calling thread.
  // OpenBLAS runs single-threaded in the whole process, set once by the first session.
  int intra_op_threads = 0;
  // Accepted for compatibility; nodes run on the calling thread.
  int inter_op_threads = 0;
  OptimizationLevel optimization = OptimizationLevel::All;
  ExecutionMode execution_mode = ExecutionMode::Sequential;
  // Keeps the tensor memory a run frees for the next run of the same shapes; off, every run takes
  // fresh memory. Results are the same either way.
  bool enable_memory_pattern = true;
  // Configuration entries, key -> value. Known keys:
  //   "session.disable_prepacking": "1" leaves constant weights as stored instead of packing them at
  //   load for the products that read them; "0" (the default) packs them. Results are the same.
  // Making a session fails on any other key or value.
  std::map<std::string, std::string> config_entries;
};

// The configuration entry that turns the packing of constant weights at load off ("1") or on ("0").
inline constexpr std::string_view kDisablePrepackingKey = "session.disable_prepacking";

enum class ValueKind { Tensor, Sequence, Map, Optional, SparseTensor, Unknown };

// A declared input or output of the model.
struct ValueInfo {
  std::string name;
  ValueKind kind = ValueKind::Unknown;
  ElementType element_type = ElementType::Undefined;  // for tensors
  bool has_shape = false;         // false when the model declares no shape at all
  Shape shape;                    // -1 for a dimension that is not fixed
  std::vector<std::string> dim_names;  // the symbolic name of each dimension, "" when none
  std::string type_text;          // e.g. "tensor(float)[batch,sequence]", "sequence(tensor(int64))"

  bool is_tensor() const { return kind == ValueKind::Tensor; }
};

struct NamedTensor {
  std::string name;
  Tensor value;
};

// The outputs of one run, in the order that was asked for (the model's order by default).
class RunOutputs {
 public:
  size_t size() const { return values_.size(); }
  const NamedTensor& at(size_t index) const { return values_.at(index); }
  // The output named `name`, or nullptr.
  const Tensor* find(std::string_view name) const;
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  friend class Session;
  std::vector<NamedTensor> values_;
};

class Session {
 public:
  // Loads the model at `path`. External tensor data is read only from files inside the model's folder.
  static Result<Session> from_file(const std::filesystem::path& path, const SessionOptions& options = {});
  // Loads a model held in memory; such a model cannot reference external tensor data.
  static Result<Session> from_bytes(std::span<const std::byte> bytes, const SessionOptions& options = {});

  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Inputs the caller may feed (initialisers are not listed) and outputs, in the model's order.
  const std::vector<ValueInfo>& inputs() const;
  const std::vector<ValueInfo>& outputs() const;
  // The model's metadata property `key`, or nothing.
  std::optional<std::string> metadata(std::string_view key) const;
  // The highest version of the default operator set the model imports.
  int64_t opset() const;

  // Runs the model. Every declared input must be given; `output_names` empty asks for all outputs.
  // Input types, ranks and fixed dimensions are checked against the declarations (an input declared
  // 0-d accepts any shape, as models often declare one-element inputs so); bool elements must be
  // 0 or 1. Inputs are read, never written, and outputs may share their storage.
  Result<RunOutputs> run(std::span<const NamedTensor> inputs, std::span<const std::string> output_names = {});
  Result<RunOutputs> run(std::initializer_list<NamedTensor> inputs) {
    return run(std::span<const NamedTensor>(inputs.begin(), inputs.size()));
  }

  struct Impl;  // opaque: the compiled model

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vonnx
