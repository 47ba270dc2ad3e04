// Giving an idle model back: the watcher's ticks and the immediate-unload rule.
#include <chrono>

#include "core/logging/log.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcription/transcription_manager/manager_state.h"

namespace vireth::transcription {

using settings::ModelUnloadTimeout;

namespace {

// The idle limit in seconds; none for "never" and "immediately".
std::optional<std::uint64_t> idle_limit_seconds(ModelUnloadTimeout timeout) {
  switch (timeout) {
    case ModelUnloadTimeout::Never:
    case ModelUnloadTimeout::Immediately: return std::nullopt;
    case ModelUnloadTimeout::Min2: return 120;
    case ModelUnloadTimeout::Min5: return 300;
    case ModelUnloadTimeout::Min10: return 600;
    case ModelUnloadTimeout::Min15: return 900;
    case ModelUnloadTimeout::Hour1: return 3600;
    case ModelUnloadTimeout::Sec15: return 15;
  }
  return std::nullopt;
}

ModelUnloadTimeout unload_setting(const ManagerState& state) {
  if (state.context.store == nullptr) return ModelUnloadTimeout::Never;
  auto settings = state.context.store->get_settings();
  return settings ? settings->model_unload_timeout : ModelUnloadTimeout::Never;
}

}  // namespace

void TranscriptionManager::idle_tick() const {
  const auto setting = unload_setting(*state_);
  if (setting == ModelUnloadTimeout::Immediately) return;
  if (state_->context.is_recording() || state_->rolling_runs.load() != 0) {
    touch_activity();
    return;
  }
  const auto limit = idle_limit_seconds(setting);
  if (!limit) return;
  auto now = state_->context.wall_ms();
  if (!now) {
    VIRETH_ERROR(kLogTarget, "Idle watcher cannot read the clock: {}", now.error());
    return;
  }
  const auto last = state_->last_activity_ms.load();
  const std::uint64_t idle = *now > last ? *now - last : 0;
  if (!(*limit * 1000 < idle)) return;
  {
    auto slot = lock_engine();
    if (!slot->has_value() && state_->engine_holder.load() == 0) return;
  }
  VIRETH_INFO(kLogTarget, "Model idle for {}s (limit: {}s), unloading", idle / 1000, *limit);
  const auto started = std::chrono::steady_clock::now();
  unload_model();
  VIRETH_INFO(kLogTarget, "Model unloaded due to inactivity (took {}ms)",
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

void run_idle_watcher(const TranscriptionManager& manager, ManagerState& state) {
  VIRETH_DEBUG(kLogTarget, "Idle watcher thread started");
  while (!state.shutdown.load()) {
    {
      std::unique_lock lock(state.shutdown_mutex);
      state.shutdown_cv.wait_for(lock, state.context.idle_tick, [&] { return state.shutdown.load(); });
    }
    if (state.shutdown.load()) break;
    manager.idle_tick();
  }
  VIRETH_DEBUG(kLogTarget, "Idle watcher thread shutting down gracefully");
}

void TranscriptionManager::unload_if_immediate(std::string_view reason) const {
  if (unload_setting(*state_) != ModelUnloadTimeout::Immediately) return;
  {
    auto slot = lock_engine();
    if (!slot->has_value() && state_->engine_holder.load() == 0) return;
  }
  if (state_->rolling_runs.load() != 0) return;
  VIRETH_INFO(kLogTarget, "Immediately unloading model after {}", reason);
  unload_model();
}

}  // namespace vireth::transcription
