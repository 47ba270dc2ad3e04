// The layer every ONNX speech-model family shares: choosing the model file of a folder for a
// wanted precision, creating an executor session with the fixed session options and the
// process-wide accelerator preference, the transcript record and the one error type.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vonnx/session.h"

namespace onnx_speech {

// Precision of a model file. Every value but None and Fp16 looks for the "int8" file.
enum class Quantization : std::uint8_t { None = 0, Fp16 = 1, Int8 = 2, Int4 = 3 };

// Values of ORT_ACCELERATOR: the position of the user's ONNX accelerator setting (auto, cpu,
// cuda, directml, rocm). A value above Rocm is treated as Rocm.
enum class OrtAccelerator : std::uint8_t { Auto = 0, Cpu = 1, Cuda = 2, DirectMl = 3, Rocm = 4 };

// The process-wide accelerator preference, Auto at start. The transcription manager stores it
// when it applies the settings; every build_session loads it anew (relaxed, no lock), so a change
// takes effect at the next model load.
extern std::atomic<std::uint8_t> ORT_ACCELERATOR;

struct TranscriptSegment {
  float start = 0;  // seconds from the start of the audio
  float end = 0;
  std::string text;
};

// What every family's run returns; segments are absent when the family produced no timing.
struct TranscriptionResult {
  std::string text;
  std::optional<std::vector<TranscriptSegment>> segments;
};

// The error of every load and run of the ONNX speech models, shown by message().
class OnnxModelError {
 public:
  enum class Kind : std::uint8_t { ModelNotFound, Inference, Audio, Config, Io, Other };

  static OnnxModelError model_not_found(const std::filesystem::path& path);
  static OnnxModelError inference(std::string message);
  static OnnxModelError audio(std::string message);
  static OnnxModelError config(std::string message);
  static OnnxModelError io(std::error_code error);
  // An I/O error of this kind whose text is `text` rather than the system's.
  static OnnxModelError io(std::error_code error, std::string text);
  // Any other error, carried by its own text.
  static OnnxModelError other(std::string text);

  Kind kind() const { return kind_; }
  // "model not found: {path}", "inference error: {}", "audio error: {}", "config error: {}", or
  // the carried error's own text (Io, Other).
  std::string message() const;
  // The path of ModelNotFound, the message of Inference, Audio and Config, the text of Other.
  const std::string& detail() const { return detail_; }
  // The system error of Io.
  std::error_code io_error() const { return io_; }

 private:
  OnnxModelError(Kind kind, std::string detail, std::error_code io = {})
      : kind_(kind), detail_(std::move(detail)), io_(io) {}
  Kind kind_;
  std::string detail_;
  std::error_code io_;
};

template <class T> using OnnxResult = std::expected<T, OnnxModelError>;

// folder/"{base}.onnx" for None; otherwise folder/"{base}.{label}.onnx" when that file exists
// (logged at info), else folder/"{base}.onnx" with a warning, whether or not it exists.
std::filesystem::path resolve_model_file(const std::filesystem::path& folder, std::string_view base,
                                         Quantization quantization);

// A session on the CPU with optimisation level Layout and parallel execution mode; the intra-op
// thread count is set only when given and non-zero. Logs the accelerator fall-back warning for a
// preference other than Auto and Cpu, then every input and output of the model. A missing file
// and every executor failure are Inference errors.
OnnxResult<vonnx::Session> build_session(const std::filesystem::path& path,
                                         std::optional<std::uint32_t> intra_threads = std::nullopt);

// Runs a session with named inputs; an executor failure is an Inference error.
OnnxResult<vonnx::RunOutputs> run_session(vonnx::Session& session, std::span<const vonnx::NamedTensor> inputs,
                                          std::span<const std::string> output_names = {});

// A named output copied out as a dense array with its shape.
template <class T> struct OutputArray {
  vonnx::Shape shape;
  std::vector<T> values;
};
// A float output (float16 widened); "Missing output: {name}" when absent, Inference when it holds
// another type.
OnnxResult<OutputArray<float>> output_floats(const vonnx::RunOutputs& outputs, std::string_view name);
// An integer output (int32 widened, bool as 0/1); errors as output_floats.
OnnxResult<OutputArray<std::int64_t>> output_ints(const vonnx::RunOutputs& outputs, std::string_view name);

// Greedy choice from [batch, positions, vocabulary] scores: the largest score at the last
// position of batch row 0, the first of equal maxima winning, 0 when no score is above minus
// infinity. Any other shape (no batch row, no position) is Inference "Unexpected logits shape {}".
OnnxResult<std::int64_t> last_position_argmax(const OutputArray<float>& logits);

}  // namespace onnx_speech
