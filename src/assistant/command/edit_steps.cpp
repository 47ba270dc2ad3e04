// The small edit steps (see edit_steps.h).
#include "assistant/command/edit_steps.h"

#include <mutex>

#include "text/utf8_chars.h"
#include "textops/key_chords.h"
#include "textops/selection.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

constexpr auto kPasteLead = 40ms;
constexpr auto kPasteSettle = 90ms;
constexpr auto kUndoPause = 60ms;

KeyboardResult key_result(const textops::ChordResult& r) {
  if (r) return {};
  return {KeyboardResult::Kind::KeyError, r.error()};
}

SelectionRead from_platform(const textops::SelectionRead& read) {
  using K = textops::SelectionRead::Kind;
  switch (read.kind) {
    case K::Text: return {SelectionRead::Kind::Text, read.text, read.html, read.via_copy};
    case K::Empty: return {SelectionRead::Kind::NothingSelected, {}, std::nullopt, false};
    case K::Refused: return {SelectionRead::Kind::PasswordField, {}, std::nullopt, false};
    default: return {};
  }
}

}  // namespace

SelectionRead read_selection(StepContext& context, const std::optional<SelectionRead>& previous, bool with_html) {
  if (previous && previous->kind == SelectionRead::Kind::Text && !(with_html && !previous->html)) return *previous;
  std::lock_guard lock(context.keys.mutex);
  if (!context.keys.keyboard) return {};
  textops::note_last_paste_instant();
  return from_platform(
      textops::read_selection(*context.keys.keyboard, context.platform, context.focus, with_html, context.clipboard));
}

bool paste_without_clipboard(const settings::AppSettings& settings) {
  using settings::PasteMethod;
  return settings.paste_method == PasteMethod::Direct || settings.paste_method == PasteMethod::None ||
         settings.paste_method == PasteMethod::ExternalScript;
}

KeyboardResult press_backspace(StepContext& context) {
  std::lock_guard lock(context.keys.mutex);
  if (!context.keys.keyboard) return {KeyboardResult::Kind::NoKeyboard, {}};
  textops::note_last_paste_instant();
  return key_result(textops::send_key_chord(*context.keys.keyboard, textops::KeyChord::of_named(textops::ChordKey::Backspace)));
}

KeyboardResult press_undo(StepContext& context, std::uint32_t count) {
  return press_undo(context.keys, context.clock, count);
}

KeyboardResult press_undo(textops::KeySimulatorSlot& keys, runtime::Clock& clock, std::uint32_t count) {
  std::lock_guard lock(keys.mutex);
  if (!keys.keyboard) return {KeyboardResult::Kind::NoKeyboard, {}};
  textops::note_last_paste_instant();
  auto undo = textops::KeyChord::of_char(U'z');
  undo.primary = true;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto r = textops::send_key_chord(*keys.keyboard, undo); !r) return key_result(r);
    clock.sleep_for(kUndoPause);
  }
  return {};
}

std::uint8_t paste_plain_text(StepContext& context, std::string_view text) {
  std::lock_guard lock(context.keys.mutex);
  if (!context.keys.keyboard) return kPasteNoKeyboard;
  textops::note_last_paste_instant();
  auto& pb = context.platform.pasteboard();
  context.clipboard.save_once(pb);
  context.clipboard.written(textops::write_text_to_pasteboard(pb, text, std::nullopt, std::nullopt, true));
  context.clock.sleep_for(kPasteLead);
  auto paste = textops::KeyChord::of_char(U'v');
  paste.primary = true;
  const auto sent = textops::send_key_chord(*context.keys.keyboard, paste);
  context.clock.sleep_for(kPasteSettle);
  return sent ? kPasted : kPasteFailed;
}

bool focus_unchanged(StepContext& context) {
  const auto now = textops::get_focused_element_role(context.platform.desktop());
  if (!now || now->app.pid != context.focus.app.pid) return false;
  if (now->has_element && context.focus.has_element) return now->element_hash == context.focus.element_hash;
  return true;
}

void unlearn_last_dictation(StepContext& context, std::int32_t pid, const std::optional<std::string>& text) {
  const auto last = context.records.last_insertion();
  if (!last || !last->dictation_id || last->pid != pid) return;
  if (text) {
    const std::string_view mine = text::trim_white_space(last->text);
    if (mine.empty()) return;
    const std::string_view given = text::trim_white_space(*text);
    if (mine.find(*text) == std::string_view::npos && given.find(mine) == std::string_view::npos) return;
  }
  if (context.mark_dictation_scratched) context.mark_dictation_scratched(*last->dictation_id, false);
}

}  // namespace vireth::command
