// Taking back the text the Write command inserted: the record Write leaves after an insertion,
// and the undo that presses the undo chord only while that insertion is recent, still the last
// one in the front application, and the text before the caret still ends with it.
//
// Thread rules: the record has its own mutex, held only to copy or clear it. undo_inserted and
// undo_write block (key presses 60 ms apart); call them on a blocking-pool thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/insertion.h"
#include "platform/desktop.h"
#include "core/runtime/clock.h"
#include "textops/sent_input.h"

namespace vireth::command::write {

struct WriteInsertion {
  std::optional<std::string> text;  // none: nothing to undo
  Instant time{};
  std::int32_t pid = 0;
};

class LastWriteInsertion {
 public:
  void store(WriteInsertion record);
  WriteInsertion copy() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  WriteInsertion record_;
};

// The process-wide record.
LastWriteInsertion& last_write_insertion();

inline constexpr runtime::Clock::duration kUndoLifetime = std::chrono::seconds(120);
// The most UTF-16 units read before the caret.
inline constexpr std::size_t kUndoReadLimit = 20000;

// `strip_blanks`: the text without Unicode white space and zero-width spaces.
std::string strip_blanks(std::string_view text);
// Whether `before`, without blanks, ends with `text` without blanks; false for a blank text.
bool ends_with_ignoring_blanks(std::string_view before, std::string_view text);

// What the undo reads and presses with. All must outlive the call.
// Made for each undo by `command::DesktopCommands::undo_services` in
// src/assistant/desktop_commands/desktop_commands.cpp.
struct UndoServices {
  platform::Desktop& desktop;
  InsertionRecords& records;
  textops::KeySimulatorSlot& keys;
  runtime::Clock& clock;
  LastWriteInsertion& slot;
};

enum class UndoPresses : std::uint8_t { Sent, NoKeyboard, Failed };
// Presses the undo chord `count` times under the keyboard lock; a failed press stops them.
UndoPresses send_undo_presses(textops::KeySimulatorSlot& keys, std::uint32_t count, std::string* error = nullptr);

// The checks and presses for the insertion the slot names; true when it was undone.
bool undo_write(UndoServices& services, const std::string& slot_text, std::int32_t slot_pid);

// The command: true when the last Write insertion was undone (the slot is then emptied).
bool undo_inserted(UndoServices& services);

}  // namespace vireth::command::write
