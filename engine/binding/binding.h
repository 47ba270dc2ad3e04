// The binding the application uses to reach the engine: owned results instead of borrowed
// pointers, error values with readable texts, and two rules the engine leaves to its caller —
// calls on one model are serialised by the model's lock, and a model carries at most one live
// stream, during which one-shot runs and other stream starts are refused.
//
// Lifetimes: a Model, its Sessions and their Streams share the native model; the last of them
// frees it. A Stream keeps its Session alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct transcribe_model;
struct transcribe_session;

namespace transcribe::binding {

enum class BackendKind { Auto, Cpu, CpuWithAccel, Metal, Vulkan, Cuda };

struct SessionOptions {
  int32_t n_threads = 0;
  int32_t n_ctx = 0;
  uint8_t compute_type = 0;
};

// The whisper tunables of a run; unset fields keep the engine's defaults.
struct WhisperOptions {
  std::optional<std::string> initial_prompt;
  std::optional<bool> condition_on_prev_tokens;
  std::optional<float> temperature, temperature_increment, compression_ratio_threshold, logprob_threshold,
      no_speech_threshold, max_initial_timestamp;
  std::optional<int32_t> max_prompt_tokens;
  std::optional<uint32_t> seed;
};

struct RunOptions {
  std::optional<std::string> language;
  std::optional<std::string> target_language;
  uint8_t task = 0;
  uint8_t timestamps = 1;
  uint8_t pnc = 0;
  uint8_t itn = 0;
  bool special_tokens = false;
  int32_t arch_param = -1;
  std::optional<WhisperOptions> whisper;
  // Marks options made for a model of the whisper architecture; the engine never sees it.
  bool whisper_model = false;
};

struct Segment {
  std::string text;
  int64_t t0_ms = 0, t1_ms = 0;
  int32_t first_word = 0, n_words = 0, first_token = 0, n_tokens = 0;
};

struct Word {
  std::string text;
  int64_t t0_ms = 0, t1_ms = 0;
  int32_t segment = 0, first_token = 0, n_tokens = 0;
};

struct Token {
  std::string text;
  int64_t t0_ms = 0, t1_ms = 0;
  int32_t id = 0;
  float p = 0.0f;
  int32_t segment = 0, word = 0;
};

struct Timings {
  float load_ms = 0, mel_ms = 0, encode_ms = 0, decode_ms = 0;
};

struct TranscriptionResult {
  std::string text;
  std::vector<Segment> segments;
  std::vector<Word> words;
  std::vector<Token> tokens;
  std::optional<std::string> detected_language;
  Timings timings;
  uint32_t timestamps = 0;
};

struct Capabilities {
  std::vector<std::string> languages;
  std::vector<std::string> target_languages;
  int64_t max_audio_ms = 0;
  int32_t sample_rate = 0;
  uint8_t lang_detect = 0, translate = 0, streaming = 0, arch_flag = 0;
  uint32_t timestamps = 0;
};

enum class DeviceType { Cpu, Gpu, IntegratedGpu, Accelerator, Unknown };

struct BackendDevice {
  int32_t index = 0;
  std::string name, description, kind;
  std::optional<std::string> device_id;
  uint64_t memory_total = 0, memory_free = 0;
  DeviceType device_type = DeviceType::Unknown;
};

struct StreamText {
  std::string text, committed, tentative;
};

struct StreamUpdate {
  int64_t received_ms = 0, processed_ms = 0, pending_ms = 0;
  uint32_t revision = 0;
  bool changed = false, final = false, committed_changed = false, tentative_changed = false;
};

template <typename T>
using Result = std::expected<T, BindingError>;

// Compares the base versions (leading digits and dots, trailing dots removed) of the two strings.
Result<void> compare_versions(std::string_view native, std::string_view expected);

// The engine's version against the binding's "0.1.1"; computed once per process.
Result<void> check_native_version();

// The application's logger as the binding sees it: level and target of a record and whether the
// logger's level lets it through. Filled by `init_transcribe_backends` in
// src/transcription/transcription_manager/backend_startup.cpp.
enum class LogLevel { Error, Warn, Info, Debug };
struct AppLogger {
  std::function<bool(LogLevel, std::string_view target)> enabled;
  std::function<void(LogLevel, std::string_view target, std::string_view message)> write;
};
void set_app_logger(AppLogger logger);

// The callback the application installs with transcribe_log_set.
void log_bridge(uint32_t level, const char* message, void* user);

std::vector<BackendDevice> backend_devices();

// Copies a NUL-terminated string, replacing invalid UTF-8 with U+FFFD.
std::string lossy_utf8(const char* s);

struct ModelHandle;
struct SessionState;
class Session;
class Stream;

class Model {
 public:
  static Result<Model> load(const std::string& path, BackendKind backend, int32_t gpu_device);
  // Takes ownership of a native model (as load does).
  explicit Model(transcribe_model* native);

  Capabilities capabilities() const;
  Result<Session> new_session(const SessionOptions& options) const;

 private:
  std::shared_ptr<ModelHandle> handle_;
};

class Session {
 public:
  // Installs the abort trampoline: a set flag stops the running call with status 13.
  void set_abort_flag(std::shared_ptr<std::atomic<bool>> flag);
  Result<TranscriptionResult> run(std::span<const float> samples, const RunOptions& options);
  Result<Stream> begin_stream(const RunOptions& options);

 private:
  friend class Model;
  explicit Session(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}
  std::shared_ptr<SessionState> state_;
};

class Stream {
 public:
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Dropping an active stream resets it and frees the model for runs and new streams.
  ~Stream();

  Result<StreamUpdate> feed(std::span<const float> samples);
  StreamText text() const;
  Result<StreamUpdate> finalize();
  void reset();
  bool active() const { return active_; }

 private:
  friend class Session;
  explicit Stream(std::shared_ptr<SessionState> state) : state_(std::move(state)), active_(true) {}
  void release(bool drop);
  std::shared_ptr<SessionState> state_;
  bool active_ = false;
};

}  // namespace transcribe::binding
