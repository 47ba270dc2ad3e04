// Bringing the card back: the pill or a discarded card as it was, or the newest answer kept in
// History; and a card opened on a conversation stored in one History row.
#include <algorithm>
#include <cmath>

#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

settings::OverlayPosition overlay_edge_of(const app::AppHandle& app) {
  auto s = app.store().get_settings();
  return s ? s->overlay_position : settings::OverlayPosition::Bottom;
}

// Remembers where the user dragged the pill, when it is more than 4 points from its own place.
void remember_pill_place(const app::AppHandle& app) {
  auto* panels = card_host().panels;
  if (!panels || !panels->exists(kCardLabel)) return;
  const auto frame = panels->outer_frame(kCardLabel);
  const auto screen = monitor_under_cursor(*panels);
  if (!frame || !screen || screen->scale <= 0) return;
  const double scale = screen->scale;
  auto& shared = card_shared();
  auto saved = shared.saved_pill_position.take();
  // Compared with the default place of a pill of the window's own size: the first minimise's
  // larger pill (with its hint) has its own default place and was not moved by the user.
  const double w = frame->width / scale, h = frame->height / scale;
  const auto placed = pill_position(*panels, overlay_edge_of(app), w, h);
  shared.saved_pill_position.set(saved);
  const platform::Point at{frame->x / scale, frame->y / scale};
  const bool moved = placed && std::max(std::abs(placed->x - at.x), std::abs(placed->y - at.y)) > 4;
  if (moved && h < 419) shared.saved_pill_position.set(at);
}

void show_open_card(const app::AppHandle& app) {
  show_card_window(app, CardForm::open);
  emit_to_card_windows(app, "open", std::nullopt, std::nullopt);
  ensure_card_watcher(app);
}

}  // namespace

bool bring_back_card(const app::AppHandle& app) {
  bool back = false;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card && slot.card->state != CardState::closed) {
      slot.card->state = CardState::open;
      slot.card->state_since = card_host().clock->now();
      slot.card->discarded_at.reset();
      update_answer_card(app, *slot.card);
      back = true;
    }
  }
  if (back) {
    remember_pill_place(app);
    show_open_card(app);
    VIRETH_INFO(kLogTarget, "Answer card: brought back");
    return true;
  }
  const auto newest = card_host().newest_answer_row();
  return newest && open_card_from_history(app, *newest);
}

bool open_card_from_history(const app::AppHandle& app, const history::HistoryEntry& entry) {
  auto& shared = card_shared();
  std::vector<CardTurn> turns;
  if (entry.thread) {
    const auto parsed = wire::OrderedJson::parse(*entry.thread, nullptr, false);
    if (parsed.is_array()) {
      for (const auto& element : parsed) {
        if (!element.is_object()) continue;
        const auto q = element.find("question"), a = element.find("answer");
        if (q == element.end() || a == element.end() || !q->is_string() || !a->is_string()) continue;
        turns.push_back(CardTurn{q->get<std::string>(), a->get<std::string>(), shared.next_request_id.fetch_add(1)});
      }
    }
  }
  const auto& text = entry.post_processed_text ? *entry.post_processed_text : entry.transcription_text;
  if (text::is_blank(text)) return false;
  // History keeps a card's whole conversation as the thread, the first question as the request
  // and the last answer as the text: that last answer is then the thread's own last turn, and is
  // not added a second time under the first question.
  const bool thread_ends_with_text = !turns.empty() && turns.back().answer == text;
  if (!thread_ends_with_text)
    turns.push_back(CardTurn{entry.request.value_or(""), text, shared.next_request_id.fetch_add(1)});
  for (auto& turn : turns) turn.answer = identity_gate(turn.question, turn.answer);

  AnswerCard card;
  card.history_id = entry.id;
  card.title = card_title_for(turns.front().question);
  const auto current = turns.back();
  turns.pop_back();
  if (turns.size() > kMaxThreadTurns)
    turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(turns.size() - kMaxThreadTurns));
  card.thread = std::move(turns);
  card.question = current.question;
  card.answer = current.answer;
  card.answer_id = card.id = current.id;
  card.subject = entry.subject;
  card.target_app = shared.last_other_app.get();
  card.from_screen = entry.origin == "screen";
  card.state_since = card_host().clock->now();
  card.done = true;
  card.searchable_decided = true;
  card.state = CardState::open;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    slot.card = std::move(card);
    update_answer_card(app, *slot.card);
  }
  show_open_card(app);
  return true;
}

void show_last_answer(const app::AppHandle& app) {
  if (!bring_back_card(app)) VIRETH_INFO(kLogTarget, "Answer card: no answer to show");
}

}  // namespace vireth::answer_card
