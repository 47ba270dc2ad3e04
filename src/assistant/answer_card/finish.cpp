// Finishing an answer on the card: the identity gate, the decline and correction check, the
// web-search decision, the page update and the History row.
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <utility>

#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "text/fold/match_fold.h"
#include "text/identity/identity_answers.h"
#include "text/identity/identity_questions.h"
#include "text/identity/identity_gate.h"
#include "text/search/web_search.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

struct SearchQueries {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> entries;  // oldest first, at most 64
};
SearchQueries& search_queries() {
  static SearchQueries queries;
  return queries;
}

constexpr std::array<std::string_view, 3> kGateReasons = {"other_maker", "model_hint", "prompt_leak"};

bool starts_with(std::string_view text, std::string_view lead) { return text.substr(0, lead.size()) == lead; }


constexpr std::string_view kReferenceWords[] = {
    "there",   "it",      "its",      "he",      "she",      "him",       "her",           "his",            "they",
    "them",    "their",   "that",     "this",    "those",    "these",     "that one",      "the same",       "what about",
    "how about", "and in", "and for", "and what", "the other", "the first one", "the second one", "the last one"};

// The question holds one of the words that point back into the conversation.
bool refers_back(std::string_view question) {
  const std::string folded = text::fold::fold_for_match(question);
  for (const auto word : kReferenceWords)
    if (text::fold::mentions_word(folded, text::trim_white_space(text::fold::fold_for_match(word)))) return true;
  return false;
}

// Writes the card's conversation to History through the host and keeps the row's id on the card
// while it still shows the same request. Called without the card lock.
void keep_card_answer(const AnswerCard& card) {
  const auto row = card_host().keep_in_history(card);
  if (!row) return;
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.card && slot.card->id == card.id) slot.card->history_id = row;
}

}  // namespace

std::string identity_gate(std::string_view question, std::string_view text) {
  auto clean = text::identity::strip_chat_template_tokens(text);
  const bool asked = card_shared().identity_asked.load();
  const bool other_ai = asked ? false : text::identity::asks_if_other_ai(question);
  const auto verdict = text::identity::answer_breaks_identity(clean, asked, other_ai);
  if (verdict == text::identity::IdentityVerdict::clean) return clean;
  VIRETH_WARN(kLogTarget, "Answer card: the identity gate stopped an answer ({})",
              kGateReasons[static_cast<std::size_t>(verdict)]);
  return text::identity::identity_answer_model();
}

std::string history_text_for_reuse(const history::HistoryEntry& entry) {
  const auto& text = entry.post_processed_text ? *entry.post_processed_text : entry.transcription_text;
  const auto origin = entry.origin.value_or("");
  if (origin != "answer" && origin != "screen") return text;
  auto clean = text::identity::strip_chat_template_tokens(text);
  const auto verdict =
      text::identity::answer_breaks_identity(clean, false, text::identity::asks_if_other_ai(entry.request.value_or("")));
  if (verdict == text::identity::IdentityVerdict::clean) return clean;
  VIRETH_WARN(kLogTarget, "History: the identity gate stopped an answer ({})",
              kGateReasons[static_cast<std::size_t>(verdict)]);
  return text::identity::identity_answer_model();
}

std::string identity_answer(std::string text, std::span<const std::string> questions) {
  std::vector<text::identity::IdentityQuestionKind> kinds;
  for (const auto& question : questions)
    for (const auto kind : text::identity::asks_about_identity(question))
      if (std::ranges::find(kinds, kind) == kinds.end()) kinds.push_back(kind);
  if (kinds.empty()) return text;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return text::identity::identity_reply(kinds, now.count(), "", false);
}

namespace {
// The captured answer texts; none while capturing is off.
Guarded<std::vector<std::string>>& captured_answers() {
  static Guarded<std::vector<std::string>> list;
  return list;
}
}  // namespace

void set_card_answer(AnswerCard& card, std::string text) {
  // After a fixed answer about the assistant, the conversation is about it already.
  const bool after_identity_answer =
      !card.thread.empty() && text::identity::is_fixed_identity_reply(card.thread.back().answer);
  if (const auto& lead = card.context.lead; lead && !text::is_blank(text) && !starts_with(text, *lead))
    text = *lead + "\n\n" + text;
  std::string gated = identity_gate(card.question, text);
  const auto& shared = card_shared();
  if (!shared.identity_asked.load(std::memory_order_acquire) && !after_identity_answer &&
      !shared.context_names_maker.load(std::memory_order_acquire) && gated != text::identity::identity_answer_model()) {
    const std::string question[] = {card.question};
    gated = identity_answer(std::move(gated), question);
  }
  card.answer = std::move(gated);
  auto& captured = captured_answers();
  std::lock_guard lock(captured.mutex);
  if (captured.value) captured.value->push_back(card.answer);
}

