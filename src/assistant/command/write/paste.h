// The plain insertion of the voice commands: the text goes through the clipboard and the paste
// chord into the focused field, which is then watched for a second; when the field did not change
// at all, the paste is sent once more. Blocking; run it on a blocking-pool thread. The keyboard
// lock is held from the first key to the last.
#pragma once

#include <chrono>
#include <string_view>

#include "assistant/command/insertion.h"
#include "platform/platform.h"
#include "core/runtime/clock.h"
#include "core/settings/enums.h"
#include "textops/focus.h"
#include "textops/sent_input.h"

namespace vireth::command::write {

// All must outlive the call.
struct PasteServices {
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;
  InsertionRecords& records;
  runtime::Clock& clock;
  settings::PasteMethod paste_method = settings::PasteMethod::CtrlV;
  // How long after the paste the user's clipboard is put back (when nothing else wrote it).
  std::chrono::milliseconds restore_delay{1000};
};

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
