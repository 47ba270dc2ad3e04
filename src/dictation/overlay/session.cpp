// Overlay sessions: a dictation's states, the hide after the fade, mode toasts and the
// learned-words toast.
#include <fmt/chrono.h>

#include "core/logging/log.h"
#include "dictation/overlay/overlay.h"

namespace vireth::overlay {

void Overlay::show_overlay(std::string_view state) {
  // A new recording: a lost microphone of an earlier one is no news any more.
  if (state == "recording" || state == "streaming") microphone_lost_.store(false, std::memory_order_release);
  if (!shown_style()) return;
  session_.fetch_add(1, std::memory_order_acq_rel);
  owned_.store(true, std::memory_order_release);
  const bool streaming = state == "streaming";
  const double width = streaming ? kStreamingWidth : kCompactWidth;
  const double height = streaming ? kStreamingHeight : kCompactHeight;
  if (!exists()) return;
  auto& panels = *host_.panels;
  auto& clock = *host_.clock;
  using std::chrono::duration_cast;
  using us = std::chrono::microseconds;
  auto t = clock.now();
  (void)panels.set_size(kOverlayLabel, width, height);
  const auto set_size = duration_cast<us>(clock.now() - t);
  t = clock.now();
  const auto at = position_overlay(width, height);
  const auto pos_calc = duration_cast<us>(clock.now() - t);
  t = clock.now();
  if (at) (void)panels.set_position(kOverlayLabel, at->first, at->second);
  const auto set_pos = duration_cast<us>(clock.now() - t);
  t = clock.now();
  (void)panels.show(kOverlayLabel);
  const auto show = duration_cast<us>(clock.now() - t);
  (void)host_.events->emit("show-overlay", wire::OrderedJson(std::string(state)));
  host_.emit_active_mode();
  VIRETH_DEBUG(kLogTarget, "overlay '{}': set_size={} pos_calc={} set_pos={} show={}", state, set_size, pos_calc, set_pos,
               show);
}

void Overlay::hide_overlay(std::uint64_t session) {
  if (!exists()) return;
  (void)host_.events->emit("hide-overlay", wire::OrderedJson(nullptr));
  delayed_step(kFadeMs, session, [this] { (void)host_.panels->hide(kOverlayLabel); });
}

std::optional<std::uint64_t> Overlay::emit_mode_toast(const ModeToast& toast, double width, double height) {
  if (!shown_style()) return std::nullopt;
  if (owned_.load(std::memory_order_acquire)) {
    VIRETH_DEBUG(kLogTarget, "mode toast skipped: a dictation owns the overlay");
    return std::nullopt;
  }
  const auto session = session_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (!exists()) return std::nullopt;
  place_and_show(width, height);
  wire::OrderedJson payload;
  payload["mode"] = toast.mode;
  payload["status"] = toast.status;
  payload["percent"] = toast.percent ? wire::OrderedJson(*toast.percent) : wire::OrderedJson(nullptr);
  emit_page("overlay-mode-toast", std::move(payload));
  return session;
}

void Overlay::show_mode_toast(const ModeToast& toast, std::chrono::milliseconds duration) {
  const auto session = emit_mode_toast(toast, kCompactWidth, kCompactHeight);
  if (!session) return;
  delayed_step(duration, *session, [this, s = *session] { hide_overlay(s); });
}

void Overlay::overlay_learned(LearnedToast toast) {
  if (!shown_style()) return;
  const auto session = session_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (!exists()) return;
  place_and_show(kCompactWidth, kCompactHeight);
  wire::OrderedJson payload;
  payload["words"] = toast.words;
  payload["editor_only"] = toast.editor_only;
  emit_page("overlay-learned", std::move(payload));
  start_thread([this, session] { learned_watch(session); });
}

// Keeps the learned toast 6 s, and then while the user points at it plus one more second.
void Overlay::learned_watch(std::uint64_t s) {
  using namespace std::chrono_literals;
  auto& clock = *host_.clock;
  clock.sleep_for(6s);
  for (;;) {
    if (session_.load(std::memory_order_acquire) != s) return;
    if (!pointer_over_overlay()) {
      host_.main_thread->post([this, s] {
        if (session_.load(std::memory_order_acquire) == s) hide_overlay(s);
      });
      return;
    }
    while (session_.load(std::memory_order_acquire) == s && pointer_over_overlay()) clock.sleep_for(250ms);
    clock.sleep_for(1s);
  }
}

void Overlay::put_pending_learned(LearnedToast toast) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(toast);
}

std::optional<LearnedToast> Overlay::take_pending_dictation() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

}  // namespace vireth::overlay
