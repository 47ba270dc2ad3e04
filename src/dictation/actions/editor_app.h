// What the AI editor's code reaches through the application: the application handle (settings
// store, machine facts, events to the pages, the hooks of the other subsystems), the local model
// server manager and the personal dictionary manager, each absent until the application creates
// it, and the task runtime that background work runs on.
//
// Made and filled by `DictationWiring::DictationWiring` in src/shell/program/dictation_wiring.cpp;
// `on_ai_editor_ready` and `show_mode_toast` by `start_first_run` in src/shell/program/run.cpp.
//
// Must outlive every call that received it, and every task such a call spawned.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/app/app_handle.h"
#include "learning/dictionary/store.h"
#include "models/llm_client/http_client.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "platform/locale.h"
#include "core/runtime/runtime.h"

namespace vireth::actions {

struct EditorApp {
  EditorApp(app::AppHandle& handle, runtime::Runtime& tasks) : app(handle), runtime(tasks) {}
  EditorApp(const EditorApp&) = delete;
  EditorApp& operator=(const EditorApp&) = delete;

  app::AppHandle& app;
  runtime::Runtime& runtime;
  ollama::SidecarManager* local_server = nullptr;
  dictionary::DictionaryManager* dictionary = nullptr;
  // The system locale, read for the Auto English spelling style; none reads as British.
  const platform::Locale* locale = nullptr;
  // Makes Clean the active mode once the local editor is ready after the first run.
  std::function<void()> on_ai_editor_ready = [] {};
  // Shows the overlay's mode toast (the panel with it, for its time); none: the toast is only
  // sent to the overlay's page.
  std::function<void(const std::string& mode, const std::string& status, std::optional<unsigned> percent)> show_mode_toast;
  // The limits of the editor's requests; the defaults are the product's.
  llm_client::HttpLimits request_limits{};
};

}  // namespace vireth::actions
