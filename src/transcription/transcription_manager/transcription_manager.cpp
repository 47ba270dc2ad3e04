// Loading, lending, returning and unloading the speech engine.
#include "transcription/transcription_manager/transcription_manager.h"

#include <fmt/format.h>

#include "core/logging/log.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcription/transcription_manager/manager_state.h"
#include "transcription/transcription_manager/model_state_event.h"
#include "transcription/transcription_manager/engine_runs.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;
using catalog::EngineType;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t elapsed_ms(Clock::time_point since) {
  const auto d = Clock::now() - since;
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Whether the model's decode-cost table chose a row of the strict CPU back end.
bool table_chooses_cpu(const settings::AppSettings& settings, std::string_view id) {
  for (const auto& table : settings.decode_costs) {
    if (table.model_id != id) continue;
    return table.chosen < table.configs.size() && table.configs[table.chosen].cpu;
  }
  return false;
}

std::string_view accelerator_name(settings::TranscribeAcceleratorSetting a) {
  switch (a) {
    case settings::TranscribeAcceleratorSetting::Auto: return "Auto";
    case settings::TranscribeAcceleratorSetting::Cpu: return "Cpu";
    case settings::TranscribeAcceleratorSetting::Gpu: return "Gpu";
  }
  return "Auto";
}

// The setting's position (auto, cpu, cuda, directml, rocm) is the preference's value.
onnx_speech::OrtAccelerator onnx_for(settings::OrtAcceleratorSetting a) {
  switch (a) {
    case settings::OrtAcceleratorSetting::Auto: return onnx_speech::OrtAccelerator::Auto;
    case settings::OrtAcceleratorSetting::Cpu: return onnx_speech::OrtAccelerator::Cpu;
    case settings::OrtAcceleratorSetting::Cuda: return onnx_speech::OrtAccelerator::Cuda;
    case settings::OrtAcceleratorSetting::Directml: return onnx_speech::OrtAccelerator::DirectMl;
    case settings::OrtAcceleratorSetting::Rocm: return onnx_speech::OrtAccelerator::Rocm;
  }
  return onnx_speech::OrtAccelerator::Auto;
}

std::string_view family_label(EngineType type) {
  switch (type) {
    case EngineType::Parakeet: return "parakeet";
    case EngineType::Moonshine: return "moonshine";
    case EngineType::MoonshineStreaming: return "moonshine streaming";
    case EngineType::SenseVoice: return "SenseVoice";
    case EngineType::GigaAM: return "gigaam";
    case EngineType::Canary: return "canary";
    case EngineType::Cohere: return "cohere";
    case EngineType::TranscribeCpp: break;
  }
  return "whisper";
}

settings::AppSettings read_settings(settings::SettingsStore* store) {
  if (store == nullptr) return {};
  auto s = store->get_settings();
  return s ? *s : settings::AppSettings{};
}

}  // namespace

std::expected<std::uint64_t, std::string> system_wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::unexpected(std::string("the system clock is set before the Unix epoch"));
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

catalog::EngineType engine_type_of(const LoadedEngine& engine) {
  if (const auto* onnx = std::get_if<OnnxModel>(&engine)) return onnx->family;
  return EngineType::TranscribeCpp;
}

LoadingGuard::~LoadingGuard() {
  if (state_) state_->finish_loading();
}

void ManagerState::finish_loading() {
  {
    std::lock_guard lock(loading_mutex);
    is_loading = false;
  }
  loading_done.notify_all();
}

// The owner of the watcher thread: the last manager copy's drop stops and joins it.
struct TranscriptionManager::Owner {
  std::shared_ptr<ManagerState> state;
  std::thread watcher;
  ~Owner() {
    state->shutdown.store(true);
    state->shutdown_cv.notify_all();
    if (watcher.joinable()) {
      watcher.join();
      VIRETH_DEBUG(kLogTarget, "Idle watcher thread joined successfully");
    }
    // Loads started on their own thread use the application's services: wait for them.
    std::unique_lock lock(state->loading_mutex);
    state->loading_done.wait_for(lock, std::chrono::seconds(60), [&] { return state->load_threads == 0; });
  }
};

