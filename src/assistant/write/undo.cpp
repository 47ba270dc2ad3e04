// Taking back a Write insertion (see the header).
#include "assistant/write/undo.h"

#include <algorithm>

#include "assistant/answer_card/field_snapshot.h"
#include "assistant/write/write_request.h"
#include "common/utf16.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"
#include "learning/text_range/field.h"
#include "textops/key_chords.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

// White space and the zero-width space.
bool is_blank_char(char32_t c) { return is_unicode_blank(c) || c == 0x200B; }

}  // namespace

void LastWriteInsertion::store(WriteInsertion record) {
  std::lock_guard lock(mutex_);
  record_ = std::move(record);
}

WriteInsertion LastWriteInsertion::copy() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void LastWriteInsertion::clear() {
  std::lock_guard lock(mutex_);
  record_.text.reset();
}

LastWriteInsertion& last_write_insertion() {
  static LastWriteInsertion slot;
  return slot;
}

std::string strip_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text::to_scalars(text))
    if (!is_blank_char(c)) text::append_char(out, c);
  return out;
}

bool ends_with_ignoring_blanks(std::string_view before, std::string_view text) {
  const std::string t = strip_blanks(text);
  if (t.empty()) return false;
  return strip_blanks(before).ends_with(t);
}

UndoPresses send_undo_presses(textops::KeySimulatorSlot& keys, std::uint32_t count, std::string* error) {
  std::lock_guard lock(keys.mutex);
  if (keys.keyboard == nullptr) return UndoPresses::NoKeyboard;
  textops::note_last_paste_instant();
  if (auto sent = textops::send_undo(*keys.keyboard, count); !sent) {
    if (error) *error = sent.error();
    return UndoPresses::Failed;
  }
  return UndoPresses::Sent;
}

bool undo_write(UndoServices& services, const std::string& slot_text, std::int32_t slot_pid) {
  const auto last = services.records.current_last_insertion();
  if (!last || last->pid != slot_pid || last->text != slot_text) return false;
  const std::size_t n = platform::text_units::to_utf16(slot_text).size();
  const std::size_t ask = std::min(n + 64, kUndoReadLimit);
  const auto read = answer_card::focused_field_snapshot(services.desktop, ask);
  if (!read) {
    VIRETH_INFO(kLogTarget, "Write: Undo not done (the field could not be read)");
    return false;
  }
  const std::string before = platform::text_units::to_utf8(std::u16string_view(read->text).substr(0, read->before));
  if (!ends_with_ignoring_blanks(before, slot_text)) {
    VIRETH_INFO(kLogTarget, "Write: Undo not done (the text before the caret changed)");
    return false;
  }
  if (send_undo_presses(services.keys, std::max<std::uint32_t>(last->undo_steps, 1)) != UndoPresses::Sent) return false;
  services.records.clear_last_insertion();
  services.records.clear_insertion_target();
  return true;
}

bool undo_inserted(UndoServices& services) {
  const WriteInsertion record = services.slot.copy();
  if (!record.text) return false;
  if (services.clock.now() - record.time > kUndoLifetime) return false;
  const bool done = undo_write(services, *record.text, record.pid);
  if (done) services.slot.clear();
  VIRETH_INFO(kLogTarget, "Write: Undo {}", done ? "done" : "not done");
  return done;
}

}  // namespace vireth::command::write
