// Model file choice, session creation and the error messages of the ONNX speech models.
#include "onnx-speech/onnx/session.h"

#include <fmt/format.h>

#include "onnx-speech/decode/greedy.h"
#include "onnx-speech/log.h"

namespace onnx_speech {

std::atomic<std::uint8_t> ORT_ACCELERATOR{static_cast<std::uint8_t>(OrtAccelerator::Auto)};

namespace {

constexpr std::string_view kSessionTarget = "onnx_speech::onnx::session";

std::string_view quantization_label(Quantization quantization) {
  return quantization == Quantization::Fp16 ? "fp16" : "int8";
}

// The fall-back warning for a preference this build cannot honour; nothing for Auto and Cpu.
std::string_view accelerator_warning(std::uint8_t accelerator) {
  switch (accelerator) {
    case static_cast<std::uint8_t>(OrtAccelerator::Auto):
    case static_cast<std::uint8_t>(OrtAccelerator::Cpu): return {};
    case static_cast<std::uint8_t>(OrtAccelerator::Cuda):
      return "Accelerator set to CUDA but ort-cuda feature is not enabled; falling back to CPU";
    case static_cast<std::uint8_t>(OrtAccelerator::DirectMl):
      return "Accelerator set to DirectML but ort-directml feature is not enabled; falling back to CPU";
    default: return "Accelerator set to ROCm but ort-rocm feature is not enabled; falling back to CPU";
  }
}

OnnxResult<const vonnx::Tensor*> find_output(const vonnx::RunOutputs& outputs, std::string_view name) {
  if (const vonnx::Tensor* t = outputs.find(name)) return t;
  return std::unexpected(OnnxModelError::inference(fmt::format("Missing output: {}", name)));
}

OnnxModelError wrong_output_type(std::string_view name, const vonnx::Tensor& t, std::string_view wanted) {
  return OnnxModelError::inference(
      fmt::format("output '{}' is {}, expected {}", name, vonnx::type_name(t.type()), wanted));
}

}  // namespace

OnnxModelError OnnxModelError::model_not_found(const std::filesystem::path& path) {
  return {Kind::ModelNotFound, path.string()};
}
OnnxModelError OnnxModelError::inference(std::string message) { return {Kind::Inference, std::move(message)}; }
OnnxModelError OnnxModelError::audio(std::string message) { return {Kind::Audio, std::move(message)}; }
OnnxModelError OnnxModelError::config(std::string message) { return {Kind::Config, std::move(message)}; }
OnnxModelError OnnxModelError::io(std::error_code error) { return {Kind::Io, {}, error}; }
OnnxModelError OnnxModelError::io(std::error_code error, std::string text) { return {Kind::Io, std::move(text), error}; }
OnnxModelError OnnxModelError::other(std::string text) { return {Kind::Other, std::move(text)}; }

std::string OnnxModelError::message() const {
  switch (kind_) {
    case Kind::ModelNotFound: return fmt::format("model not found: {}", detail_);
    case Kind::Inference: return fmt::format("inference error: {}", detail_);
    case Kind::Audio: return fmt::format("audio error: {}", detail_);
    case Kind::Config: return fmt::format("config error: {}", detail_);
    case Kind::Io: return detail_.empty() ? io_.message() : detail_;
    case Kind::Other: return detail_;
  }
  return detail_;
}

std::filesystem::path resolve_model_file(const std::filesystem::path& folder, std::string_view base,
                                         Quantization quantization) {
  const std::filesystem::path plain = folder / fmt::format("{}.onnx", base);
  if (quantization == Quantization::None) return plain;
  const std::string_view label = quantization_label(quantization);
  const std::filesystem::path candidate = folder / fmt::format("{}.{}.onnx", base, label);
  std::error_code ec;
  if (std::filesystem::exists(candidate, ec)) {
    log(LogLevel::Info, kSessionTarget, "Loading {} model: {}", label, candidate.string());
    return candidate;
  }
  log(LogLevel::Warn, kSessionTarget, "{} model not found at {}, falling back to {}.onnx", label, candidate.string(),
      base);
  return plain;
}

OnnxResult<vonnx::Session> build_session(const std::filesystem::path& path, std::optional<std::uint32_t> intra_threads) {
  vonnx::SessionOptions options;
  options.optimization = vonnx::OptimizationLevel::Layout;
  if (intra_threads && *intra_threads != 0) options.intra_op_threads = static_cast<int>(*intra_threads);
  options.execution_mode = vonnx::ExecutionMode::Parallel;
  if (std::string_view warning = accelerator_warning(ORT_ACCELERATOR.load(std::memory_order_relaxed)); !warning.empty()) {
    log(LogLevel::Warn, kSessionTarget, "{}", warning);
  }
  // The executor computes on the CPU alone, without a memory arena of its own: there is no
  // provider to register.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return std::unexpected(OnnxModelError::inference(fmt::format("File at `{}` does not exist", path.string())));
  }
  auto session = vonnx::Session::from_file(path, options);
  if (!session) return std::unexpected(OnnxModelError::inference(session.error().message));
  for (const auto& input : session->inputs()) {
    log(LogLevel::Info, kSessionTarget, "Model input: name={}, type={}", input.name, input.type_text);
  }
  for (const auto& output : session->outputs()) {
    log(LogLevel::Info, kSessionTarget, "Model output: name={}, type={}", output.name, output.type_text);
  }
  return std::move(*session);
}

