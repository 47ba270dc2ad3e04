// The paste job of a dictation and the join of its text to the caret context.
#include "dictation/clipboard/paste_job.h"

#include <algorithm>
#include <array>
#include <thread>

#include "dictation/clipboard/paste_text.h"
#include "dictation/clipboard/plain_style.h"
#include "dictation/clipboard/rich_paste.h"
#include "core/logging/log.h"
#include "text/markdown.h"
#include "text/utf8_chars.h"
#include "textops/applied_formats.h"
#include "textops/detached.h"
#include "textops/focus.h"
#include "textops/hands_off.h"
#include "textops/key_chords.h"

namespace vireth::clipboard {
namespace {

using namespace std::chrono_literals;
using textops::CaretChar;

constexpr std::array<std::string_view, 26> PASTE_ERROR_KINDS = {
    "Failed to write to clipboard", "Failed to copy to clipboard", "Invalid paste method for clipboard paste",
    "Unsupported paste method", "Typing tool", "Failed to execute wtype", "wtype failed", "Failed to execute xdotool",
    "xdotool failed", "Failed to spawn dotool", "Failed to write to dotool stdin", "Failed to wait for dotool",
    "Failed to execute dotool", "dotool failed", "Failed to execute ydotool", "ydotool failed",
    "Failed to execute kwtype", "kwtype failed", "Failed to execute wl-copy", "wl-copy failed",
    "Failed to execute external script", "External script", "Failed to press", "Failed to release",
    kSimulatorLockFailed, "Failed to send text directly"};

bool opens_joined(char32_t c) {
  return text::is_alphanumeric(c) || c == U'"' || c == U'\'' || c == U'(' || c == U'[' || c == 0xA1 || c == 0xAB ||
         c == 0xBF || c == 0x201C || c == 0x2018;
}

std::string with_space_before(std::string_view text) {
  const char32_t first = text::decode_char(text, 0).ch;
  std::string out = opens_joined(first) ? " " : "";
  return out.append(text);
}

std::optional<std::string> not_blank(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return s;
}

}  // namespace

FirstRunTry::FirstRunTry(FirstRunTry&& o) noexcept
    : app_(o.app_), raw(std::move(o.raw)), edited(std::move(o.edited)), edited_mode(std::move(o.edited_mode)),
      timed_variant(o.timed_variant), duration_ms(o.duration_ms), delivered(o.delivered) {
  o.delivered = true;  // the moved-from guard reports nothing
}

FirstRunTry::~FirstRunTry() {
  if (!delivered && app_) app_->emit_first_run_try({"result", std::nullopt, std::nullopt, std::nullopt});
}

void FirstRunTry::deliver() {
  app_->emit_first_run_try({"result", not_blank(raw), not_blank(edited), not_blank(edited_mode)});
  delivered = true;
}

std::string_view paste_error_kind(std::string_view message) {
  for (auto kind : PASTE_ERROR_KINDS) {
    if (message.starts_with(kind)) return kind;
  }
  return "other";
}

bool is_typing_tool_failure(std::string_view message) {
  // From "Typing tool" to "kwtype failed" in the table.
  const auto kind = paste_error_kind(message);
  const auto first = std::find(PASTE_ERROR_KINDS.begin(), PASTE_ERROR_KINDS.end(), "Typing tool");
  const auto last = std::find(PASTE_ERROR_KINDS.begin(), PASTE_ERROR_KINDS.end(), "kwtype failed");
  return std::find(first, last + 1, kind) != last + 1;
}

std::string join_to_caret_context(std::string_view text, CaretChar before, CaretChar before2, bool keep_as_is,
                                  bool no_trailing_space, bool after_list_line) {
  using S = CaretChar::State;
  if (keep_as_is || text.empty()) return std::string(text);
  if (before.state == S::NothingBefore) return std::string(text);
  if (before.state != S::Char) {
    if (no_trailing_space) return std::string(text);
    const char32_t last = text::decode_char(text, text::previous_char_start(text, text.size())).ch;
    return text::is_white_space(last) ? std::string(text) : std::string(text) + " ";
  }
  const char32_t c = before.ch;
  if (c != U'\n' && c != U'\r' && (after_list_line || text::starts_with_list_marker(text))) return "\n" + std::string(text);
  if (text::is_white_space(c)) return std::string(text);
  if (text::is_alphanumeric(c)) return with_space_before(text);
  constexpr std::u32string_view kClosing = U"!%),.:;?]}";
  if (kClosing.find(c) != std::u32string_view::npos) return with_space_before(text);
  if (c == U'"' || c == U'\'') {
    const bool opening = before2.state == S::NothingBefore || (before2.state == S::Char && text::is_white_space(before2.ch));
    return opening ? std::string(text) : with_space_before(text);
  }
  if (c == 0x2019 || c == 0x201D || c == 0x2026 || c == 0xBB) return with_space_before(text);
  return std::string(text);
}

textops::CaretContext caret_context_or_insertion(textops::CaretContext read,
                                                 const std::function<std::optional<std::string>()>& just_inserted) {
  using S = CaretChar::State;
  if (read.first.state == S::Char || read.first.state == S::NothingBefore || !just_inserted) return read;
  const auto text = just_inserted();
  if (!text || text->empty()) return read;
  const auto last = text::previous_char_start(*text, text->size());
  read.first = CaretChar::of(text::decode_char(*text, last).ch);
  read.second = last == 0 ? CaretChar{} : CaretChar::of(text::decode_char(*text, text::previous_char_start(*text, last)).ch);
  const auto line_start = text->rfind('\n');
  read.list_line = text::starts_with_list_marker(line_start == std::string::npos ? *text : text->substr(line_start + 1));
  return read;
}

void paste_and_record(PasteJob job) {
  OutputApp& app = *job.app;
  auto finish = [&](std::optional<std::chrono::nanoseconds> elapsed) {
    app.set_tray_idle();
    if (job.completion) job.completion(elapsed);
    job.completion = nullptr;
  };
  if (!job.session_counter || job.session_counter->load() != job.session) {
    VIRETH_DEBUG(kLogTarget, "Recording closed before paste; keeping it in History");
    app.overlay_notice("closed", job.overlay_session);
    finish(std::nullopt);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = now > job.reference_instant ? now - job.reference_instant : std::chrono::nanoseconds(0);
  std::string notice = job.notice;
  bool failed = false;

  if (job.first_run_try) {
    auto& t = *job.first_run_try;
    VIRETH_INFO("vireth_app_lib::first_run", "First run: Try result shown on the screen (not pasted)");
    if (t.raw && !text::is_blank(*t.raw)) {
      (void)app.app.store().update_settings([&](settings::AppSettings& s) {
        if (t.timed_variant && t.duration_ms >= 1) {
          const auto words = static_cast<std::uint32_t>(text::white_space_word_count(*t.raw));
          s.first_run_try_result = settings::FirstRunTryResult{words, static_cast<double>(t.duration_ms) / 1000.0};
        } else {
          s.first_run_try_result.reset();
        }
        return true;
      });
    }
    t.deliver();
  } else {
    textops::CaretContext ctx;
    if (job.caret_session) ctx = textops::take_caret_context(*job.caret_session);
    ctx = caret_context_or_insertion(std::move(ctx), app.text_just_inserted);
    // (A field that answers slowly, on a busy machine, is read too late for its paste.)
    if (job.caret_session && ctx.first.state != CaretChar::State::Char && ctx.first.state != CaretChar::State::NothingBefore)
      VIRETH_DEBUG(kLogTarget, "Paste: the text before the caret is not known; the dictation joins as to a field that cannot be read");
    std::string joined =
        join_to_caret_context(job.text, ctx.first, ctx.second, job.keep_as_is, job.no_trailing_space, ctx.list_line);
    std::uint8_t leading_mode = 1;
    if (ctx.type_leading_space && joined.size() > 1 && joined.front() == ' ') {
      joined.erase(0, 1);
      leading_mode = 2;
      if (!textops::hands_off()) {
        std::lock_guard lock(app.simulator.mutex);
        if (app.simulator.keyboard) {
          // A shortcut's modifiers still coming up would turn the space into a chord.
          (void)textops::wait_for_released_modifiers(*app.simulator.keyboard, app.app.quit_token());
          textops::note_last_paste_instant();
          (void)app.simulator.keyboard->key(platform::NamedKey::Space, platform::KeyAction::Click);
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    const auto settings = app.settings();
    const bool keep_learn_copy = job.learn_entry && settings.learn_from_edits;
    const std::string recorded = settings.append_trailing_space ? joined + " " : joined;
    PasteResult result;
    if (!job.html) {
      result = paste_text(app, joined);
    } else {
      result = textops::hands_off() ? PasteResult{} : rich_paste(app, joined, *job.html);
    }
    if (result) {
      const auto rich_at = job.html ? std::optional<std::chrono::steady_clock::time_point>{} : take_last_rich_paste_at();
      if (!job.html && !text::is_blank(recorded) && (!rich_at || std::chrono::steady_clock::now() - *rich_at > 5s)) {
        if (auto here = textops::read_applied_format_here(app.platform.desktop())) {
          textops::run_detached([&app, recorded, at = std::chrono::steady_clock::now(), here = std::move(*here)] {
            check_plain_style_after_paste(app, recorded, at, here.first, here.second);
          });
        }
      }
      app.close_answer_card();
      if (const auto front = textops::get_frontmost_app(app.platform.desktop())) {
        const auto at = std::chrono::steady_clock::now();
        app.remember_last_insertion({job.learn_entry, recorded, front->pid, front->bundle_id, front->window_title,
                                     job.insertion_text, at, leading_mode, false, false});
        if (job.overlay_result) app.remember_insertion_target({job.target_text, at, front->pid, leading_mode});
      }
      if (keep_learn_copy) {
        if (app.settings().learn_from_edits) {
          textops::run_detached(
              [&app, entry = *job.learn_entry, joined, recorded] { app.start_learn_session(entry, joined, recorded); });
        } else if (app.learn_self_test_recording()) {
          app.register_learn_outcome(*job.learn_entry);
        }
      }
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - job.log_instant);
      VIRETH_DEBUG(kLogTarget, "Text pasted successfully in {}", fmt::format("{}ms", took.count()));
      textops::run_detached([&app] { app.app.mark_get_started_item(app::GetStartedItem::Dictated); });
      if (notice.empty() && job.editor_hint) notice = "ai_editor_reminder";
      else if (notice.empty() && job.ask_hint) notice = "ask_hint";
    } else {
      VIRETH_ERROR(kLogTarget, "Failed to paste transcription: kind {}, {} chars", paste_error_kind(result.error()),
                   text::to_scalars(result.error()).size());
      app.emit_event("paste-error");
      notice = "paste_failed";
      failed = true;
    }
  }
  if (job.overlay_result && !failed) {
    app.overlay_command_result(*job.overlay_result);
  } else {
    app.overlay_notice(notice, job.overlay_session);
  }
  finish(elapsed);
}

}  // namespace vireth::clipboard