std::expected<TranscriptionManager, std::string> TranscriptionManager::create(
    TranscriptionContext context, std::shared_ptr<model::ModelManager> models) {
  auto state = std::make_shared<ManagerState>(std::move(context), std::move(models));
  if (auto now = state->context.wall_ms()) state->last_activity_ms.store(*now);
  auto owner = std::make_shared<Owner>();
  owner->state = state;
  try {
    // The watcher holds the cells only, never an owner, so the last outside copy stops it.
    owner->watcher = std::thread([state] {
      TranscriptionManager watcher_view(state, nullptr);
      run_idle_watcher(watcher_view, *state);
    });
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "failed to spawn thread: {}", e.what());
    return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return TranscriptionManager(state, owner);
}

EngineSlot TranscriptionManager::lock_engine() const {
  return EngineSlot{std::unique_lock(state_->engine_mutex), &state_->engine};
}

std::atomic<std::uint64_t>& TranscriptionManager::last_activity_ms() const { return state_->last_activity_ms; }
std::atomic<bool>& TranscriptionManager::reload_pending() const { return state_->reload_pending; }
std::atomic<std::uint64_t>& TranscriptionManager::engine_holder() const { return state_->engine_holder; }
std::atomic<std::uint64_t>& TranscriptionManager::rolling_runs() const { return state_->rolling_runs; }
const std::shared_ptr<model::ModelManager>& TranscriptionManager::model_manager() const { return state_->models; }
const TranscriptionContext& TranscriptionManager::context() const { return state_->context; }
const std::shared_ptr<LiveStreamFeed>& TranscriptionManager::stream_control() const { return state_->stream_control; }
std::atomic<bool>& TranscriptionManager::stream_flag() const { return state_->stream_flag; }
std::atomic<std::uint64_t>& TranscriptionManager::active_stream_id() const { return state_->active_stream_id; }

std::optional<LiveStreamRecord> TranscriptionManager::take_pending_slot() const {
  std::lock_guard lock(state_->stream_result_mutex);
  return std::exchange(state_->stream_result, std::nullopt);
}

void TranscriptionManager::set_stream_result(LiveStreamRecord record) const {
  std::lock_guard lock(state_->stream_result_mutex);
  state_->stream_result = std::move(record);
}

void TranscriptionManager::touch_activity() const {
  auto now = state_->context.wall_ms();
  if (!now) {
    VIRETH_ERROR(kLogTarget, "Cannot record model activity: {}", now.error());
    return;
  }
  state_->last_activity_ms.store(*now);
}

std::optional<std::string> TranscriptionManager::current_model() const {
  std::lock_guard lock(state_->current_mutex);
  return state_->current_model_id;
}

std::optional<NativeModelPtr> TranscriptionManager::native_model() const {
  std::lock_guard lock(state_->native_mutex);
  return state_->native_model;
}

void TranscriptionManager::empty_slot() const {
  {
    std::optional<LoadedEngine> old;
    {
      auto slot = lock_engine();
      old = std::exchange(*slot, std::nullopt);
    }
  }
  {
    std::lock_guard lock(state_->native_mutex);
    state_->native_model.reset();
  }
  std::lock_guard lock(state_->current_mutex);
  state_->current_model_id.reset();
}

void apply_accelerator_settings(const settings::AppSettings& settings) {
  VIRETH_INFO(kLogTarget, "transcribe.cpp accelerator preference: {} (applied on next model load)",
              accelerator_name(settings.transcribe_accelerator));
  const auto onnx = onnx_for(settings.ort_accelerator);
  set_onnx_accelerator(onnx);
  VIRETH_INFO(kLogTarget, "ORT accelerator set to: {}", onnx_accelerator_name(onnx));
}

