// Inserting the answer where the user was typing: the target application brought back, the
// keyboard handed to it, then the paste with read-back (or the mail compose path).
#include <array>
#include <thread>

#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"
#include "textops/focus.h"

namespace vireth::answer_card {
namespace {

constexpr std::array<std::string_view, 7> kInsertCodes = {"no_target", "not_back", "no_field", "keys_blocked",
                                                          "paste_failed", "gone", "in_front"};
constexpr std::array<std::string_view, 9> kComposeOutcomes = {"added", "kept", "no_box", "not_read_back", "no_target",
                                                              "not_back", "no_field", "keys_blocked", "paste_failed"};

runtime::Clock& clock() { return *card_host().clock; }

std::optional<textops::FrontApp> other_front_app() {
  auto front = card_host().frontmost_app();
  if (front && card_host().is_this_app(*front)) return std::nullopt;
  return front;
}

std::int64_t ms_since(runtime::Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - start).count();
}

}  // namespace

std::string_view insert_code_name(std::uint8_t code) {
  return code < kInsertCodes.size() ? kInsertCodes[code] : "unknown";
}

std::optional<std::string> card_answer_for(std::uint64_t request) {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!card_is_live(slot.card)) return std::nullopt;
  if (slot.card->answer_id == request) return slot.card->answer;
  for (const auto& turn : slot.card->thread)
    if (turn.id == request) return turn.answer;
  return std::nullopt;
}

std::optional<std::string> card_subject_for(std::uint64_t request) {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!card_is_live(slot.card) || slot.card->answer_id != request) return std::nullopt;
  return slot.card->subject;
}

std::optional<std::int32_t> front_app_pid() {
  const auto front = card_host().frontmost_app();
  if (!front) return std::nullopt;
  return front->pid;
}

std::uint8_t bring_target_back() {
  if (other_front_app()) return kTargetInFront;
  std::optional<textops::FrontApp> target;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card && slot.card->target_app) target = slot.card->target_app;
    if (!target) target = card_shared().last_other_app.get();
  }
  if (!target) return 0;
  const auto start = clock().now();
  // The application is brought back by its process (its window raised and given the focus).
  if (!target->bundle_id.empty()) card_host().activate_app_by_pid(target->pid);
  while (clock().now() - start < std::chrono::milliseconds(1500)) {
    if (const auto front = other_front_app(); front && front->pid == target->pid) {
      clock().sleep_for(std::chrono::milliseconds(250));
      return kTargetInFront;
    }
    clock().sleep_for(std::chrono::milliseconds(40));
  }
  return 1;
}

