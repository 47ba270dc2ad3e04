// The transcription manager: the one speech engine the application keeps loaded. It picks the
// engine by the model's engine type, loads the model's files, holds the engine in one locked
// slot that workers borrow from and return to, unloads it on request or when idle, and tells the
// pages of every load and unload as "model-state-changed".
//
// Copies share every cell. Locks: the engine slot, `native_model`, `current_model_id` and
// `is_loading`; no two are held at once, and none across a load. The idle watcher thread lives
// until the last copy is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "binding.h"
#include "core/events/events.h"
#include "models/model_manager/model_manager.h"
#include "audio/audio_manager/live_stream_feed.h"
#include "transcription/transcription_manager/native_model.h"
#include "transcription/transcription_manager/onnx_engines.h"
#include "core/runtime/clock.h"
#include "core/settings/store.h"

namespace vireth::transcription {

// Milliseconds since the Unix epoch, or why the clock cannot give them.
using WallClock = std::function<std::expected<std::uint64_t, std::string>()>;
std::expected<std::uint64_t, std::string> system_wall_ms();

// What the manager needs of the application; every pointer must outlive the manager. Filled by
// `create_speech_managers` in src/shell/program/run.cpp.
struct TranscriptionContext {
  settings::SettingsStore* store = nullptr;
  events::EventBus* events = nullptr;
  std::function<bool()> is_recording = [] { return false; };  // the recording manager's answer
  WallClock wall_ms = system_wall_ms;
  std::chrono::milliseconds idle_tick{10'000};
  DeviceList devices = engine_devices();
  std::function<bool()> metal_available = metal_backend_available;
  // The settings services of the decoding failure fallback and the thread choice.
  std::function<bool(std::string_view model_id)> prefers_cpu_fallback = [](std::string_view) { return false; };
  std::function<int32_t(std::string_view model_id, std::string_view backend)> decode_threads_for =
      [](std::string_view, std::string_view) { return 0; };
};

// A speech-engine session opened on a shared native model.
struct NativeEngine {
  NativeModelPtr model;
  transcribe::binding::Session session;
};

// The engine in the slot: the speech engine's session, or one model of an ONNX family.
using LoadedEngine = std::variant<NativeEngine, OnnxModel>;
catalog::EngineType engine_type_of(const LoadedEngine& engine);

struct ManagerState;

// What a finalised live stream leaves for the dictation stop.
struct LiveStreamRecord {
  std::string model_id;  // empty when no model was current at the start
  std::string backend;
  double streamed_seconds = 0;
  double compute_seconds = 0;
};

// Proof that its holder set `is_loading`; dropping it clears the flag and wakes every waiter.
class LoadingGuard {
 public:
  explicit LoadingGuard(std::shared_ptr<ManagerState> state) : state_(std::move(state)) {}
  LoadingGuard(LoadingGuard&&) noexcept = default;
  LoadingGuard& operator=(LoadingGuard&&) noexcept = default;
  ~LoadingGuard();
  // Leaves `is_loading` set for good (the quit claims the load flag for the rest of the run).
  void keep_claimed() { state_.reset(); }

 private:
  std::shared_ptr<ManagerState> state_;
};

// The engine slot while its lock is held.
struct EngineSlot {
  std::unique_lock<std::mutex> lock;
  std::optional<LoadedEngine>* engine;
  std::optional<LoadedEngine>& operator*() const { return *engine; }
  std::optional<LoadedEngine>* operator->() const { return engine; }
};

class TranscriptionManager {
 public:
  // Builds the cells and starts the idle watcher; fails when the thread cannot be started.
  static std::expected<TranscriptionManager, std::string> create(TranscriptionContext context,
                                                                 std::shared_ptr<model::ModelManager> models);

  EngineSlot lock_engine() const;
  // Loads on the calling thread. The device index comes only from the command line.
  std::expected<void, std::string> load_model(std::string_view id, std::optional<std::uint32_t> device_index = {}) const;
  // Loads the selected model on its own thread when one is needed.
  void load_model_async() const;
  std::optional<LoadingGuard> try_begin_loading() const;
  bool is_loading() const;
  // Waits while a load runs, at most `limit`; true when no load runs.
  bool wait_for_load(std::chrono::milliseconds limit) const;
  void unload_model() const;
  std::optional<std::string> current_model() const;
  std::optional<NativeModelPtr> native_model() const;
  // Puts a borrowed engine back when its model is still the current one; drops it otherwise.
  void return_engine(LoadedEngine engine, std::string_view model_id) const;
  // Unloads at once when the setting asks for that and no rolling decode runs.
  void unload_if_immediate(std::string_view reason) const;
  // One pass of the idle watcher (the watcher thread runs it every tick).
  void idle_tick() const;
  // Sets `last_activity_ms` to now; a clock before the epoch is logged and leaves it unchanged.
  void touch_activity() const;

  // Shared flags other workers use to agree on who has the engine.
  std::atomic<std::uint64_t>& last_activity_ms() const;
  std::atomic<bool>& reload_pending() const;
  std::atomic<std::uint64_t>& engine_holder() const;
  std::atomic<std::uint64_t>& rolling_runs() const;
  const std::shared_ptr<model::ModelManager>& model_manager() const;
  const TranscriptionContext& context() const;

  // The live stream (see live_stream_worker.cpp).
  const std::shared_ptr<LiveStreamFeed>& stream_control() const;
  std::atomic<bool>& stream_flag() const;
  std::atomic<std::uint64_t>& active_stream_id() const;
  // Starts the live stream worker unless one runs.
  void start_stream() const;
  // Takes the stream's final record out, leaving none.
  std::optional<LiveStreamRecord> take_pending_slot() const;
  // Leaves a finalised stream's record for the dictation stop.
  void set_stream_result(LiveStreamRecord record) const;

 private:
  struct Owner;
  TranscriptionManager(std::shared_ptr<ManagerState> state, std::shared_ptr<Owner> owner)
      : state_(std::move(state)), owner_(std::move(owner)) {}
  void empty_slot() const;

  std::shared_ptr<ManagerState> state_;
  std::shared_ptr<Owner> owner_;  // the last copy's drop stops the idle watcher
};

// The orderly quit's "transcription" step: stops the live stream, claims the load flag for good
// and waits, every 20 ms until `deadline`, for the engine to be settled; true when it finished.
bool quit_transcription_step(const TranscriptionManager& manager, runtime::Clock::time_point deadline,
                             runtime::Clock& clock);

// Logs the engine's accelerator preference and sets the ONNX families' accelerator.
void apply_accelerator_settings(const settings::AppSettings& settings);

// The run options of one run on a speech-engine model.
transcribe::binding::RunOptions native_run_options(const NativeModel& model, const settings::AppSettings& settings,
                                                   const std::string& language);

}  // namespace vireth::transcription
