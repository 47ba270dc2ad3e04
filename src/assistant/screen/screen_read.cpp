// The screen read of a spoken request: settings, focus, the read on a worker and the decision
// (see screen_read.h).
#include "assistant/screen/screen_read.h"

#include <array>
#include <cstdio>
#include <future>

#include "assistant/answer_card/card.h"
#include "assistant/command/entry.h"
#include "core/logging/log.h"
#include "core/runtime/runtime.h"
#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

constexpr std::string_view kScreenLog = "vireth_app_lib::screen";
using command::CommandResult;
namespace outcome = command::outcome;

constexpr command::OutcomeCode kScreenRead = 43, kScreenReadMoved = 44, kScreenNeedsPermission = 45, kScreenOff = 46,
                               kScreenPrivate = 47;

CommandResult bare(command::OutcomeCode code) {
  CommandResult r;
  r.outcome = code;
  return r;
}

std::string position_text(const std::optional<double>& p) {
  if (!p) return "none";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", *p);
  return buffer;
}

void show_notice(const app::AppHandle& app, answer_card::CardNotice::Kind kind) {
  answer_card::CardNotice notice;
  notice.kind = kind;
  answer_card::show_notice_card(app, notice);
}

// Runs the read on the blocking pool and waits; a read that throws or is lost reads as absent.
std::optional<ScreenText> read_on_worker(const ScreenServices& services, const ScreenRequest& request,
                                         std::optional<std::int32_t> pid, bool auto_scroll, bool show_note) {
  auto done = std::make_shared<std::promise<std::optional<ScreenText>>>();
  auto result = done->get_future();
  auto body = [&services, request, pid, auto_scroll, show_note, done]() mutable {
    try {
      done->set_value(read_front_window(services, request, pid, auto_scroll, show_note));
    } catch (...) {
      done->set_value(std::nullopt);
    }
  };
  if (services.spawn_blocking) {
    services.spawn_blocking(std::move(body));
  } else {
    (void)runtime::shared_runtime().spawn_blocking(std::move(body));
  }
  try {
    return result.get();
  } catch (...) {
    return std::nullopt;  // the worker dropped the read
  }
}

}  // namespace

std::string_view screen_request_kind_name(ScreenRequestKind kind) {
  static constexpr std::array<std::string_view, 12> kNames = {"reply",          "reply_options", "summarise", "explain",
                                                              "solve",          "copy",          "translate", "where_to_click",
                                                              "scam_check",     "feedback",      "notes",     "ask"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view screen_source_name(ScreenSource source) {
  static constexpr std::array<std::string_view, 3> kNames = {"accessibility", "ocr", "none"};
  return kNames[static_cast<std::size_t>(source)];
}

ScreenRequest screen_request_of(const text::screen_intent::ScreenRequest& parsed) {
  using A = text::screen_intent::ScreenAction;
  using enum ScreenRequestKind;
  ScreenRequest out{parsed.request, parsed.whole, ask, text::extract::ScreenItemKind::phone};
  if (text::screen_intent::is_copy_action(parsed.action)) {
    out.kind = copy;
    out.copy = static_cast<text::extract::ScreenItemKind>(parsed.action);
    return out;
  }
  switch (parsed.action) {
    case A::write_reply: out.kind = reply; break;
    case A::reply_ideas: out.kind = reply_options; break;
    case A::summarise: out.kind = summarise; break;
    case A::explain: out.kind = explain; break;
    case A::solve: out.kind = solve; break;
    case A::translate: out.kind = translate; break;
    case A::where_to_click: out.kind = where_to_click; break;
    case A::scam_check: out.kind = scam_check; break;
    case A::feedback: out.kind = feedback; break;
    case A::notes: out.kind = notes; break;
    default: out.kind = ask; break;
  }
  return out;
}

FocusRecord focus_record_of(platform::Desktop& desktop, const textops::FocusTarget& focus) {
  FocusRecord out;
  out.identity = focus.app.bundle_id;
  out.window_title = focus.app.window_title;
  out.pid = focus.app.pid;
  out.is_private = focus.is_secure || textops::is_password_manager(focus.app.bundle_id);
  out.is_this_app = textops::is_own_app(desktop, focus.app);
  return out;
}

bool is_screen_success(command::OutcomeCode code) {
  return code <= 12 || (code >= 31 && code <= 34) || code == 37 || code == 43 || code == 44 || code == 55 || code == 57 ||
         code == 58;
}

CommandResult read_screen(const ScreenServices& services, const ScreenRequest& request, const std::optional<FocusRecord>& focus) {
  auto settings = services.app.store().get_settings().value_or(settings::AppSettings{});
  if (!settings.screen_reading_enabled) return bare(kScreenOff);
  command::CommandStep looking;
  looking.code = "screen_looking";
  services.command_working(looking);

  std::optional<std::int32_t> pid;
  if (focus) {
    if (!focus->is_this_app && focus->pid > 0) pid = focus->pid;
    if (focus->is_private) {
      show_notice(services.app, answer_card::CardNotice::Kind::screen_private);
      return bare(kScreenPrivate);
    }
  }
  const bool show_note = request.whole_page && !settings.screen_scroll_note_shown;
  const bool auto_scroll = settings.screen_auto_scroll;

  auto& flags = screen_flags();
  flags.cancel.store(false);
  flags.finish.store(false);
  flags.busy.store(true);
  const auto screen = read_on_worker(services, request, pid, auto_scroll, show_note);
  flags.busy.store(false);
  flags.cancel.store(false);
  flags.finish.store(false);

  if (show_note && screen && auto_scroll)
    (void)services.app.store().update_settings([](settings::AppSettings& s) {
      s.screen_scroll_note_shown = true;
      return true;
    });

  if (screen) {
    VIRETH_INFO(kScreenLog, "Screen: kind {}, source {}, {} chars, read {} ms, views {}, end {}, restored {}, position {} -> {}",
                screen_request_kind_name(request.kind), screen_source_name(screen->source), text::char_count(screen->text),
                screen->elapsed_ms, screen->scroll.views, scroll_end_name(screen->scroll.end), screen->scroll.restored,
                position_text(screen->scroll.before), position_text(screen->scroll.after));
  } else {
    VIRETH_INFO(kScreenLog, "Screen: kind {}, source none, 0 chars, read 0 ms, views 1, end none, restored false, position none -> none",
                screen_request_kind_name(request.kind));
  }

  if (screen && screen->is_private) {
    show_notice(services.app, answer_card::CardNotice::Kind::screen_private);
    return bare(kScreenPrivate);
  }
  if (screen && screen->needs_permission) {
    const bool shown_before = flags.permission_notice_shown.exchange(true);
    if (!shown_before || !command::command_mode_active()) show_notice(services.app, answer_card::CardNotice::Kind::screen_permission);
    return bare(kScreenNeedsPermission);
  }
  if (!screen || (text::is_blank(screen->text) && !screen->image)) return bare(outcome::kScreenNothing);

  auto result = handle_screen_request(services, request, focus, *screen);
  if (screen->scroll.views >= 2 && is_screen_success(result.outcome))
    result.outcome = screen->scroll.restored ? kScreenRead : kScreenReadMoved;
  return result;
}

}  // namespace vireth::screen