void capture_card_answers(bool on) {
  auto& captured = captured_answers();
  std::lock_guard lock(captured.mutex);
  captured.value = on ? std::optional<std::vector<std::string>>(std::in_place) : std::nullopt;
}

std::vector<std::string> take_captured_answers() {
  auto& captured = captured_answers();
  std::lock_guard lock(captured.mutex);
  if (!captured.value) return {};
  return std::exchange(*captured.value, {});
}

std::vector<std::string> answer_card_context() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  std::vector<std::string> answers;
  if (!card_is_live(slot.card) || slot.card->question.empty()) return answers;
  for (const auto& turn : slot.card->thread) answers.push_back(turn.answer);
  if (slot.card->done) answers.push_back(slot.card->answer);
  return answers;
}

void remember_search_query(std::uint64_t request, std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return;
  auto& q = search_queries();
  std::lock_guard lock(q.mutex);
  std::erase_if(q.entries, [&](const auto& e) { return e.first == request; });
  q.entries.emplace_back(request, std::string(trimmed));
  if (q.entries.size() > 64) q.entries.erase(q.entries.begin(), q.entries.end() - 64);
}

std::optional<std::string> search_query_for(std::uint64_t request) {
  auto& q = search_queries();
  std::lock_guard lock(q.mutex);
  for (auto it = q.entries.rbegin(); it != q.entries.rend(); ++it)
    if (it->first == request) return it->second;
  return std::nullopt;
}

void set_card_hint(const app::AppHandle& app, std::uint64_t request, std::string_view text) {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!card_is_live(slot.card) || slot.card->id != request) return;
  slot.card->hint = std::string(text);
  update_answer_card(app, *slot.card);
}

void finish_answer(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> answer,
                   std::uint8_t note) {
  std::optional<AnswerCard> kept;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!card_is_live(slot.card) || slot.card->id != request) return;
    auto& card = *slot.card;
    if (answer) set_card_answer(card, std::move(*answer));
    const auto& context = card.context;
    if (context.dated || context.previous_answer || context.passages) {
      auto input = context;
      input.question = card.question;
      std::string_view shown = card.answer;
      if (context.lead && starts_with(shown, *context.lead)) shown.remove_prefix(context.lead->size());
      set_card_answer(card, handle_decline_or_correction(input, shown));
    }
    if (context.hint) card.hint = context.hint;
    if (context.web_search) {
      card.searchable = card.searchable_decided = true;
      remember_search_query(request, text::search::web_search_query(card.question));
    }
    if (text::identity::answer_misses_creator(card.question, card.answer)) {
      VIRETH_WARN(kLogTarget, "Answer card: an origin answer without the creator's name was replaced");
      set_card_answer(card, text::identity::identity_answer_maker());
    }
    card.done = true;
    card.note = note == 0 ? std::optional(CardNote::check_facts)
                          : note == 1 ? std::optional(CardNote::no_internet) : std::nullopt;
    card.state_since = card_host().clock->now();
    if (!card.searchable_decided) {
      // Whether the card offers a web search is decided once per answer, here unless the producer
      // already decided it.
      card.searchable_decided = true;
      const std::string question = card.question, shown = card.answer;
      card.searchable = text::search::should_offer_web_search(question, shown, text::talk::classify_request_kind(question));
    }
    if (card.searchable && !search_query_for(request)) {
      // A follow-up that points back into the conversation gets a query that stands on its own.
      if (!card.thread.empty() && card_host().start_search_query && refers_back(card.question))
        card_host().start_search_query(request, card.question, card.thread);
      else
        remember_search_query(request, text::search::web_search_query(card.question));
    }
    update_answer_card(app, card);
    kept = card;
  }
  keep_card_answer(*kept);
}

void update_card_state(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> source,
                       bool keep_flags) {
  std::optional<AnswerCard> rewrite;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!card_is_live(slot.card) || slot.card->id != request) return;
    auto& card = *slot.card;
    const bool screen = source == "screen";
    card.source = std::move(source);
    if (!keep_flags) {
      card.searchable = false;
      card.searchable_decided = true;
    }
    if (screen && !card.screen_marked) {
      card.screen_marked = true;
      card.from_screen = true;
      if (card.done) rewrite = card;
    }
    update_answer_card(app, card);
  }
  if (rewrite) keep_card_answer(*rewrite);
}

}  // namespace vireth::answer_card
