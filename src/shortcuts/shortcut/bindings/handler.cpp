// The shortcut handler (see handler.h).
#include "shortcuts/shortcut/bindings/handler.h"

#include <thread>

#include "core/logging/log.h"

namespace vireth::shortcut {

std::array<std::atomic<std::uint64_t>, 3> SHORTCUT_PRESS_COUNTS{};

void handle_shortcut_event(ShortcutApp& app, std::string_view id, std::string_view shortcut, bool pressed) {
  if (pressed) {
    if (id == "transcribe") SHORTCUT_PRESS_COUNTS[0].fetch_add(1);
    else if (id == "command") SHORTCUT_PRESS_COUNTS[1].fetch_add(1);
    else if (id == "cycle_mode") SHORTCUT_PRESS_COUNTS[2].fetch_add(1);
  }
  const auto settings = app.store().get_settings();
  const bool push_to_talk = settings && settings->push_to_talk;
  if (settings && (id == "transcribe" || id == "cycle_mode") && settings->get_started &&
      !settings->get_started->dismissed && !settings->get_started->all_set_shown) {
    wire::OrderedJson payload;
    payload["binding"] = id;
    payload["pressed"] = pressed;
    (void)app.app().emit_to("main", "welcome-shortcut-keys", payload);
  }
  if (id == "transcribe" || id == "command") {
    if (const auto coordinator = app.coordinator()) {
      coordinator->send(id, shortcut, pressed, push_to_talk);
    } else {
      VIRETH_WARN(kHandlerTarget, "TranscriptionCoordinator is not initialized");
    }
    return;
  }
  if (id == "answer_card_copy" || id == "answer_card_insert") {
    if (!pressed) return;
    if (auto action = app.answer_card_key()) {
      std::thread([action, word = id == "answer_card_copy" ? "copy" : "insert"] { action(word); }).detach();
    }
    return;
  }
  const auto action = app.action(id);
  if (!action) {
    VIRETH_WARN(kHandlerTarget, "No action defined in ACTION_MAP for shortcut ID '{}'. Shortcut: '{}', Pressed: {}", id,
                shortcut, pressed);
    return;
  }
  if (pressed) {
    if (action->start) action->start(id, shortcut);
  } else if (id != "cancel" && action->stop) {
    action->stop(id, shortcut);
  }
}

}  // namespace vireth::shortcut
