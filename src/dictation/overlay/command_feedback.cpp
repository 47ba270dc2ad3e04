// Command feedback on the overlay: progress, the outcome with its display time and the user's
// hold request, and the command mode's target.
#include <algorithm>
#include <array>

#include "core/logging/log.h"
#include "dictation/overlay/overlay.h"

namespace vireth::overlay {
namespace {

constexpr std::array<std::string_view, 23> kShortOutcomes = {
    "scratched", "deleted", "undone", "redone", "copied", "bold", "italic", "underlined", "strikethrough", "heading",
    "bulleted", "numbered", "done", "typed_for_you", "written", "format_removed", "small_talk", "screen_read",
    "screen_read_moved", "screen_copied", "voice_stopped", "email_written", "inserted",
};

// A code beyond the table (never sent by the voice commands) shows as a failure.
std::string_view outcome_name_or_failed(command::OutcomeCode code) {
  return code < command::kOutcomeNames.size() ? command::command_outcome_name(code) : "failed";
}

template <class T>
void put_present(wire::OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

std::string_view command_target_name(CommandTarget target) {
  switch (target) {
    case CommandTarget::highlight: return "highlight";
    case CommandTarget::last_paste: return "last_paste";
    case CommandTarget::none: break;
  }
  return "none";
}

std::chrono::milliseconds result_display_time(std::string_view outcome_name) {
  const bool short_one = std::find(kShortOutcomes.begin(), kShortOutcomes.end(), outcome_name) != kShortOutcomes.end();
  return std::chrono::milliseconds(short_one ? 2500 : 4000);
}

wire::OrderedJson command_step_payload(const command::CommandStep& step) {
  wire::OrderedJson out;
  out["code"] = step.code;
  put_present(out, "language", step.language);
  put_present(out, "phrase", step.phrase);
  put_present(out, "count", step.count);
  put_present(out, "format", step.format);
  put_present(out, "total", step.total);
  return out;
}

wire::OrderedJson command_result_payload(const command::CommandResult& r) {
  wire::OrderedJson out;
  out["code"] = std::string(outcome_name_or_failed(r.outcome));
  out["paste_key"] = std::string(kPasteKey);
  if (r.left_name) out["left_name"] = true;
  out["steps"] = wire::OrderedJson::array();
  for (const auto& step : r.steps) out["steps"].push_back(command_step_payload(step));
  out["inline"] = r.inline_;
  out["undo_hint"] = r.undo_hint;
  put_present(out, "last_of", r.last_of);
  out["check_language"] = r.check_language;
  put_present(out, "heard", r.heard);
  put_present(out, "guess", r.guess);
  put_present(out, "words", r.words);
  put_present(out, "name", r.name);
  put_present(out, "subject", r.subject);
  put_present(out, "recipient", r.recipient);
  put_present(out, "to", r.to);
  put_present(out, "reply", r.reply);
  put_present(out, "format", r.format);
  if (!r.formats.empty()) out["formats"] = r.formats;
  put_present(out, "language", r.language);
  put_present(out, "count", r.count);
  put_present(out, "what", r.what);
  if (r.picture) out["picture"] = true;
  return out;
}

void Overlay::overlay_command_working(const command::CommandStep& step) {
  if (!shown_style()) return;
  emit_page("overlay-command-working", command_step_payload(step));
}

void Overlay::overlay_command_result(std::uint64_t s, const command::CommandResult& r) {
  if (r.outcome == command::outcome::kCancelled) {
    overlay_notice(s, std::nullopt);
    return;
  }
  const auto name = outcome_name_or_failed(r.outcome);
  const auto display = result_display_time(name);
  if (session_.load(std::memory_order_acquire) != s) {
    VIRETH_DEBUG(kLogTarget, "command result skipped: a newer session owns the overlay");
    return;
  }
  owned_.store(false, std::memory_order_release);
  if (!shown_style()) {
    hide_overlay(s);
    return;
  }
  // An answer goes onto the answer card, and the overlay's page shows nothing for it: the panel
  // goes with the fade rather than after a result's display time, when it would stand empty over
  // the desktop (black where no compositor blends it with what lies below).
  if (name == "answered" || name == "answer_back") {
    emit_page("overlay-command-result", command_result_payload(r));
    hide_overlay(s);
    return;
  }
  auto expected = s;
  if (!session_.compare_exchange_strong(expected, s + 1, std::memory_order_acq_rel)) return;
  if (!exists()) return;
  place_and_show(kCompactWidth, kCompactHeight);
  hold_result_.store(0, std::memory_order_release);
  dismiss_on_input_.store(name == "email_written" && r.to == std::string("focused"), std::memory_order_release);
  emit_page("overlay-command-result", command_result_payload(r));
  const auto t0 = host_.clock->now();
  start_thread([this, t0, s, display] { result_watch(t0, s + 1, display); });
}

void Overlay::result_watch(runtime::Clock::time_point t0, std::uint64_t s, std::chrono::milliseconds d) {
  using namespace std::chrono_literals;
  auto& clock = *host_.clock;
  const auto current = [&] { return session_.load(std::memory_order_acquire) == s; };
  // The hold window: a hold request within the first 400 ms sets the display time.
  while (clock.now() - t0 < 400ms) {
    if (!current()) return;
    if (const auto hold = hold_result_.load(std::memory_order_acquire); hold != 0) {
      d = std::chrono::milliseconds(std::min<std::uint64_t>(hold, 8000));
      break;
    }
    clock.sleep_for(25ms);
  }
  const auto deadline = t0 + d;
  const bool dismiss = dismiss_on_input_.load(std::memory_order_acquire);
  bool hide = false;
  while (!hide && clock.now() < deadline) {
    if (!current()) return;
    if (dismiss && host_.user_input_since(t0) == std::optional<bool>(true) && !pointer_over_overlay()) {
      hide = true;
      break;
    }
    clock.sleep_for(50ms);
  }
  while (!hide) {
    if (!current()) return;
    if (!pointer_over_overlay()) break;
    while (current() && pointer_over_overlay()) clock.sleep_for(250ms);
    clock.sleep_for(1s);
  }
  host_.main_thread->post([this, s] {
    if (session_.load(std::memory_order_acquire) == s) hide_overlay(s);
  });
}

void Overlay::overlay_hold_result(std::uint32_t ms) {
  hold_result_.store(std::clamp<std::uint64_t>(ms, 1500, 8000), std::memory_order_release);
}

std::expected<void, std::string> Overlay::emit_overlay_command(std::optional<CommandTarget> target, bool active) {
  wire::OrderedJson payload;
  payload["active"] = active;
  if (target) payload["target"] = std::string(command_target_name(*target));
  return host_.events->emit_to(kOverlayLabel, "overlay-command", std::move(payload));
}

std::optional<CommandTargetSources::Focused> Overlay::focused_after_key_grab(const CommandTargetSources& sources) {
  auto& clock = *host_.clock;
  auto focused = sources.focused_element();
  if (focused) return focused;
  const auto pressed = clock.now();
  std::optional<runtime::Clock::time_point> ended;
  for (;;) {
    const auto now = clock.now();
    if (!ended && !sources.command_mode()) ended = now;
    if ((ended && now - *ended >= kTargetFocusAfterEnd) || sources.quitting()) break;
    const bool soon = ended || now - pressed < kTargetFocusAfterEnd;
    clock.sleep_for(soon ? kTargetFocusRetry : kTargetFocusRetryHeld);
    if ((focused = sources.focused_element())) break;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - pressed).count();
  if (focused) {
    VIRETH_DEBUG(kLogTarget, "Command target: the focused field showed {} ms after the press", waited);
  } else {
    VIRETH_DEBUG(kLogTarget, "Command target: no focused field in {} ms", waited);
  }
  return focused;
}

CommandTargetFound Overlay::capture_command_target(const CommandTargetSources& sources, CommandTargetSlot& slot) {
  CommandTargetFound found;
  if (const auto focused = focused_after_key_grab(sources)) {
    found.element = focused->element;
    found.text = sources.selected_text(*focused);
    if (!found.text && !focused->own_process) found.text = sources.copy_selection();
    if (found.text && found.text->empty()) found.text.reset();
  }
  if (found.text) {
    found.target = CommandTarget::highlight;
  } else {
    found.last_paste = sources.has_last_paste();
    found.target = found.last_paste ? CommandTarget::last_paste : CommandTarget::none;
  }
  if (sources.command_mode()) (void)emit_overlay_command(found.target, true);
  std::lock_guard lock(slot.mutex);
  slot.found = found;
  return found;
}

}  // namespace vireth::overlay
