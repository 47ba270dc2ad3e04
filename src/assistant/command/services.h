// What one voice command reaches outside its own code: the application, the clocks, the desktop
// and the pasteboard, the last insertion records, the phrasing memory's folder, and the paths it
// hands work to. Made by the caller for the life of the commands it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app/app_handle.h"
#include "assistant/command/command_runner.h"
#include "assistant/command/insertion.h"
#include "platform/desktop.h"
#include "platform/pasteboard.h"
#include "core/runtime/clock.h"
#include "text/screen_intent/screen_request.h"
#include "textops/focus.h"

namespace vireth::command {

// A window's visibility and focus; an error counts as no.
struct WindowState {
  bool visible = false;
  bool focused = false;
};

// The Write command's request (the text to write, the focus it goes to, the text it is about).
struct WriteRequest {
  std::optional<textops::FocusTarget> focus;
  std::optional<std::string> about_text;
  std::string request;
};

// A question for Ask, with the text it is about (a highlight or the last dictation) or none.
struct AskRequest {
  std::string question;
  std::optional<std::string> about_text;
  std::uint8_t source = 0;  // 0 a highlighted text, 1 the last dictation
};

// Every member must outlive the commands that use this object; hooks may be called from any
// thread.
// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp;
// the sim harness (src/assistant/command/sim/harness.cpp) fills its own for the tests.
struct CommandServices {
  app::AppHandle& app;
  InsertionRecords& records;
  runtime::Clock& clock = runtime::steady_clock();
  // Whole seconds since the Unix epoch (0 before it).
  std::function<std::uint64_t()> unix_seconds;
  platform::Desktop* desktop = nullptr;        // none: no element is read
  platform::Pasteboard* pasteboard = nullptr;  // none: no clipboard is put back
  std::optional<std::filesystem::path> data_dir;  // none: no phrasing memory
  // The window "main"; none when there is no such window.
  std::function<std::optional<WindowState>()> main_window = [] { return std::nullopt; };
  std::function<void()> register_cancel_shortcut = [] {};
  std::function<void()> unregister_cancel_shortcut = [] {};

  RunCommandPlan run_command_plan;  // empty: nothing is carried out (not_handled_command_plan)
  RunAiCommand run_ai_command;      // empty: the text stays as it is (not_handled_ai_command)
  // Write: none ends `failed`.
  std::function<CommandResult(const WriteRequest&)> run_write_command;
  // Ask: none ends `failed`.
  std::function<CommandResult(const AskRequest&)> run_ask_command;
  // Pastes a text into the focused field and reads it back; true when it was sent. The default
  // pastes nothing.
  std::function<bool(const std::string&)> paste_with_readback = [](const std::string&) { return false; };
  // Screen reading of a request about the front window, with the focus Talk saw; empty: nothing
  // is read (`screen_nothing`).
  std::function<CommandResult(const text::screen_intent::ScreenRequest&, const std::optional<textops::FocusTarget>&)> read_screen;
  // Reading aloud: true when it started. The default starts nothing.
  std::function<bool(const std::string&)> start_read_aloud = [](const std::string&) { return false; };

  settings::AppSettings settings() const { return app.store().get_settings().value_or(settings::AppSettings{}); }
  CommandResult run_plan(CommandRunRequest request) const;
  AiCommandRun run_ai(const CommandEditRequest& request) const;
  CommandResult run_write(const WriteRequest& request) const;
  CommandResult run_ask(const AskRequest& request) const;
};

}  // namespace vireth::command
