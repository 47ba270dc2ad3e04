// Putting back the clipboard a command saved (see capture.h).
#include "dictation/spoken_command/capture.h"

#include <utility>

#include "textops/hands_off.h"

namespace vireth::command {

std::optional<textops::FocusTarget> restore_pasteboard_items(platform::Pasteboard* pasteboard, CommandCapture& capture) {
  auto saved = std::exchange(capture.saved_clipboard, std::nullopt);
  if (pasteboard && saved && saved->state != textops::PasteboardRestore::State::None && !textops::hands_off() &&
      textops::pasteboard_change_count(*pasteboard) == saved->change_count)
    textops::write_pasteboard(*pasteboard, saved->items);
  return capture.start_focus;
}

}  // namespace vireth::command
