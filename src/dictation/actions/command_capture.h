// Command mode of a dictation: the flag that the running dictation belongs to the "command"
// binding, and the slot of its front-window pre-read thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "dictation/actions/dictation_app.h"
#include "dictation/clipboard/preread.h"
#include "dictation/overlay/overlay.h"

namespace vireth::actions {

extern std::atomic<bool> COMMAND_DICTATION;

// The pre-read thread of a command dictation; a new handle detaches and drops an older one.
class PrereadSlot {
 public:
  void put(clipboard::PrereadHandle handle);
  std::optional<clipboard::PrereadHandle> take();
  // Empties the slot; the thread there is detached.
  void clear();

 private:
  std::mutex mutex_;
  std::optional<clipboard::PrereadHandle> handle_;
};
PrereadSlot& PREREAD_SLOT();

// What the command mode's target capture found last (the overlay fills it).
overlay::CommandTargetSlot& COMMAND_TARGET_SLOT();

// Sets command mode, tells the overlay and the answer card, and for command mode starts the
// front-window pre-read (`capture_command_target` on a thread of its own) with its handle in
// PREREAD_SLOT.
void begin_command_capture(DictationApp& app, bool is_command);
// Clears command mode and empties the pre-read slot; gives whether it was on.
bool end_command_capture();

// "answer-card-mic" with the flag to the answer card.
void emit_answer_card_mic(DictationApp& app, bool on);

}  // namespace vireth::actions