OnnxResult<vonnx::RunOutputs> run_session(vonnx::Session& session, std::span<const vonnx::NamedTensor> inputs,
                                          std::span<const std::string> output_names) {
  auto outputs = session.run(inputs, output_names);
  if (!outputs) return std::unexpected(OnnxModelError::inference(outputs.error().message));
  return std::move(*outputs);
}

OnnxResult<OutputArray<float>> output_floats(const vonnx::RunOutputs& outputs, std::string_view name) {
  auto found = find_output(outputs, name);
  if (!found) return std::unexpected(found.error());
  const vonnx::Tensor* t = *found;
  OutputArray<float> array{t->shape(), {}};
  array.values.reserve(static_cast<size_t>(t->size()));
  if (t->type() == vonnx::ElementType::Float) {
    const auto v = t->values<float>();
    array.values.assign(v.begin(), v.end());
  } else if (t->type() == vonnx::ElementType::Float16) {
    for (vonnx::Float16 h : t->values<vonnx::Float16>()) array.values.push_back(h.to_float());
  } else {
    return std::unexpected(wrong_output_type(name, *t, "a float tensor"));
  }
  return array;
}

OnnxResult<OutputArray<std::int64_t>> output_ints(const vonnx::RunOutputs& outputs, std::string_view name) {
  auto found = find_output(outputs, name);
  if (!found) return std::unexpected(found.error());
  const vonnx::Tensor* t = *found;
  OutputArray<std::int64_t> array{t->shape(), {}};
  array.values.reserve(static_cast<size_t>(t->size()));
  switch (t->type()) {
    case vonnx::ElementType::Int64: {
      const auto v = t->values<std::int64_t>();
      array.values.assign(v.begin(), v.end());
      break;
    }
    case vonnx::ElementType::Int32:
      for (std::int32_t x : t->values<std::int32_t>()) array.values.push_back(x);
      break;
    case vonnx::ElementType::Bool: {
      const auto* b = static_cast<const unsigned char*>(t->raw());
      for (int64_t i = 0; i < t->size(); ++i) array.values.push_back(b[i]);
      break;
    }
    default: return std::unexpected(wrong_output_type(name, *t, "an integer tensor"));
  }
  return array;
}

OnnxResult<std::int64_t> last_position_argmax(const OutputArray<float>& logits) {
  const auto& dims = logits.shape;
  if (dims.size() != 3 || dims[0] < 1 || dims[1] < 1 || dims[2] < 0 ||
      logits.values.size() < static_cast<std::size_t>(dims[1] * dims[2])) {
    return std::unexpected(OnnxModelError::inference(fmt::format("Unexpected logits shape {}", dims)));
  }
  const float* row = logits.values.data() + (dims[1] - 1) * dims[2];
  return greedy_argmax(std::span<const float>(row, static_cast<std::size_t>(dims[2])));
}

}  // namespace onnx_speech
