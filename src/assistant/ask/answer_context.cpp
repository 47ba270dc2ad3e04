// The pending answer context, the pack offer and local answers (see the header).
#include "assistant/ask/answer_context.h"

#include <fstream>
#include <mutex>

#include "assistant/answer_card/ask_card.h"
#include "text/ask/hedges.h"
#include "text/shape/answer_shape.h"
#include "text/shape/follow_up_chips.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::string_view kKnowledgeOfferHint = "knowledge_offer";

// The card's pending slot: the card takes the record under its own lock as it opens.
auto& pending_context_slot() { return answer_card::card_shared().pending_answer_context; }

template <typename Change>
void change_context(Change&& change) {
  auto& p = pending_context_slot();
  std::lock_guard lock(p.mutex);
  if (!p.value) p.value.emplace();
  change(*p.value);
}

}  // namespace

void reset_answer_context() { pending_context_slot().set(std::nullopt); }

std::optional<AnswerContext> pending_answer_context() { return pending_context_slot().get(); }

std::optional<AnswerContext> take_answer_context() { return pending_context_slot().take(); }

void set_answer_lead(std::string lead) {
  change_context([&](AnswerContext& c) { c.lead = std::move(lead); });
}
void mark_dated() {
  change_context([](AnswerContext& c) { c.dated = true; });
}
void mark_web_search() {
  change_context([](AnswerContext& c) { c.web_search = true; });
}
void set_passages(std::vector<answer_card::Passage> passages, std::optional<std::string> date) {
  change_context([&](AnswerContext& c) {
    if (passages.empty())
      c.passages.reset();
    else
      c.passages = answer_card::PassageSet{std::move(passages), std::move(date).value_or("")};
  });
}
void set_previous_answer(std::string answer) {
  change_context([&](AnswerContext& c) { c.previous_answer = std::move(answer); });
}
void set_knowledge_offer_hint() {
  change_context([](AnswerContext& c) { c.hint = std::string(kKnowledgeOfferHint); });
}

bool claim_knowledge_offer(const std::optional<std::filesystem::path>& data_dir, bool self_test) {
  if (self_test || !data_dir) return false;
  const auto marker = *data_dir / kKnowledgeOfferedFile;
  std::error_code error;
  if (std::filesystem::exists(marker, error) || error) return false;
  std::filesystem::create_directories(*data_dir, error);
  if (error) return false;
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << "1";
  out.close();
  return static_cast<bool>(out);
}

std::string ask_unsure_answer(const std::optional<std::string>& lead, const std::vector<std::string>& lines,
                              std::string_view body, const std::optional<std::string>& hedge) {
  std::vector<std::string> parts;
  const auto add = [&parts](std::string_view part) {
    part = text::trim_white_space(part);
    if (!part.empty()) parts.emplace_back(part);
  };
  if (lead) add(*lead);
  for (const auto& line : lines) add(line);
  if (hedge && !text::is_blank(body))
    add(text::ask::unsure_answer_text(text::trim_white_space(body), std::nullopt, hedge));
  else
    add(body);
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : "\n\n") + part;
  return joined;
}

namespace {

// The kind's label, follow-up chips and translation targets (the answer is in English) on the
// card while it shows the request.
void set_local_answer_chips(const app::AppHandle& app, std::uint64_t request, text::shape::AskTask kind) {
  std::vector<std::string> chips;
  std::vector<std::string> targets;
  for (const text::shape::ChipKind chip : text::shape::chips_for_answer_kind(kind)) {
    chips.emplace_back(text::shape::chip_id(chip));
    if (chip == text::shape::ChipKind::translate) targets = {"Spanish", "Portuguese"};
  }
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->id != request) return;
  slot.card->kind = std::string(text::shape::ask_task_kind_label(kind));
  slot.card->chips = std::move(chips);
  slot.card->translate_to = std::move(targets);
  answer_card::update_answer_card(app, *slot.card);
}

}  // namespace

std::uint64_t show_local_answer(const app::AppHandle& app, const std::string& question, std::uint8_t kind,
                                const std::optional<std::string>& lead, const std::vector<std::string>& lines,
                                std::string_view answer) {
  std::string shaped(answer);
  if (kind < 35) shaped = text::shape::shape_answer(static_cast<text::shape::AskTask>(kind), answer);
  const auto request = answer_on_card(app, question, ask_unsure_answer(lead, lines, shaped, std::nullopt));
  update_card_state(app, request, std::nullopt, false);
  if (kind < 35) set_local_answer_chips(app, request, static_cast<text::shape::AskTask>(kind));
  return request;
}

void append_card_answer(const app::AppHandle& app, std::uint64_t request, std::string_view text) {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->id != request) return;
  answer_card::set_card_answer(*slot.card, slot.card->answer + std::string(text));
  answer_card::update_answer_card(app, *slot.card);
}

}  // namespace vireth::command::ask
