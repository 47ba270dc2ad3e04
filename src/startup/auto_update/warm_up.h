// After an update: wait until the speech model (and, when the AI editor uses the local model
// server, that server) is ready again, for at most 300 s, then end the warming flag and emit
// "after-update-warm".
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "startup/auto_update/shared.h"
#include "core/events/events.h"
#include "core/runtime/clock.h"
#include "models/ollama_manager/sidecar_manager.h"

namespace vireth::auto_update {

inline constexpr std::chrono::seconds kWarmUpLimit{300};
inline constexpr std::chrono::milliseconds kWarmUpPoll{500};
inline constexpr std::string_view kWarmEvent = "after-update-warm";

// Filled by `warm_up_services` in src/shell/program/update_start.cpp, which `shell::start_updates`
// calls when this start runs a just installed update; `clock` keeps its default.
struct WarmUpServices {
  std::shared_ptr<AutoUpdateShared> shared;
  events::EventBus* events = nullptr;
  runtime::Clock* clock = &runtime::steady_clock();
  std::function<bool()> model_loaded = [] { return false; };
  // True while the AI editor chosen for the current settings waits for the local model server
  // to be ready (false without an editor, or without the server manager).
  std::function<bool()> editor_server_not_ready = [] { return false; };
};

// Whether a local model server in `state` is still on its way to answering: starting, or not
// started yet (the editor's start at launch may come after the warm-up's first look). A server
// that runs answers (it is kept only once ready); one that failed will not come.
bool editor_server_on_its_way(ollama::SidecarState state);

// Blocks its thread (a task of the runtime) until warm or the limit has passed.
void after_update_warm_up(const WarmUpServices& services);

}  // namespace vireth::auto_update
