// Ask's answer card operations (see the header).
#include "assistant/answer_card/ask_card.h"

#include <mutex>
#include <utility>

#include "assistant/answer_card/card.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

// Runs `change` on the card under its lock when the card shows `request` open or minimised, then
// sends the card update; false when the card shows something else.
template <typename Change>
bool change_shown_request(const app::AppHandle& app, std::uint64_t request, Change&& change) {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->id != request) return false;
  change(*slot.card);
  answer_card::update_answer_card(app, *slot.card);
  return true;
}

char hex_digit(unsigned value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

}  // namespace

void set_card_options(std::uint64_t request, std::vector<std::string> options) {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card) || slot.card->id != request) return;
  slot.card->options = std::move(options);
}

std::uint64_t answer_on_card(const app::AppHandle& app, const std::string& question, const std::string& text) {
  const auto request = answer_card::show_answer_card(app, question);
  answer_card::finish_answer(app, request, text, answer_card::kNoNote);
  return request;
}

std::vector<std::string> card_options() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (!answer_card::card_is_live(slot.card)) return {};
  return slot.card->options;
}

void set_card_link(const app::AppHandle& app, std::uint64_t request, std::string_view address) {
  (void)change_shown_request(app, request, [&](answer_card::AnswerCard& card) {
    if (address.starts_with("https://"))
      card.lookup = std::string(address);
    else
      card.lookup.reset();
  });
}

void offer_web_search(const app::AppHandle& app, std::uint64_t request, std::string_view query) {
  (void)change_shown_request(app, request, [&](answer_card::AnswerCard& card) {
    card.searchable = true;
    card.searchable_decided = true;
    answer_card::remember_search_query(request, query);
  });
}

std::string search_url(std::string_view query) {
  std::string url = "https://" + std::string(kWebSearchHost) + "/search?q=";
  for (const char c : text::trim_white_space(query)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (kept) {
      url += c;
    } else if (byte == ' ') {
      url += '+';
    } else {
      url += '%';
      url += hex_digit(byte >> 4);
      url += hex_digit(byte & 0xF);
    }
  }
  return url;
}

std::string_view first_chars(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < limit && at < text.size(); ++n) at += text::decode_char(text, at).len;
  return text.substr(0, std::min(at, text.size()));
}

std::string format_evaluation(const text::evaluate::Evaluation& evaluation) {
  std::string_view result = evaluation.answer;
  while (result.ends_with('.')) result.remove_suffix(1);
  std::string out = "**" + std::string(result) + ".**";
  // A lone step that reads as the answer (a sum of one operation) shows nothing more.
  const auto restates = [&](std::string_view step) {
    while (step.ends_with('.')) step.remove_suffix(1);
    return step == result;
  };
  if (evaluation.steps.empty() || (evaluation.steps.size() == 1 && restates(evaluation.steps.front()))) return out;
  out += "\n\n**Steps**";
  for (std::size_t i = 0; i < evaluation.steps.size(); ++i)
    out += "\n" + std::to_string(i + 1) + ". " + evaluation.steps[i];
  return out;
}

}  // namespace vireth::command::ask