std::expected<void, std::string> TranscriptionManager::load_model(std::string_view id_view,
                                                                 std::optional<std::uint32_t> device_index) const {
  const std::string id(id_view);
  const auto settings = read_settings(state_->context.store);
  apply_accelerator_settings(settings);
  const auto started = Clock::now();
  VIRETH_DEBUG(kLogTarget, "Starting to load model: {}", id);
  auto* bus = state_->context.events;
  emit_model_state_changed(bus, {"loading_started", id, std::nullopt, std::nullopt});

  const auto info = state_->models->find_model(id);
  if (!info) {
    // The pages saw "loading_started"; they must hear that it ended.
    const auto message = fmt::format("Model not found: {}", id);
    emit_model_state_changed(bus, {"loading_failed", id, std::nullopt, message});
    return std::unexpected(message);
  }
  auto fail = [&](std::string message) -> std::expected<void, std::string> {
    emit_model_state_changed(bus, {"loading_failed", id, info->name, message});
    return std::unexpected(std::move(message));
  };
  if (!info->is_downloaded) return fail("Model not downloaded");
  auto files = state_->models->get_model_path(id);
  if (!files) return std::unexpected(files.error());

  empty_slot();

  std::optional<LoadedEngine> engine;
  NativeModelPtr native;
  if (info->engine_type == EngineType::TranscribeCpp) {
    NativeBackend request = NativeBackend::Auto;
    int32_t gpu_device = 0;
    const bool gpu = settings.transcribe_accelerator == settings::TranscribeAcceleratorSetting::Gpu;
    if (device_index) {
      const auto devices = state_->context.devices();
      auto resolved = resolve_device_index(*device_index, devices);
      if (!resolved) return fail(resolved.error());
      std::tie(request, gpu_device) = *resolved;
    } else {
      if (settings.transcribe_accelerator == settings::TranscribeAcceleratorSetting::Auto &&
          (state_->context.prefers_cpu_fallback(id) || table_chooses_cpu(settings, id))) {
        request = NativeBackend::Cpu;
      } else if (settings.transcribe_accelerator == settings::TranscribeAcceleratorSetting::Cpu) {
        request = NativeBackend::Cpu;
      } else if (gpu) {
        if (state_->context.metal_available()) {
          request = NativeBackend::Metal;
        } else {
          VIRETH_WARN(kLogTarget, "No GPU backend available for transcribe.cpp; falling back to Auto");
        }
      }
      if (gpu && settings.transcribe_gpu_device >= 1) {
        const auto devices = state_->context.devices();
        const bool present = std::any_of(devices.begin(), devices.end(), [&](const tb::BackendDevice& d) {
          return d.index == settings.transcribe_gpu_device && d.kind != "accel" && d.kind != "cpu";
        });
        if (present) {
          gpu_device = settings.transcribe_gpu_device;
        } else {
          VIRETH_WARN(kLogTarget, "Stored transcribe GPU device index {} is no longer available; using auto",
                      settings.transcribe_gpu_device);
        }
      }
    }
    auto loaded = load_native_model(files->string(), gpu_device, request);
    if (!loaded) return fail(fmt::format("Failed to load whisper model {}: {}", id, loaded.error()));
    native = *loaded;
    tb::SessionOptions options;
    options.n_threads = state_->context.decode_threads_for(id, native->backend);
    auto session = native->model.new_session(options);
    if (!session) return fail(fmt::format("Failed to create session for whisper model {}: {}", id, session.error().text()));
    const auto& caps = native->capabilities;
    state_->models->update_model_capabilities(id, caps.streaming != 0, caps.translate != 0, caps.lang_detect != 0,
                                              caps.languages);
    VIRETH_INFO(kLogTarget,
                "Loaded whisper model '{}' (requested {}, gpu_device {}, bound backend '{}', supports_streaming={}, "
                "supports_translate={}, supports_language_detect={})",
                id, native_backend_name(request), gpu_device, native->backend, caps.streaming != 0,
                caps.translate != 0, caps.lang_detect != 0);
    engine = NativeEngine{native, std::move(*session)};
  } else {
    auto loaded = load_onnx_model(info->engine_type, *files);
    if (!loaded)
      return fail(fmt::format("Failed to load {} model {}: {}", family_label(info->engine_type), id, loaded.error()));
    engine = std::move(*loaded);
  }

  {
    std::optional<LoadedEngine> old;
    auto slot = lock_engine();
    old = std::exchange(*slot, std::move(engine));
  }
  {
    std::lock_guard lock(state_->native_mutex);
    state_->native_model = native;
  }
  {
    std::lock_guard lock(state_->current_mutex);
    state_->current_model_id = id;
  }
  touch_activity();
  emit_model_state_changed(bus, {"loading_completed", id, info->name, std::nullopt});
  VIRETH_DEBUG(kLogTarget, "Successfully loaded transcription model: {} (took {}ms)", id, elapsed_ms(started));
  return {};
}

