// Sessions: reading and checking a model file, describing it, and running it with checked inputs.
#include "vonnx/session.h"

#include <cstring>
#include <fstream>

#include <malloc.h>

#include "compile.h"
#include "buffers.h"
#include "executor.h"
#include "parallel.h"
#include "proto.h"
#include "tensor/blas_threads.h"
#include "type_check.h"

namespace vonnx {

using detail::fail;

// Operator set versions whose semantics the kernels implement.
constexpr int64_t kMinOpset = 1;
constexpr int64_t kMaxOpset = 20;

struct Session::Impl {
  std::shared_ptr<const detail::Plan> plan;
  std::vector<ValueInfo> inputs;
  std::vector<ValueInfo> outputs;
  std::vector<std::pair<std::string, std::string>> metadata;
  int64_t opset = 0;
  SessionOptions options;
  std::unique_ptr<detail::IntraOpPool> pool;  // the kernels' threads (intra_op_threads)
  detail::BufferCache buffers;                // tensor memory reused from run to run
};

namespace {

Status check_opsets(const onnx::ModelProto& model, std::map<std::string, int64_t>& opsets, int64_t& main_opset) {
  for (const auto& entry : model.opset_import()) {
    const std::string domain = entry.domain() == "ai.onnx" ? std::string() : entry.domain();
    opsets[domain] = std::max(opsets[domain], entry.version());
  }
  const auto it = opsets.find("");
  if (it == opsets.end()) return fail("model does not import the default operator set");
  main_opset = it->second;
  if (main_opset < kMinOpset || main_opset > kMaxOpset) {
    return fail("model uses operator set " + std::to_string(main_opset) + "; supported are " +
                std::to_string(kMinOpset) + " to " + std::to_string(kMaxOpset));
  }
  return {};
}

// Reads the configuration entries into `compile`; an unknown key or value is an error.
Status apply_config_entries(const SessionOptions& options, detail::CompileOptions& compile) {
  for (const auto& [key, value] : options.config_entries) {
    if (key != kDisablePrepackingKey) return fail("unknown session configuration entry '" + key + "'");
    if (value != "0" && value != "1") {
      return fail("session configuration entry '" + key + "' must be \"0\" or \"1\", not '" + value + "'");
    }
    compile.prepack = value == "0";
  }
  return {};
}

// The parsed model and the weights that were packed at load are freed once a session is made:
// their pages go back to the system instead of staying with the allocator (which keeps freed
// blocks of a few megabytes once it has raised its threshold for mapping them on its own).
void return_freed_pages() { malloc_trim(0); }

Result<std::unique_ptr<Session::Impl>> load(std::span<const std::byte> bytes, const std::filesystem::path* dir,
                                            const SessionOptions& options) {
  // .ort files (a flatbuffer format, not ONNX) carry this identifier after the root offset.
  if (bytes.size() >= 8 && std::memcmp(bytes.data() + 4, "ORTM", 4) == 0) {
    return fail("unsupported model format: the file is not an ONNX protobuf model");
  }
  onnx::ModelProto model;
  bool parsed = false;
  try {
    parsed = bytes.size() <= static_cast<size_t>(INT32_MAX) &&
             model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) return fail("failed to parse model: not a valid ONNX protobuf");
  if (!model.has_graph()) return fail("model has no graph");
  auto impl = std::make_unique<Session::Impl>();
  impl->options = options;
  detail::CompileOptions compile;
  if (auto s = check_opsets(model, compile.opsets, impl->opset); !s) return std::unexpected(s.error());
  compile.fold_constants = options.optimization != OptimizationLevel::None;
  compile.fuse = options.optimization >= OptimizationLevel::Extended;
  if (auto s = apply_config_entries(options, compile); !s) return std::unexpected(s.error());
  // OpenBLAS runs on one thread in the whole process; the products split over the session's pool.
  vt::blas_single_threaded();
  impl->pool = std::make_unique<detail::IntraOpPool>(options.intra_op_threads);
  detail::PoolScope scope(impl->pool.get());
  compile.model_dir = dir;
  Result<std::shared_ptr<const detail::Plan>> plan = fail("");
  try {
    plan = detail::compile_main_graph(model.graph(), compile, impl->inputs, impl->outputs);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while loading the model");
  }
  if (!plan) return std::unexpected(plan.error());
  impl->plan = std::move(*plan);
  // A declared shape whose fixed dimensions have more elements than a count can hold is refused
  // here, before a caller sizes a tensor from it.
  for (const auto& input : impl->inputs) {
    Shape fixed;
    for (int64_t d : input.shape) fixed.push_back(d < 0 ? 1 : d);
    if (input.has_shape && !checked_element_count(fixed)) {
      return fail("input '" + input.name + "' is declared with too many elements: " + input.type_text);
    }
  }
  std::vector<ElementType> declared;
  for (const auto& input : impl->inputs) declared.push_back(input.is_tensor() ? input.element_type : ElementType::Undefined);
  if (auto s = detail::check_types(*impl->plan, declared); !s) return std::unexpected(s.error());
  // Declared input types must agree with initialisers of the same name.
  for (const auto& init : model.graph().initializer()) {
    for (const auto& input : model.graph().input()) {
      if (input.name() != init.name() || !input.type().has_tensor_type()) continue;
      if (input.type().tensor_type().elem_type() != init.data_type()) {
        return fail("input '" + input.name() + "' is declared " +
                    type_name(static_cast<ElementType>(input.type().tensor_type().elem_type())) +
                    " but its initialiser is " + type_name(static_cast<ElementType>(init.data_type())));
      }
    }
  }
  for (const auto& prop : model.metadata_props()) impl->metadata.emplace_back(prop.key(), prop.value());
  return impl;
}

std::string given_text(const Tensor& t) { return type_name(t.type()) + shape_text(t.shape()); }

Status check_input(const ValueInfo& info, const Tensor& t) {
  if (!t.valid()) return fail("input '" + info.name + "' has no value");
  if (!info.is_tensor()) return fail("input '" + info.name + "' is not a tensor: " + info.type_text);
  if (t.type() != info.element_type) {
    return fail("input '" + info.name + "': expected " + info.type_text + ", got " + given_text(t));
  }
  if (t.type() == ElementType::Bool) {
    const auto* b = static_cast<const unsigned char*>(t.raw());
    for (int64_t i = 0; i < t.size(); ++i) {
      if (b[i] > 1) return fail("input '" + info.name + "': bool elements must be 0 or 1");
    }
  }
  // A declared 0-d shape accepts any shape, as models often declare scalars for one-element inputs.
  if (!info.has_shape || info.shape.empty()) return {};
  bool ok = t.rank() == info.shape.size();
  for (size_t i = 0; ok && i < info.shape.size(); ++i) ok = info.shape[i] < 0 || info.shape[i] == t.shape()[i];
  if (!ok) return fail("input '" + info.name + "': expected " + info.type_text + ", got " + given_text(t));
  return {};
}

}  // namespace

const Tensor* RunOutputs::find(std::string_view name) const {
  for (const auto& v : values_) {
    if (v.name == name) return &v.value;
  }
  return nullptr;
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::from_file(const std::filesystem::path& path, const SessionOptions& options) {
  if (path.extension() == ".ort") return fail("unsupported model format: '" + path.string() + "' is not an ONNX model");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("model file '" + path.string() + "' does not exist");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open model file '" + path.string() + "'");
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto dir = std::filesystem::absolute(path, ec).parent_path();
  auto impl = load(std::as_bytes(std::span(data)), &dir, options);
  std::vector<char>().swap(data);
  return_freed_pages();
  if (!impl) return fail(detail::quoted(path) + ": " + impl.error().message);
  return Session(std::move(*impl));
}

Result<Session> Session::from_bytes(std::span<const std::byte> bytes, const SessionOptions& options) {
  auto impl = load(bytes, nullptr, options);
  return_freed_pages();
  if (!impl) return std::unexpected(impl.error());
  return Session(std::move(*impl));
}

const std::vector<ValueInfo>& Session::inputs() const { return impl_->inputs; }
const std::vector<ValueInfo>& Session::outputs() const { return impl_->outputs; }
int64_t Session::opset() const { return impl_->opset; }

std::optional<std::string> Session::metadata(std::string_view key) const {
  for (const auto& [k, v] : impl_->metadata) {
    if (k == key) return v;
  }
  return std::nullopt;
}

Result<RunOutputs> Session::run(std::span<const NamedTensor> inputs, std::span<const std::string> output_names) {
  const auto& declared = impl_->inputs;
  std::vector<Tensor> ordered(declared.size());
  for (const auto& given : inputs) {
    size_t i = 0;
    while (i < declared.size() && declared[i].name != given.name) ++i;
    if (i == declared.size()) return fail("unknown input '" + given.name + "'");
    if (ordered[i].valid()) return fail("input '" + given.name + "' is given twice");
    if (auto s = check_input(declared[i], given.value); !s) return std::unexpected(s.error());
    ordered[i] = given.value;
  }
  for (size_t i = 0; i < declared.size(); ++i) {
    if (!ordered[i].valid()) return fail("missing input '" + declared[i].name + "'");
  }
  std::vector<size_t> wanted;
  if (output_names.empty()) {
    for (size_t i = 0; i < impl_->outputs.size(); ++i) wanted.push_back(i);
  } else {
    for (const auto& name : output_names) {
      size_t i = 0;
      while (i < impl_->outputs.size() && impl_->outputs[i].name != name) ++i;
      if (i == impl_->outputs.size()) return fail("unknown output '" + name + "'");
      wanted.push_back(i);
    }
  }
  detail::PoolScope scope(impl_->pool.get());
  detail::CacheScope buffers(impl_->options.enable_memory_pattern ? &impl_->buffers : nullptr);
  auto values = detail::execute(*impl_->plan, ordered, {});
  if (!values) return std::unexpected(values.error());
  RunOutputs result;
  for (size_t i : wanted) {
    const ValueInfo& info = impl_->outputs[i];
    Tensor& t = (*values)[i];
    if (info.is_tensor() && is_supported(info.element_type) && t.type() != info.element_type) {
      return fail("output '" + info.name + "' is " + type_name(t.type()) + " but the model declares " + info.type_text);
    }
    result.values_.push_back({info.name, t});
  }
  return result;
}

}  // namespace vonnx
