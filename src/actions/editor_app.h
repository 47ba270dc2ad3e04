// What the AI editor's code reaches through the application: the application handle (settings
// store, machine facts, events to the pages, the hooks of subsystems not built yet), the local
// model server manager and the personal dictionary manager, each absent until the application
// creates it, and the task runtime that background work runs on.
//
// Must outlive every call that received it, and every task such a call spawned.
#pragma once

#include "app/app_handle.h"
#include "dictionary/dictionary.h"
#include "managers/ollama/sidecar_manager.h"
#include "runtime/runtime.h"

namespace vireth::actions {

struct EditorApp {
  EditorApp(app::AppHandle& handle, runtime::Runtime& tasks) : app(handle), runtime(tasks) {}
  EditorApp(const EditorApp&) = delete;
  EditorApp& operator=(const EditorApp&) = delete;

  app::AppHandle& app;
  runtime::Runtime& runtime;
  ollama::SidecarManager* local_server = nullptr;
  dictionary::DictionaryManager* dictionary = nullptr;
};

}  // namespace vireth::actions
