// The orderly quit: up to four steps on threads of their own under one deadline 10 s after the
// quit began, each logged as done or NOT done, then the speech model unloaded when everything
// finished. Steps that are still working at the deadline are left running; the caller then ends
// the process at once. No step cuts a write short: files are written to a temporary name and
// renamed, database rows in transactions, so an abandoned step leaves the old or the new state.
//
// Thread rules: quit_app runs once, on the main thread; each step body runs on its own detached
// thread and must only use what it captured.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::quit {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::quit";
inline constexpr std::chrono::seconds kQuitDeadline{10};

// QUITTING: false until the quit starts, then true for the rest of the process.
inline std::atomic<bool> quitting{false};

using Deadline = std::chrono::steady_clock::time_point;

// One quit step: its label and its body, which returns done (true) or not; an exception or a
// thread that cannot start counts as a step that never reported. Made by `quit_services` in
// src/shell/program/run.cpp.
struct QuitStep {
  std::string label;
  std::function<bool(Deadline)> body;
};

// What the quit reaches; an absent service means its step is skipped.
// Filled by `quit_services` in src/shell/program/run.cpp when the quit starts (`on_exit`), from what
// exists then: `before_recording` and `recording` only while a recording is open, and
// `abort_speed_selftest` keeps its default.
struct QuitServices {
  std::optional<QuitStep> stopping;       // "stopping": the history manager is registered
  std::function<void()> before_recording; // runs on the quit thread before the recording step starts
  std::optional<QuitStep> recording;      // "recording": a recording is open
  std::function<void()> abort_speed_selftest = [] {};
  std::optional<QuitStep> transcription;  // "transcription": the transcription manager is registered
  std::optional<QuitStep> ai_editor;      // "ai editor": the local model server manager is registered
  // The model unload: one attempt; true when no engine is loaded and no work is in flight.
  std::function<bool()> unload_model;     // none: nothing to unload
};

// Runs the quit from `quit_start`; true when every started step reported done and the model was
// unloaded (or there was none), false otherwise.
bool quit_app(QuitServices services, Deadline quit_start);

}  // namespace vireth::quit
