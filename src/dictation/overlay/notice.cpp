// The notice that ends a dictation's use of the overlay.
#include <array>

#include "core/logging/log.h"
#include "dictation/overlay/overlay.h"

namespace vireth::overlay {
namespace {

constexpr std::array<std::string_view, 21> kNoticeNames = {
    "echoed", "rejected", "paste_failed", "paste_elevated", "transcription_failed", "transcription_failed_saved",
    "microphone_denied", "no_input_device", "recording_failed", "post_process_failed", "closed", "ai_editing_off",
    "ai_editor_unsupported", "ai_editor_needs_memory", "ai_editor_loading", "ai_editor_too_slow", "ai_editor_downloading",
    "ai_editor_reminder", "ask_hint", "microphone_lost", "nothing_heard",
};

}  // namespace

std::string_view notice_name(NoticeKind kind) { return kNoticeNames[static_cast<std::size_t>(kind)]; }

std::optional<NoticeKind> notice_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNoticeNames.size(); ++i)
    if (kNoticeNames[i] == name) return static_cast<NoticeKind>(i);
  return std::nullopt;
}

std::chrono::milliseconds notice_display_time(NoticeKind kind) {
  return kind == NoticeKind::ai_editor_reminder ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(3000);
}

void Overlay::overlay_notice(std::uint64_t s, std::optional<NoticeKind> kind) {
  if (session_.load(std::memory_order_acquire) != s) {
    VIRETH_DEBUG(kLogTarget, "overlay finish skipped: a newer session owns the overlay");
    return;
  }
  // The notice a lost microphone left waits for the dictation's end; a notice of the end's own
  // (a failure) goes first, and the lost microphone is then forgotten.
  if (microphone_lost_.exchange(false, std::memory_order_acq_rel) && !kind) kind = NoticeKind::microphone_lost;
  owned_.store(false, std::memory_order_release);
  auto toast = take_pending_dictation();
  if (!kind || !shown_style()) {
    if (toast) overlay_learned(std::move(*toast));
    else hide_overlay(s);
    return;
  }
  auto expected = s;
  if (!session_.compare_exchange_strong(expected, s + 1, std::memory_order_acq_rel)) {
    VIRETH_DEBUG(kLogTarget, "overlay notice skipped: a newer session owns the overlay");
    return;
  }
  if (!exists()) return;
  place_and_show(kCompactWidth, kCompactHeight);
  const auto shown_for = notice_display_time(*kind);
  if (*kind == NoticeKind::ai_editor_reminder) start_thread([this] { host_.note_editor_notice_shown(); });
  VIRETH_DEBUG(kLogTarget, "overlay notice: {} for {} ms", notice_name(*kind), shown_for.count());
  emit_page("overlay-notice", wire::OrderedJson(std::string(notice_name(*kind))));
  delayed_step(shown_for, s + 1, [this, s, toast = std::move(toast)]() mutable {
    if (toast) overlay_learned(std::move(*toast));
    else hide_overlay(s + 1);
  });
}

}  // namespace vireth::overlay
