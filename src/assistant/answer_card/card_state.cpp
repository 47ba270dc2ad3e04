// The card's record, its process-wide values and the events its page receives.
#include <algorithm>

#include "assistant/answer_card/card.h"

namespace vireth::answer_card {

CardSlot& card_slot() {
  static CardSlot slot;
  return slot;
}

CardShared& card_shared() {
  static CardShared shared;
  return shared;
}

CardHost& card_host() {
  static CardHost host;
  return host;
}

std::string_view card_state_name(CardState state) {
  switch (state) {
    case CardState::open: return "open";
    case CardState::minimised: return "minimised";
    case CardState::discarded: return "discarded";
    case CardState::closed: break;
  }
  return "closed";
}

std::string_view notice_kind_name(CardNotice::Kind kind) {
  switch (kind) {
    case CardNotice::Kind::translation_not_ready: return "translation_not_ready";
    case CardNotice::Kind::screen_permission: return "screen_permission";
    case CardNotice::Kind::screen_private: break;
  }
  return "screen_private";
}

wire::OrderedJson card_state_payload(std::string_view state, const std::optional<std::string>& title,
                                     const std::optional<std::string_view>& hint) {
  wire::OrderedJson payload = wire::OrderedJson::object();
  payload["state"] = std::string(state);
  if (title) payload["title"] = *title;
  if (hint) payload["hint"] = std::string(*hint);
  return payload;
}

wire::OrderedJson build_card_update(const AnswerCard& card) {
  wire::OrderedJson p = wire::OrderedJson::object();
  p["id"] = card.id;
  p["question"] = card.question;
  p["answer"] = card.answer;
  p["done"] = card.done;
  auto thread = wire::OrderedJson::array();
  for (const auto& turn : card.thread) {
    wire::OrderedJson t = wire::OrderedJson::object();
    t["id"] = turn.id;
    t["question"] = turn.question;
    t["answer"] = turn.answer;
    thread.push_back(std::move(t));
  }
  p["thread"] = std::move(thread);
  if (card.note) p["note"] = *card.note == CardNote::check_facts ? "check_facts" : "no_internet";
  if (!card.options.empty()) p["options"] = card.options;
  if (card.notice) {
    wire::OrderedJson n = wire::OrderedJson::object();
    n["kind"] = std::string(notice_kind_name(card.notice->kind));
    if (card.notice->kind == CardNotice::Kind::translation_not_ready) n["language"] = card.notice->language;
    p["notice"] = std::move(n);
  }
  if (card.source) p["source"] = *card.source;
  p["searchable"] = card.searchable;
  if (!card.title.empty()) p["title"] = card.title;
  if (card.hint) p["hint"] = *card.hint;
  if (card.lookup) p["lookup"] = true;
  if (card.inline_notice) p["inline_notice"] = *card.inline_notice;
  if (card.subject) p["subject"] = *card.subject;
  if (card.replace) p["replace"] = true;
  if (card.kind) p["kind"] = *card.kind;
  if (!card.chips.empty()) p["chips"] = card.chips;
  if (!card.translate_to.empty()) p["translate_to"] = card.translate_to;
  return p;
}

std::vector<std::uint64_t> card_request_ids(const AnswerCard& card) {
  std::vector<std::uint64_t> ids;
  for (const auto& turn : card.thread) ids.push_back(turn.id);
  ids.push_back(card.answer_id);
  ids.push_back(card.id);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void emit_to_card_windows(const app::AppHandle& app, std::string_view state, const std::optional<std::string>& title,
                          std::optional<std::string_view> hint) {
  const auto payload = card_state_payload(state, title, hint);
  if (card_shared().card_in_ask_page.load()) (void)app.emit_to(kMainLabel, "answer-card-state", payload);
  (void)app.emit_to(kCardLabel, "answer-card-state", payload);
}

void update_answer_card(const app::AppHandle& app, const AnswerCard& card) {
  switch (card.state) {
    case CardState::open: emit_to_card_windows(app, "open", std::nullopt, std::nullopt); break;
    case CardState::minimised:
    case CardState::discarded: emit_to_card_windows(app, card_state_name(card.state), card.title, std::nullopt); break;
    case CardState::closed: break;
  }
  const auto payload = build_card_update(card);
  (void)app.emit_to(kCardLabel, "answer-card-update", payload);
  if (card_shared().card_in_ask_page.load()) (void)app.emit_to(kMainLabel, "answer-card-update", payload);
}

bool card_is_live(const std::optional<AnswerCard>& card) {
  return card && (card->state == CardState::open || card->state == CardState::minimised);
}

void touch_card() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.card) slot.card->state_since = card_host().clock->now();
}

}  // namespace vireth::answer_card
