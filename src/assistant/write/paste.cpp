// Paste with read-back (see the header).
#include "assistant/write/paste.h"

#include <future>
#include <memory>

#include "dictation/spoken_command/action_words.h"
#include "learning/text_range/focused_field.h"
#include "assistant/write/reply_box.h"
#include "assistant/write/write_request.h"
#include "common/utf16.h"
#include "core/logging/log.h"
#include "core/runtime/runtime.h"
#include "learning/text_range/read_back.h"
#include "text/html_transforms.h"
#include "textops/caret_style.h"
#include "textops/format_actions.h"
#include "textops/key_chords.h"
#include "textops/pasteboard.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

using namespace std::chrono_literals;

bool is_pasteboard_method(settings::PasteMethod method) {
  return method == settings::PasteMethod::CtrlV || method == settings::PasteMethod::ShiftInsert ||
         method == settings::PasteMethod::CtrlShiftV;
}

// Polls until the text shows before the caret or no field can be read (both count as seen), for
// at most `limit`.
bool watch_for_text(PasteServices& s, const std::u16string& text, runtime::Clock::duration limit,
                    runtime::Clock::duration step) {
  const auto start = s.clock.now();
  for (;;) {
    const auto seen = focused_field_text(s.platform.desktop(), s.clock, text);
    if (!seen || *seen) return true;
    if (s.clock.now() - start >= limit) return false;
    s.clock.sleep_for(step);
  }
}

// The text as the front application takes it: its formatting profile decides whether Markdown
// and format marks become an HTML form beside the plain text.
textops::PastePayload paste_form(const PasteServices& s, const textops::FrontApp& app, std::string_view text) {
  const AppFormatProfile& profile = app_format_shortcut(app.bundle_id, app.window_title, s.focused_url);
  textops::PastePayload payload = textops::escape_html_for_paste(static_cast<text::TextTarget>(profile.markup_style),
                                                                 profile.rich_paste != 0, text, "");
  if (payload.html) payload.html = text::strip_docs_guid(*payload.html);
  return payload;
}

// The paste with read-back; the text as pasted, or none when nothing was pasted.
std::optional<std::string> paste_and_watch(PasteServices& s, std::string_view requested, bool press_right_first) {
  if (s.rebuild_key_map) s.rebuild_key_map();
  auto& desktop = s.platform.desktop();
  const auto target = textops::get_focused_element_role(desktop);
  if (!target || is_blocked_target(desktop, *target)) return std::nullopt;
  if (!is_pasteboard_method(s.paste_method)) return std::nullopt;
  textops::PastePayload form = paste_form(s, target->app, requested);
  const std::string_view text = form.plain;
  textops::PasteboardRestore restore;
  {
    std::lock_guard lock(s.keys.mutex);
    if (s.keys.keyboard == nullptr) return std::nullopt;
    auto& keyboard = *s.keys.keyboard;
    textops::note_last_paste_instant();
    if (press_right_first) {
      if (!textops::send_key_chord(keyboard, textops::KeyChord::of_named(textops::ChordKey::Right))) return std::nullopt;
      s.clock.sleep_for(30ms);
    }
    // The field as it stands before the paste: only a field still exactly so a second after it
    // took no paste. (Read after the paste, a quick application's field would already hold the
    // text, and a watch that misses it would paste it once more.)
    const auto before = is_blank_text(text) ? std::nullopt : text_range::field_fingerprint(desktop, s.clock);
    if (!textops::html_with_caret_style(keyboard, s.platform, text, form.html, std::nullopt, 40ms, restore)) {
      textops::restore_pasteboard_later(s.platform.pasteboard(), std::move(restore), s.restore_delay);
      return std::nullopt;
    }
    if (before) {
      const std::u16string units = platform::text_units::to_utf16(text);
      if (!watch_for_text(s, units, 1s, 60ms)) {
        // A field that cannot be read now is not known to be unchanged.
        const auto second = text_range::field_fingerprint(desktop, s.clock);
        if (second && *second == *before) {
          VIRETH_INFO(kLogTarget, "Paste: the field did not change; pasting once more");
          auto paste = textops::KeyChord::of_char(U'v');
          paste.primary = true;
          (void)textops::send_key_chord(keyboard, paste);
          s.clock.sleep_for(90ms);
          if (!watch_for_text(s, units, 1s, 60ms))
            VIRETH_INFO(kLogTarget, "Paste: not read back after the second paste");
        }
      }
    }
  }
  if (restore.state != textops::PasteboardRestore::State::None)
    textops::restore_pasteboard_later(s.platform.pasteboard(), std::move(restore), s.restore_delay);
  remember_command_insertion(s, target->app, text);
  return std::move(form.plain);
}

}  // namespace

void rebuild_key_map_on_main(runtime::MainThread& main, textops::KeySimulatorSlot& keys) {
  const auto rebuild = [&keys] {
    // Blocking the main thread behind a paste that holds the keyboard would freeze the windows.
    std::unique_lock lock(keys.mutex, std::try_to_lock);
    if (lock && keys.keyboard != nullptr) textops::refresh_key_map(*keys.keyboard);
  };
  // Posted work would only run after this call gave up waiting for it.
  if (textops::on_main_thread()) return rebuild();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  main.post([rebuild, done] {
    rebuild();
    done->set_value();
  });
  (void)finished.wait_for(500ms);
}

bool paste_with_readback(PasteServices& s, std::string_view text, bool press_right_first) {
  return paste_and_watch(s, text, press_right_first).has_value();
}

void remember_command_insertion(PasteServices& s, const textops::FrontApp& app, std::string_view text) {
  const auto now = s.clock.now();
  LastInsertion record;
  record.text = std::string(text);
  record.bundle_id = app.bundle_id;
  record.window_title = app.window_title;
  record.pid = app.pid;
  record.time = now;
  record.by_command = true;
  s.records.remember_last_insertion(std::move(record));
  s.records.remember_insertion_target(InsertionTarget{std::nullopt, now, app.pid, 1});
}

PasteConfirm paste_and_confirm(PasteServices& s, std::string_view text, bool press_right_first, bool confirm_in_box) {
  const auto pasted = paste_and_watch(s, text, press_right_first);
  if (!confirm_in_box || !pasted) return {pasted.has_value(), pasted.has_value()};
  if (watch_for_text(s, platform::text_units::to_utf16(*pasted), 800ms, 100ms)) return {true, true};
  VIRETH_INFO(kLogTarget, "Reply: not read back in the box after the paste");
  return {true, false};
}

}  // namespace vireth::command::write
