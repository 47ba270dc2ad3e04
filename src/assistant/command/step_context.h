// What the command steps act on within one run: the application's platform and key simulator,
// the focus snapshot taken for the run, the user's clipboard saved before the run's first paste
// or copy, the last insertion records, and the run's count of pastes and shortcuts. Lent to the
// steps for the whole run; one run uses it from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "assistant/command/insertion.h"
#include "platform/platform.h"
#include "core/runtime/clock.h"
#include "textops/focus.h"
#include "textops/pasteboard.h"
#include "textops/sent_input.h"

namespace vireth::command {

// Every reference must outlive the run. Made for each run by `DesktopEditSteps` in
// desktop_edit_steps.cpp (this folder), which passes on `mark_dictation_scratched` from the
// desktop commands' parts (`add_voice_command_services` in src/shell/program/command_surface.cpp).
struct StepContext {
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;  // keys.keyboard null: no keyboard
  InsertionRecords& records;
  runtime::Clock& clock;  // the steps' pauses
  textops::FocusTarget focus;
  textops::PasteboardRestore clipboard;  // the clipboard snapshot slot
  std::uint32_t pastes_and_shortcuts = 0;
  // Learning from edits: leave the dictation alone; `whole` also marks its History row.
  std::function<void(std::int64_t dictation_id, bool whole)> mark_dictation_scratched;
};

}  // namespace vireth::command
