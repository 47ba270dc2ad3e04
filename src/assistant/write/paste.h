// The plain insertion of the voice commands: the text goes through the clipboard and the paste
// chord into the focused field, which is then watched for a second; when the field did not change
// at all, the paste is sent once more. Blocking; run it on a blocking-pool thread. The keyboard
// lock is held from the first key to the last.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/insertion.h"
#include "platform/platform.h"
#include "core/runtime/clock.h"
#include "core/settings/enums.h"
#include "textops/focus.h"
#include "textops/sent_input.h"

namespace vireth::runtime {
class MainThread;
}

namespace vireth::command::write {

// All must outlive the call.
// Made for each paste: by `command::DesktopCommands::paste_services` in
// src/assistant/desktop_commands/desktop_commands.cpp (the paste with read-back), by `run_write_command` in
// write_command.cpp (this folder; from its WriteServices), and by the answer card's
// `compose_into_mail` that `start_answer_card` in src/shell/program/command_surface.cpp sets.
struct PasteServices {
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;
  InsertionRecords& records;
  runtime::Clock& clock;
  settings::PasteMethod paste_method = settings::PasteMethod::CtrlV;
  // How long after the paste the user's clipboard is put back (when nothing else wrote it).
  std::chrono::milliseconds restore_delay{1000};
  // Has the main thread rebuild the key map for the current keyboard layout (and waits for it a
  // little) before any chord is sent; none: the map stands as it is.
  std::function<void()> rebuild_key_map;
  // The focused element's web address, read on demand when a browser is in front: it decides
  // which web editor's formatting the paste takes. None: a browser pastes plain text.
  std::function<std::optional<std::string>()> focused_url;
};

// Posts the key map's rebuild for the current layout to the main thread and waits for it at most
// 0.5 s. The rebuild is skipped when another user holds the keyboard (the map stays as it was).
void rebuild_key_map_on_main(runtime::MainThread& main, textops::KeySimulatorSlot& keys);

struct PasteConfirm {
  bool pasted = false;
  bool read_back = false;
  bool operator==(const PasteConfirm&) const = default;
};

// Records a command's insertion into the front application: the text as pasted, one undo step.
void remember_command_insertion(PasteServices& services, const textops::FrontApp& app, std::string_view text);

// True when the paste was sent (seen or not); false when nothing was pasted.
bool paste_with_readback(PasteServices& services, std::string_view text, bool press_right_first);
// With `confirm_in_box`, also waits up to 0.8 s for the text to stand before the caret.
PasteConfirm paste_and_confirm(PasteServices& services, std::string_view text, bool press_right_first,
                               bool confirm_in_box);

}  // namespace vireth::command::write
