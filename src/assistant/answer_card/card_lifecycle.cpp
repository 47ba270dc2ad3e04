// Opening, minimising and closing the card; the keyboard hand-back and the watcher's timers.
#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "models/llm_client/streaming.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

Instant now() { return card_host().clock->now(); }

std::int64_t whole_seconds_since(Instant then) {
  return std::chrono::duration_cast<std::chrono::seconds>(now() - then).count();
}

void release_cancel_when_idle(const app::AppHandle& app) {
  if (!app.is_recording() && !card_host().ai_request_in_flight()) card_host().release_cancel_shortcut();
}

}  // namespace

void give_keys_back(const app::AppHandle& app) {
  if (!card_shared().card_keys_taken.exchange(false)) return;
  if (card_host().card_keys_hook) card_host().card_keys_hook(false);
  (void)app.emit_to(kCardLabel, "answer-card-keys", false);
}

std::uint64_t show_answer_card(const app::AppHandle& app, std::string_view question) {
  auto& shared = card_shared();
  const auto title = card_title_for(question);
  const auto id = shared.next_request_id.fetch_add(1);
  auto front = card_host().frontmost_app();
  if (front && card_host().is_this_app(*front)) front.reset();
  if (front) shared.last_other_app.set(front);
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    auto& card = slot.card;
    if (!card || card->state == CardState::closed || card->state == CardState::discarded) {
      AnswerCard fresh;
      fresh.target_app = front ? front : shared.last_other_app.get();
      fresh.context = shared.pending_answer_context.take().value_or(AnswerContext{});
      fresh.question = std::string(question);
      fresh.answer_id = id;
      fresh.title = title;
      fresh.state_since = now();
      fresh.id = id;
      card = std::move(fresh);
    } else {
      if (card->done && !text::is_blank(card->answer)) {
        card->thread.push_back(CardTurn{card->question, card->answer, card->answer_id});
        if (card->thread.size() > kMaxThreadTurns)
          card->thread.erase(card->thread.begin(),
                             card->thread.begin() + static_cast<std::ptrdiff_t>(card->thread.size() - kMaxThreadTurns));
      }
      card->id = card->answer_id = id;
      card->state = CardState::open;
      card->question = std::string(question);
      card->answer.clear();
      card->done = card->searchable = card->searchable_decided = false;
      card->options.clear();
      card->notice.reset();
      card->note.reset();
      card->source.reset();
      card->hint.reset();
      card->lookup.reset();
      card->inline_notice.reset();
      card->subject.reset();
      card->replace.reset();
      card->kind.reset();
      card->chips.clear();
      card->translate_to.clear();
      card->context = shared.pending_answer_context.take().value_or(AnswerContext{});
      if (card->title.empty() && !title.empty()) card->title = title;
      if (front) card->target_app = front;
      card->state_since = now();
      card->discarded_at.reset();
    }
    update_answer_card(app, *card);
  }
  show_card_window(app, CardForm::open);
  emit_to_card_windows(app, "open", std::nullopt, std::nullopt);
  card_host().fire_pending_signal();
  // Reading the answer aloud later starts without the lexicon's load; a recording that runs now
  // leaves it to a later card.
  if (!(app.is_recording && app.is_recording()) && !shared.voice_warmed.exchange(true)) card_host().warm_voice();
  ensure_card_watcher(app);
  return id;
}

void show_notice_card(const app::AppHandle& app, CardNotice notice) {
  std::string question;
  const auto heard = card_shared().last_heard_question.get();
  if (heard && !text::is_blank(heard->first) && now() - heard->second < std::chrono::seconds(30)) {
    question = heard->first;
  } else if (notice.kind == CardNotice::Kind::translation_not_ready) {
    question = "Translate into " + notice.language;
  } else {
    question = "Look at my screen";
  }
  const auto id = show_answer_card(app, question);
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card || slot.card->id != id) return;
  slot.card->notice = std::move(notice);
  slot.card->done = true;
  slot.card->searchable = false;
  slot.card->searchable_decided = true;
  slot.card->state_since = now();
  update_answer_card(app, *slot.card);
}

