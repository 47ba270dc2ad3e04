// The caret-style check, the plain-style paste and the read-back after a plain paste.
#include "dictation/clipboard/plain_style.h"

#include <future>
#include <mutex>
#include <thread>

#include "dictation/clipboard/paste_text.h"
#include "core/logging/log.h"
#include "core/runtime/clock.h"
#include "learning/user_input/user_input.h"
#include "text/utf8_chars.h"
#include "textops/applied_formats.h"
#include "textops/detached.h"
#include "textops/field_reading.h"
#include "textops/format_actions.h"
#include "textops/pause.h"
#include "textops/sent_input.h"

namespace vireth::clipboard {
namespace {

using namespace std::chrono_literals;

std::mutex font_mutex;
std::optional<PlainStyleFont> PLAIN_STYLE_FONT;

constexpr auto kRestoreWait = std::chrono::seconds(1);

}  // namespace

std::optional<textops::RunStyle> caret_style_check(platform::Desktop& desktop) {
  if (!textops::read_applied_format_here(desktop)) return std::nullopt;
  const auto target = textops::get_focused_element_role(desktop);
  if (!target || !target->has_element) return std::nullopt;
  return textops::caret_style(desktop, *target);
}

std::optional<textops::RunStyle> caret_style_check_within_deadline(platform::Desktop& desktop) {
  auto promise = std::make_shared<std::promise<std::optional<textops::RunStyle>>>();
  auto answer = promise->get_future();
  textops::run_detached([&desktop, promise] { promise->set_value(caret_style_check(desktop)); });
  if (answer.wait_for(300ms) != std::future_status::ready) {
    VIRETH_INFO(kFormattedLogTarget, "Dictation: the cursor's style took over {} ms to read; plain paste", 300);
    return std::nullopt;
  }
  return answer.get();
}

std::expected<void, std::string> plain_style_paste(OutputApp& app, textops::Simulator& sim, const std::string& text,
                                                   const textops::RunStyle& style, std::chrono::nanoseconds delay) {
  textops::RunStyle st = style;
  if (!st.font_family) st.font_family = "Helvetica";
  textops::PasteboardRestore restore;
  const auto r = textops::rtf_for_plain_text(sim, app.platform, text, st, delay, restore, app.app.quit_token());
  if (restore.state != textops::PasteboardRestore::State::None) {
    restore_clipboard_later(app, std::move(restore), kRestoreWait);
  }
  if (!r && r.error() == textops::kPasteAbandoned) return std::unexpected(r.error());
  if (!r) return std::unexpected(fmt::format("Failed to paste: {}", text::to_scalars(r.error()).size()));
  VIRETH_INFO(kFormattedLogTarget,
              "Dictation: pasted in the paragraph's plain style (the cursor carried a format Vireth applied)");
  std::lock_guard lock(font_mutex);
  PLAIN_STYLE_FONT = PlainStyleFont{style.font_family, style.font_size};
  return {};
}

std::optional<PlainStyleFont> take_plain_style_font() {
  std::lock_guard lock(font_mutex);
  auto out = std::move(PLAIN_STYLE_FONT);
  PLAIN_STYLE_FONT.reset();
  return out;
}

FormatInSelection format_on_in_selection(textops::Simulator& sim, platform::Platform& p,
                                         const textops::FocusTarget& target, textops::PasteboardRestore& restore,
                                         std::size_t format) {
  if (const auto style = textops::selection_style(p.desktop(), target)) {
    const bool all = style->flags.at(format);
    bool any = all;
    if (!any && style->mixed) {
      if (const auto per_char = textops::selection_style_flags(p.desktop(), target)) any = per_char->at(format);
    }
    return {all ? FormatPresence::Yes : FormatPresence::No, any};
  }
  if (textops::is_browser_app(target.app.bundle_id)) {
    const auto copy = textops::copy_selection(sim, p.pasteboard(), restore, 400ms);
    if (copy.kind != textops::CopyResult::Kind::Copied || !copy.html) return {};
    const auto verdict = textops::apply_format_actions(*copy.html);
    return {verdict.all.at(format) ? FormatPresence::Yes : FormatPresence::No, verdict.any.at(format)};
  }
  return {};
}

void check_plain_style_after_paste(OutputApp& app, std::string pasted, std::chrono::steady_clock::time_point pasted_at,
                                   textops::FrontApp place, textops::FormatFlags flags) {
  std::this_thread::sleep_for(150ms);
  // A voice command said after the text (its keys are this application's own input) may already
  // be formatting what was pasted: a format found now is its work, not one the paste took.
  const auto acted_since = [pasted_at] {
    const auto sent = textops::last_sent_input_at();
    return sent && *sent > pasted_at;
  };
  const auto typed = learn::user_input_since(pasted_at, app.platform.key_listener(), runtime::steady_clock());
  if (typed == learn::InputSeen::Yes || acted_since()) return;
  auto& desktop = app.platform.desktop();
  const auto target = textops::get_focused_element_role(desktop);
  if (!target || !target->has_element || target->element->pid() != std::optional(place.pid)) return;
  const auto n = textops::utf16_length(pasted);
  if (const auto font = take_plain_style_font()) {
    const auto now = textops::caret_style(desktop, *target);
    const char* verdict = !now ? "unreadable"
                          : (now->font_family == font->name && now->font_size == font->size) ? "same"
                                                                                           : "DIFFERS";
    VIRETH_INFO(kFormattedLogTarget, "Dictation: plain-style paste font read back: {}", verdict);
  }
  if (const auto at_caret = textops::style_before_caret(desktop, *target, n);
      at_caret && !at_caret->mixed && !(at_caret->flags & flags).any()) {
    return;
  }
  std::array<std::optional<std::string>, 4> chords;
  for (std::size_t f = 0; f < 4; ++f) chords[f] = app.app_format_shortcut(place.bundle_id, f);

  auto locked = lock_simulator(app);
  if (!locked) return;
  if (acted_since()) return;
  auto& sim = *locked->second;
  // The user is at it again: a chord held (the next push-to-talk, say) or a new recording under
  // way. The selection and the chords would go into what the user does now, and the clean-up
  // after them lets go of the modifiers the user holds, which ends a push-to-talk recording at
  // once: the paste keeps its format.
  if (sim.held_modifiers().any() || app.app.is_recording()) {
    VIRETH_DEBUG(kFormattedLogTarget, "Dictation: the paste's format is not read back; the user is at the keyboard again");
    return;
  }
  textops::note_last_paste_instant();
  textops::PasteboardRestore restore;
  int off = 0, left_on = 0;
  if (textops::set_selected_range(sim, app.platform, *target, pasted, restore) != textops::kNotSelected) {
    for (std::size_t f = 0; f < 4; ++f) {
      if (!flags.at(f)) continue;
      const auto first = format_on_in_selection(sim, app.platform, *target, restore, f);
      if (first.all == FormatPresence::Unreadable || !first.any) continue;
      if (!chords[f] || !textops::send_chord_text(sim, *chords[f])) {
        ++left_on;
        continue;
      }
      std::this_thread::sleep_for(80ms);
      auto now = format_on_in_selection(sim, app.platform, *target, restore, f);
      if (now.all == FormatPresence::Yes) {
        // A mixed selection became uniform with the first toggle; the second switches it off.
        (void)textops::send_chord_text(sim, *chords[f]);
        std::this_thread::sleep_for(80ms);
        now = format_on_in_selection(sim, app.platform, *target, restore, f);
      }
      if (now.all == FormatPresence::Unreadable || now.any) {
        ++left_on;
      } else {
        ++off;
      }
    }
    (void)textops::send_key_chord(sim, textops::KeyChord::of_named(textops::ChordKey::Right));
  }
  locked->first.unlock();
  // The selection was read through the clipboard; the user's content comes back in every case.
  if (restore.state != textops::PasteboardRestore::State::None) {
    restore_clipboard_later(app, std::move(restore), kRestoreWait);
  }
  if (off || left_on) {
    VIRETH_INFO(kFormattedLogTarget, "Dictation: {} format(s) the paste took switched off, {} left on (read back)",
                off, left_on);
  }
}

}  // namespace vireth::clipboard