bool give_keys_to_target(std::int32_t pid) {
  if (front_app_pid() == pid) {
    if (const auto back = card_shared().last_keys_back_at.get()) {
      const auto settled = *back + std::chrono::milliseconds(450);
      if (const auto now = clock().now(); now < settled) clock().sleep_for(settled - now);
    }
    return true;
  }
  const auto front = card_host().frontmost_app();
  VIRETH_INFO(kLogTarget, "Answer card: keys went to {} before Insert; activating the target",
              front && card_host().is_this_app(*front) ? "Vireth" : "another app");
  card_host().activate_app_by_pid(pid);
  const auto start = clock().now();
  while (clock().now() - start < std::chrono::seconds(1)) {
    if (front_app_pid() == pid) {
      clock().sleep_for(std::chrono::milliseconds(450));
      return true;
    }
    clock().sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

std::uint8_t insert_failure_code(const app::AppHandle& app) {
  const auto focus = card_host().focused_element();
  if (!focus || card_host().is_this_app(focus->app)) return 0;
  if (focus->is_secure || textops::is_password_manager(focus->app.bundle_id)) return 2;
  const auto settings = app.store().get_settings();
  const auto method = settings ? settings->paste_method : settings::PasteMethod::CtrlV;
  switch (method) {
    case settings::PasteMethod::CtrlV:
    case settings::PasteMethod::ShiftInsert:
    case settings::PasteMethod::CtrlShiftV: return 4;
    default: return 3;
  }
}

bool insert_answer(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> text) {
  const auto fail = [](std::uint8_t code) {
    VIRETH_INFO(kLogTarget, "Answer card: insert failed ({})", insert_code_name(code));
    return false;
  };
  if (!text) text = card_answer_for(request);
  if (!text || text::is_blank(*text)) return fail(5);
  touch_card();
  const auto start = clock().now();
  if (const auto code = bring_target_back(); code != kTargetInFront) return fail(code);
  if (const auto front = other_front_app(); front && !give_keys_to_target(front->pid)) return fail(1);
  bool ok = false;
  const auto subject = card_subject_for(request);
  if (subject && card_answer_for(request) == *text) {
    const auto outcome = card_host().compose_into_mail(*text, *subject);
    VIRETH_INFO(kLogTarget, "Answer card: insert with the subject ({})",
                outcome && *outcome < kComposeOutcomes.size() ? kComposeOutcomes[*outcome] : "paste_failed");
    ok = outcome.has_value();
    if (ok && *outcome >= 2) (void)card_host().copy_to_pasteboard(*subject, std::nullopt);
  } else {
    ok = card_host().paste_with_readback(card_host().join_at_caret(*text));
  }
  if (!ok) return fail(insert_failure_code(app));
  VIRETH_INFO(kLogTarget, "Answer card: insert pasted in {} ms", ms_since(start));
  close_answer_card(app);
  return true;
}

void emit_key_result(const app::AppHandle& app, std::string_view action, bool ok) {
  (void)app.emit_to(kCardLabel, "answer-card-key-result", wire::OrderedJson::array({std::string(action), ok}));
}

bool insert_history_text(const app::AppHandle& app, const std::string& text, const std::optional<std::string>& subject) {
  if (!card_host().hide_this_app()) VIRETH_INFO(kLogTarget, "History: this application could not be hidden");
  const auto start = clock().now();
  while (true) {
    if (clock().now() - start >= std::chrono::milliseconds(1500)) {
      VIRETH_INFO(kLogTarget, "History: insert failed (no_target)");
      return false;
    }
    if (const auto front = other_front_app()) {
      clock().sleep_for(std::chrono::milliseconds(250));
      if (!give_keys_to_target(front->pid)) {
        VIRETH_INFO(kLogTarget, "History: insert failed (not_back)");
        return false;
      }
      bool ok = false;
      if (subject) {
        const auto outcome = card_host().compose_into_mail(text, *subject);
        ok = outcome.has_value();
        if (ok && *outcome >= 2) (void)card_host().copy_to_pasteboard(*subject, std::nullopt);
      } else {
        ok = card_host().paste_with_readback(text);
      }
      if (!ok) {
        VIRETH_INFO(kLogTarget, "History: insert failed ({})", insert_code_name(insert_failure_code(app)));
        return false;
      }
      VIRETH_INFO(kLogTarget, "History: inserted at the cursor");
      return true;
    }
    clock().sleep_for(std::chrono::milliseconds(40));
  }
}

void answer_card_pointer(const app::AppHandle& app, bool inside, bool clicked) {
  auto& shared = card_shared();
  shared.pointer_in_card.store(inside);
  bool armable = false;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card) {
      slot.card->state_since = clock().now();
      armable = slot.card->state == CardState::open && slot.card->done;
    }
  }
  const bool typing = shared.card_typing.load();
  if (inside && armable && !typing) {
    if (clicked) {
      shared.last_pointer_at.set(clock().now());
      if (!shared.card_keys_taken.exchange(true)) {
        if (card_host().card_keys_hook) card_host().card_keys_hook(true);
        (void)app.emit_to(kCardLabel, "answer-card-keys", true);
      }
      // Typing into the follow-up field began meanwhile (its command runs beside this one): the
      // keys go back at once.
      if (shared.card_typing.load()) give_keys_back(app);
    }
  } else {
    give_keys_back(app);
  }
  if (!clicked || typing) return;
  auto remembered = other_front_app();
  spawn_card_thread([remembered] {
    const auto start = clock().now();
    while (clock().now() - start < std::chrono::milliseconds(600)) {
      const auto front = card_host().frontmost_app();
      if (front && card_host().is_this_app(*front)) {
        auto target = remembered ? remembered : other_front_app();
        if (!target) return;
        card_host().activate_app_by_pid(target->pid);
        card_shared().last_keys_back_at.set(clock().now());
        VIRETH_INFO(kLogTarget, "Answer card: a click activated Vireth; gave the keys back");
        return;
      }
      clock().sleep_for(std::chrono::milliseconds(25));
    }
  });
}

}  // namespace vireth::answer_card
