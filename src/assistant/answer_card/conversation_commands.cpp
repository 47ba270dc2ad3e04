// The Ask page's and the card conversation's commands (see the header).
#include "assistant/answer_card/conversation_commands.h"

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_chips.h"
#include "core/logging/log.h"
#include "models/llm_client/streaming.h"
#include "text/shape/follow_up_chips.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

// Command mode: a card conversation goes on (the card is open or minimised).
bool conversation_active() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  return card_is_live(slot.card);
}

// The chip's request answered by the canned responder as a new exchange that keeps the answer
// kind, chips and translate languages of the one before; "answered", or "failed" when the card
// went away meanwhile.
std::string answer_chip_canned(const app::AppHandle& app, const ChipResponder& responder, const std::string& request) {
  std::optional<std::string> kind;
  std::vector<std::string> chips, translate_to;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!card_is_live(slot.card)) return "failed";
    kind = slot.card->kind;
    chips = slot.card->chips;
    translate_to = slot.card->translate_to;
  }
  const std::string answer = responder(request);
  const auto id = show_answer_card(app, request);
  if (kind) (void)set_card_chips(app, id, *kind, std::move(chips), std::move(translate_to));
  finish_answer(app, id, answer, kNoNote);
  return "answered";
}

void hide_card_window() {
  if (auto* panels = card_host().panels; panels && panels->exists(kCardLabel)) (void)panels->hide(kCardLabel);
}

}  // namespace

void host_card_in_ask_page(const app::AppHandle& app, bool on) {
  auto& shared = card_shared();
  if (!on) {
    if (!shared.card_in_ask_page.load(std::memory_order_acquire)) return;
    close_answer_card(app);
    shared.card_in_ask_page.store(false, std::memory_order_release);
    shared.ask_page_mic.store(false, std::memory_order_release);
    return;
  }
  // A conversation started from another application is not the page's: it ends (History keeps it).
  if (!shared.card_in_ask_page.load(std::memory_order_acquire) && conversation_active()) close_answer_card(app);
  shared.card_in_ask_page.store(true, std::memory_order_release);
  hide_card_window();
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (card_is_live(slot.card)) update_answer_card(app, *slot.card);  // the page shows a live conversation again
}

bool ask_page_send(const app::AppHandle& app, std::string_view text) {
  const std::string question(text::trim_white_space(text));
  if (question.empty()) return false;
  host_card_in_ask_page(app, true);
  touch_card();
  const std::string outcome = card_host().ask(question);
  VIRETH_INFO(kLogTarget, "Ask page: question -> {}", outcome);
  return outcome == "answered";
}

void ask_page_new(const app::AppHandle& app) {
  if (card_shared().card_in_ask_page.load(std::memory_order_acquire)) close_answer_card(app);
}

bool ask_page_continue(const app::AppHandle& app, std::int64_t history_id) {
  host_card_in_ask_page(app, true);
  const auto entry = card_host().history_row(history_id);
  if (!entry) return false;
  close_answer_card(app);
  return open_card_from_history(app, *entry);
}

void ask_page_mic(const app::AppHandle& app) {
  (void)app;
  card_shared().card_in_ask_page.store(true, std::memory_order_release);
  card_shared().ask_page_mic.store(true, std::memory_order_release);
  card_host().press_talk("ask_page");
}

void answer_more(const app::AppHandle&) {
  if (!conversation_active()) return;
  const std::string outcome = card_host().ask("Tell me more.");
  VIRETH_INFO(kLogTarget, "Answer card: tell me more -> {}", outcome);
}

bool answer_chip(const app::AppHandle& app, std::string_view code, const std::optional<std::string>& language) {
  if (!conversation_active()) return false;
  auto& in_flight = card_shared().chip_in_flight;
  if (in_flight.exchange(true)) {
    in_flight.store(false);  // the next click runs
    VIRETH_INFO(kLogTarget, "Answer card: chip ignored (a chip's answer is still coming)");
    return false;
  }
  touch_card();
  const auto kind = text::shape::chip_kind_from_id(code);
  std::string outcome = "failed";
  if (kind) {
    const std::string request = text::shape::follow_up_chip_texts(*kind, language);
    // The card tests answer chips themselves while they run; the model is asked otherwise.
    const auto canned = card_host().self_test ? canned_chip_responder() : std::nullopt;
    outcome = canned ? answer_chip_canned(app, *canned, request) : card_host().ask(request);
  }
  VIRETH_INFO(kLogTarget, "Answer card: chip {} -> {}", kind ? std::string(code) : std::string("unknown"), outcome);
  in_flight.store(false);
  return outcome == "answered";
}

bool answer_follow_up(const app::AppHandle& app, std::string_view text) {
  const std::string said(text::trim_white_space(text));
  end_card_typing(app);
  if (said.empty() || !conversation_active()) return false;
  touch_card();
  const std::string outcome = card_host().run_spoken(said);
  VIRETH_INFO(kLogTarget, "Answer card: typed follow-up -> {}", outcome);
  return outcome == "answered";
}

bool answer_card_typing(const app::AppHandle& app, bool on) {
  if (!on) {
    end_card_typing(app);
    return false;
  }
  if (!conversation_active()) return false;
  auto& shared = card_shared();
  // Typing is marked before the card's keys are given back: a click into the field handled at
  // the same time then sees it, and never leaves Return taken while the user types (Return would
  // insert the answer and close the card instead of asking the follow-up).
  const bool was_typing = shared.card_typing.exchange(true);
  give_keys_back(app);
  if (!was_typing) {
    auto front = card_host().frontmost_app();
    if (!front || card_host().is_this_app(*front)) front = shared.last_other_app.get();
    shared.typing_return_app.set(front);
  }
  auto* panels = card_host().panels;
  if (!panels || !panels->exists(kCardLabel)) {
    shared.card_typing.store(false);
    return false;
  }
  (void)card_host().run_on_main([] { card_host().set_card_key_window(true); }, std::chrono::seconds(1));
  VIRETH_INFO(kLogTarget, "Answer card: the follow-up field has the keyboard");
  return true;
}

void answer_card_mic(const app::AppHandle& app) {
  end_card_typing(app);
  card_host().press_talk("answer_card");
}

void answer_discard(const app::AppHandle& app) {
  if (const auto request = llm_client::current_request_token()) request->set();  // a streaming answer ends cancelled
  std::optional<std::string> title;
  std::vector<std::uint64_t> ids;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card || slot.card->state == CardState::closed) return;
    slot.card->state = CardState::discarded;
    slot.card->discarded_at = card_host().clock->now();
    slot.card->state_since = *slot.card->discarded_at;
    title = slot.card->title;
    ids = card_request_ids(*slot.card);
  }
  for (const auto id : ids) card_host().stop_reading_for(id);
  card_shared().pointer_in_card.store(false);
  give_keys_back(app);
  show_card_window(app, CardForm::pill);
  emit_to_card_windows(app, "discarded", title, std::nullopt);
  if (!app.is_recording() && !card_host().ai_request_in_flight()) card_host().release_cancel_shortcut();
  ensure_card_watcher(app);
  VIRETH_INFO(kLogTarget, "Answer card: discarded (undo for 6 s)");
}

bool answer_undo_discard(const app::AppHandle& app) {
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card || slot.card->state != CardState::discarded) return false;
  }
  return bring_back_card(app);
}

}  // namespace vireth::answer_card
