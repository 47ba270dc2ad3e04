// The pending answer context, the pack offer and local answers (see the header).
#include "assistant/command/ask/answer_context.h"

#include <fstream>
#include <mutex>

#include "assistant/answer_card/card_record.h"
#include "assistant/command/ask/card_helpers.h"
#include "text/ask/hedges.h"
#include "text/shape/answer_shape.h"
#include "text/utf8_chars.h"

namespace vireth::ask {
namespace {

constexpr std::string_view kKnowledgeOfferHint = "knowledge_offer";

struct PendingContext {
  std::mutex mutex;
  std::optional<AnswerContext> context;  // guarded by mutex; none: unset
};
PendingContext& pending() {
  static PendingContext p;
  return p;
}

template <typename Change>
void change_context(Change&& change) {
  auto& p = pending();
  std::lock_guard lock(p.mutex);
  if (!p.context) p.context.emplace();
  change(*p.context);
}

}  // namespace

void reset_answer_context() {
  auto& p = pending();
  std::lock_guard lock(p.mutex);
  p.context.reset();
}

std::optional<AnswerContext> pending_answer_context() {
  auto& p = pending();
  std::lock_guard lock(p.mutex);
  return p.context;
}

std::optional<AnswerContext> take_answer_context() {
  auto& p = pending();
  std::lock_guard lock(p.mutex);
  return std::exchange(p.context, std::nullopt);
}

void set_answer_lead(std::string lead) {
  change_context([&](AnswerContext& c) { c.lead = std::move(lead); });
}
void mark_dated() {
  change_context([](AnswerContext& c) { c.dated = true; });
}
void mark_web_search() {
  change_context([](AnswerContext& c) { c.web_search = true; });
}
void set_passages(std::vector<KnowledgePassage> passages, std::optional<std::string> date) {
  change_context([&](AnswerContext& c) {
    c.passages = std::move(passages);
    c.passages_date = std::move(date);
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

std::uint64_t show_local_answer(const app::AppHandle& app, const std::string& question, std::uint8_t kind,
                                const std::optional<std::string>& lead, const std::vector<std::string>& lines,
                                std::string_view answer) {
  std::string shaped(answer);
  if (kind < 35) shaped = text::shape::shape_answer(static_cast<text::shape::AskTask>(kind), answer);
  const auto request = answer_on_card(app, question, ask_unsure_answer(lead, lines, shaped, std::nullopt));
  update_card_state(app, request, std::nullopt, false);
  return request;
}

void append_card_answer(const app::AppHandle& app, std::uint64_t request, std::string_view text) {
  auto& card = answer_card::answer_card();
  std::lock_guard lock(card.mutex);
  auto& r = card.record;
  if (!r.exists || (r.state != answer_card::kCardOpen && r.state != answer_card::kCardMinimised) || r.exchange != request)
    return;
  r.answer = r.answer.value_or("") + std::string(text);
  answer_card::update_answer_card(app, r);
}

}  // namespace vireth::ask