std::optional<LoadingGuard> TranscriptionManager::try_begin_loading() const {
  std::lock_guard lock(state_->loading_mutex);
  if (state_->is_loading) return std::nullopt;
  state_->is_loading = true;
  return LoadingGuard(state_);
}

bool TranscriptionManager::is_loading() const {
  std::lock_guard lock(state_->loading_mutex);
  return state_->is_loading;
}

bool TranscriptionManager::wait_for_load(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->loading_mutex);
  return state_->loading_done.wait_for(lock, limit, [&] { return !state_->is_loading; });
}

void TranscriptionManager::load_model_async() const {
  std::unique_lock lock(state_->loading_mutex);
  if (state_->is_loading) return;
  const bool reload = state_->reload_pending.load();
  if (!reload) {
    auto slot = lock_engine();
    if (slot->has_value() || state_->engine_holder.load() != 0) return;
  }
  state_->is_loading = true;
  ++state_->load_threads;
  try {
    std::thread([manager = TranscriptionManager(state_, nullptr), reload] {
      if (reload) manager.state_->reload_pending.store(false);
      const auto settings = read_settings(manager.state_->context.store);
      // With no model selected there is nothing to load (and no failure to report).
      if (settings.selected_model.empty()) {
        VIRETH_DEBUG(kLogTarget, "No speech model selected: nothing to load");
      } else if (auto loaded = manager.load_model(settings.selected_model); !loaded) {
        VIRETH_ERROR(kLogTarget, "Failed to load model: {}", loaded.error());
      }
      {
        std::lock_guard done(manager.state_->loading_mutex);
        manager.state_->is_loading = false;
        --manager.state_->load_threads;
      }
      manager.state_->loading_done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    state_->is_loading = false;
    --state_->load_threads;
    lock.unlock();
    state_->loading_done.notify_all();
    VIRETH_ERROR(kLogTarget, "Failed to load model: failed to spawn thread: {}", e.what());
  }
}

void TranscriptionManager::unload_model() const {
  const auto started = Clock::now();
  VIRETH_DEBUG(kLogTarget, "Starting to unload model");
  empty_slot();
  emit_model_state_changed(state_->context.events, {"unloaded", std::nullopt, std::nullopt, std::nullopt});
  VIRETH_DEBUG(kLogTarget, "Model unloaded manually (took {}ms)", elapsed_ms(started));
}

void TranscriptionManager::return_engine(LoadedEngine engine, std::string_view model_id) const {
  const auto current = current_model();
  if (!current || *current != model_id) {
    VIRETH_INFO(kLogTarget, "Model changed/unloaded during transcription; dropping stale engine (was '{}')", model_id);
    return;
  }
  NativeModelPtr native;
  if (const auto* n = std::get_if<NativeEngine>(&engine)) native = n->model;
  {
    std::optional<LoadedEngine> old;
    auto slot = lock_engine();
    old = std::exchange(*slot, std::move(engine));
  }
  if (native) {
    std::lock_guard lock(state_->native_mutex);
    state_->native_model = native;
  }
}

tb::RunOptions native_run_options(const NativeModel& model, const settings::AppSettings& settings,
                                  const std::string& language) {
  whole_pass::WholePassInput pass;
  pass.translate_to_english = settings.translate_to_english;
  pass.custom_words = settings.custom_words;
  pass.model_is_whisper = model.arch == "whisper";
  pass.language = language;
  pass.model_languages = model.capabilities.languages;
  pass.model_translates = model.capabilities.translate != 0;
  return to_run_options(whole_pass::pass_run_parameters(pass), pass.model_is_whisper);
}

}  // namespace vireth::transcription