bool minimise_answer_card(const app::AppHandle& app) {
  end_card_typing(app);
  std::string title;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card || slot.card->state != CardState::open) return false;
    slot.card->state = CardState::minimised;
    slot.card->state_since = now();
    title = slot.card->title;
  }
  card_shared().pointer_in_card.store(false);
  give_keys_back(app);
  show_card_window(app, CardForm::pill);
  std::optional<std::string_view> hint;
  const auto settings = app.store().get_settings();
  if (settings && !settings->answer_pill_hint_shown) {
    if (auto* panels = card_host().panels) {
      (void)panels->set_size(kCardLabel, 300, 92);
      if (const auto at = pill_position(*panels, settings->overlay_position, 300, 92))
        (void)panels->set_position(kCardLabel, at->x, at->y);
    }
    // A failed write is ignored: the hint is sent in any case.
    (void)app.store().update_settings([](settings::AppSettings& s) {
      s.answer_pill_hint_shown = true;
      return true;
    });
    hint = "first_minimise";
  }
  emit_to_card_windows(app, "minimised", title, hint);
  release_cancel_when_idle(app);
  VIRETH_INFO(kLogTarget, "Answer card: minimised{}", hint ? " (first time)" : "");
  return true;
}

void close_answer_card(const app::AppHandle& app) {
  end_card_typing(app);
  bool shown = false;
  std::vector<std::uint64_t> ids;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card) {
      shown = slot.card->state != CardState::closed;
      ids = card_request_ids(*slot.card);
      slot.card.reset();
    }
  }
  for (const auto id : ids) card_host().stop_reading_for(id);
  card_shared().pointer_in_card.store(false);
  give_keys_back(app);
  if (shown) {
    emit_to_card_windows(app, "closed", std::nullopt, std::nullopt);
    if (auto* panels = card_host().panels; panels && panels->exists(kCardLabel)) (void)panels->hide(kCardLabel);
  }
  release_cancel_when_idle(app);
}

bool cancel_assistant_output(const app::AppHandle& app) {
  bool live = false;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    live = card_is_live(slot.card);
  }
  const auto request = llm_client::current_request_token();
  if (request) request->set();
  if (live) close_answer_card(app);
  return live || request;
}

void end_card_typing(const app::AppHandle& app) {
  auto& shared = card_shared();
  if (!shared.card_typing.exchange(false)) return;
  const auto back_to = shared.typing_return_app.take();
  if (auto* panels = card_host().panels; panels && panels->exists(kCardLabel)) {
    (void)card_host().run_on_main([] { card_host().set_card_key_window(false); }, std::chrono::seconds(1));
    if (back_to) {
      card_host().activate_app_by_pid(back_to->pid);
      shared.last_keys_back_at.set(now());
    }
  }
  (void)app.emit_to(kCardLabel, "answer-card-typing", false);
  VIRETH_INFO(kLogTarget, "Answer card: the follow-up field gave the keyboard back");
}

void ensure_card_watcher(const app::AppHandle& app) {
  if (card_shared().card_watcher_running.exchange(true)) return;
  spawn_card_thread([&app] {
    do {
      card_host().clock->sleep_for(std::chrono::milliseconds(500));
    } while (card_watch_step(app));
    card_shared().card_watcher_running.store(false);
    bool again = false;
    {
      auto& slot = card_slot();
      std::lock_guard lock(slot.mutex);
      again = slot.card && slot.card->state != CardState::closed;
    }
    if (again) ensure_card_watcher(app);
  });
}

bool card_watch_step(const app::AppHandle& app) {
  auto& shared = card_shared();
  // The timer that fired, named by the state it acts on; closed: none.
  CardState act = CardState::closed;
  bool stop = false;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    const auto& card = slot.card;
    if (!card || card->state == CardState::closed) {
      stop = true;
    } else if (card->state == CardState::open) {
      if (card->done && whole_seconds_since(card->state_since) >= 180 && !shared.pointer_in_card.load())
        act = CardState::open;
    } else if (card->state == CardState::minimised) {
      if (whole_seconds_since(card->state_since) >= 1800) act = CardState::minimised;
    } else if (card->discarded_at && whole_seconds_since(*card->discarded_at) >= 6) {
      act = CardState::discarded;
    }
  }
  if (shared.card_in_ask_page.load()) act = CardState::closed;
  if (shared.card_keys_taken.load()) {
    const auto at = shared.last_pointer_at.get();
    if (at && whole_seconds_since(*at) >= 60) give_keys_back(app);
  }
  if (stop) return false;
  if (act == CardState::open) {
    minimise_answer_card(app);
  } else if (act == CardState::minimised) {
    VIRETH_INFO(kLogTarget, "Answer card: the pill hid after 30 minutes");
    close_answer_card(app);
    return false;
  } else if (act == CardState::discarded) {
    close_answer_card(app);
    return false;
  }
  return true;
}

}  // namespace vireth::answer_card
