// The door through which a spoken command enters the voice commands: `run_spoken_command` hands a
// Talk utterance to the Talk dispatcher and a command said inside a dictation to the command
// runner, and logs one line with the outcome and the time taken. Also the context flags word,
// the test for an open command session, the removal of a command's recording, and the page
// command that switches Command Mode during a recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "dictation/spoken_command/capture.h"
#include "dictation/spoken_command/result.h"
#include "assistant/command/services.h"

namespace vireth::command {

// Byte 0 text is selected, byte 1 the last insertion is current, byte 2 a command session is
// active, byte 3 the focus is a plain text field; each byte 0 or 1.
std::uint32_t command_context_flags(const CommandServices& services, bool text_selected,
                                    const std::optional<textops::FocusTarget>& focus);

// While the answer card exists and is open or minimised. Takes the card's lock: never call it
// while holding that lock.
bool command_mode_active();

// Never fails; every failure is an outcome. Kinds 0 and 1 go to the Talk dispatcher, 2 and 3 to
// the command runner.
CommandResult run_spoken_command(const CommandServices& services, std::optional<CommandCapture> capture,
                                 std::string_view utterance, std::uint8_t kind);

// Removes the command's recording file (a missing file is fine; other failures are logged) and
// then the session's recovery recording through `delete_recovery_wav`.
void discard_command_recording(const std::optional<std::filesystem::path>& recording,
                               const std::function<void()>& delete_recovery_wav);

// The Command Mode flag and what switching it needs; registered as a service at start-up.
// `flag` must outlive this object. Filled by `add_voice_command_services` in
// src/shell/program/command_surface.cpp.
struct CommandModeSwitch {
  std::atomic<bool>& flag;
  std::function<bool()> is_recording = [] { return false; };
  // Stores the new value in the flag and tells the answer card (and the Ask page while it is
  // open) with "answer-card-mic".
  std::function<void(bool)> answer_card_mic_toggle;
};

// Stores `on` in the flag and sends "answer-card-mic" to the answer card, and to "main" while the
// Ask page is open.
void answer_card_mic_toggle(const app::AppHandle& app, std::atomic<bool>& flag, bool on);

// While a recording runs: switches the flag and gives its new value; false and no change
// otherwise.
bool toggle_command_mode(const CommandModeSwitch& mode);

}  // namespace vireth::command
