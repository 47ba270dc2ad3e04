// What the output of a dictation reaches through the application: the settings and the Get
// started hook of the application handle, the platform, the key simulator, and the hooks of the
// other subsystems (overlay notices, the tray, events to the pages, insertion records, the answer
// card, learning from edits, the first-run Try event, per-application format shortcuts), each
// with the answer it gives while unset.
//
// Made by `DictationWiring::DictationWiring` in src/shell/program/dictation_wiring.cpp, which
// fills `emit_first_run_try`; filled further by `DesktopSurfaces::connect` in
// src/shell/program/desktop_surfaces.cpp (`overlay_notice`, `set_tray_idle`), and by
// `add_voice_command_services` and `start_answer_card` in src/shell/program/command_surface.cpp
// (`remember_last_insertion`, `text_just_inserted`, `close_answer_card`). The other hooks keep
// the answers written here.
//
// Must outlive every paste and every thread started by one (the restore, the read-back).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "core/runtime/clock.h"
#include "platform/platform.h"
#include "core/settings/app_settings.h"
#include "textops/format_flags.h"
#include "textops/key_chords.h"
#include "textops/sent_input.h"

namespace vireth::clipboard {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::clipboard";
inline constexpr std::string_view kFormattedLogTarget = "vireth_app_lib::command::formatted";

// The record of the latest insertion that voice edits and learning read later.
struct LastInsertion {
  std::optional<std::uint64_t> learn_entry;
  std::string text;  // as pasted, with the trailing space when the setting adds one
  std::int32_t pid = 0;
  std::string bundle_id;
  std::optional<std::string> window_title;
  std::string insertion_text;
  std::chrono::steady_clock::time_point at;
  std::uint8_t leading_space_mode = 1;  // 2 when the leading space was typed as a key
  bool flag_a = false, flag_b = false;  // cleared here; owned by the voice edits
};

struct InsertionTarget {
  std::optional<std::string> target_text;
  std::chrono::steady_clock::time_point at;
  std::int32_t pid = 0;
  std::uint8_t leading_space_mode = 1;
};

struct FirstRunTryEvent {
  std::string phase;  // "result"
  std::optional<std::string> raw, edited, edited_mode;
};

struct OutputApp {
  OutputApp(app::AppHandle& app_handle, platform::Platform& p, textops::KeySimulatorSlot& sim)
      : app(app_handle), platform(p), simulator(sim) {}
  OutputApp(const OutputApp&) = delete;
  OutputApp& operator=(const OutputApp&) = delete;

  // A fresh copy of the settings; the defaults when the store cannot be read.
  settings::AppSettings settings() const {
    auto s = app.store().get_settings();
    return s ? *s : settings::AppSettings{};
  }

  app::AppHandle& app;
  platform::Platform& platform;
  textops::KeySimulatorSlot& simulator;
  runtime::Clock* clock = &runtime::steady_clock();  // the paste delay and the clipboard's restore

  std::function<void(std::string_view kind, std::uint64_t overlay_session)> overlay_notice = [](auto, auto) {};
  std::function<void(const std::string& payload)> overlay_command_result = [](const auto&) {};
  std::function<void()> set_tray_idle = [] {};
  std::function<void(std::string_view event)> emit_event = [](auto) {};
  std::function<void(const LastInsertion&)> remember_last_insertion = [](const auto&) {};
  // The text of the last insertion while the caret still stands right after it (the insertion
  // is current: the same application in front, no user input since, not selected again); none
  // otherwise.
  std::function<std::optional<std::string>()> text_just_inserted = [] { return std::optional<std::string>{}; };
  std::function<void(const InsertionTarget&)> remember_insertion_target = [](const auto&) {};
  std::function<void()> close_answer_card = [] {};
  std::function<void(std::uint64_t entry, const std::string& text, const std::string& pasted)> start_learn_session =
      [](auto, const auto&, const auto&) {};
  std::function<void(std::uint64_t entry)> register_learn_outcome = [](auto) {};
  std::function<bool()> learn_self_test_recording = [] { return false; };
  std::function<void(const FirstRunTryEvent&)> emit_first_run_try = [](const auto&) {};
  // The application's chord for a format ("cmd+b"); none when it has none.
  std::function<std::optional<std::string>(std::string_view bundle_id, std::size_t format)> app_format_shortcut =
      [](std::string_view, std::size_t format) -> std::optional<std::string> {
    static constexpr const char* kChords[] = {"cmd+b", "cmd+i", "cmd+u"};
    if (format < 3) return std::string(kChords[format]);
    return std::nullopt;
  };
};

}  // namespace vireth::clipboard
