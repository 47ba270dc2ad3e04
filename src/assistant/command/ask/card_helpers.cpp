// Ask's answer card operations (see the header).
#include "assistant/command/ask/card_helpers.h"

#include <deque>
#include <mutex>
#include <utility>

#include "assistant/answer_card/card_record.h"
#include "text/utf8_chars.h"

namespace vireth::ask {
namespace {

constexpr std::uint8_t kNoNote = 2;
constexpr std::size_t kRememberedQueries = 64;

// Guarded by the card's own lock.
AskCardMarks& marks_record() {
  static AskCardMarks marks;
  return marks;
}

struct QueryMemory {
  std::mutex mutex;
  std::deque<std::pair<std::uint64_t, std::string>> queries;  // oldest first; guarded by mutex
};
QueryMemory& query_memory() {
  static QueryMemory memory;
  return memory;
}

bool shown(const answer_card::AnswerCardRecord& r) {
  return r.exists && (r.state == answer_card::kCardOpen || r.state == answer_card::kCardMinimised);
}

// Runs `change` on the marks of `request` under the card lock when the card shows that request,
// then sends the card update; false when the card shows something else.
template <typename Change>
bool change_shown_request(const app::AppHandle& app, std::uint64_t request, Change&& change) {
  auto& card = answer_card::answer_card();
  std::lock_guard lock(card.mutex);
  if (!shown(card.record) || card.record.exchange != request) return false;
  auto& marks = marks_record();
  if (marks.request != request) marks = AskCardMarks{.request = request};
  change(marks);
  answer_card::update_answer_card(app, card.record);
  return true;
}

char hex_digit(unsigned value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

}  // namespace

AskCardMarks card_marks() {
  auto& card = answer_card::answer_card();
  std::lock_guard lock(card.mutex);
  if (!card.record.exists || marks_record().request != card.record.exchange) return AskCardMarks{.request = card.record.exchange};
  return marks_record();
}

void set_card_options(std::uint64_t request, std::vector<std::string> options) {
  auto& card = answer_card::answer_card();
  std::lock_guard lock(card.mutex);
  if (!card.record.exists || card.record.exchange != request) return;
  auto& marks = marks_record();
  if (marks.request != request) marks = AskCardMarks{.request = request};
  marks.options = std::move(options);
}

std::uint64_t answer_on_card(const app::AppHandle& app, const std::string& question, const std::string& text) {
  const auto request = answer_card::show_answer_card(app, question);
  answer_card::finish_answer(app, request, text, kNoNote);
  return request;
}

void update_card_state(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> source,
                       bool keep_flags) {
  (void)change_shown_request(app, request, [&](AskCardMarks& marks) {
    const bool screen = source == "screen";
    marks.source = std::move(source);
    if (!keep_flags) {
      marks.searchable = false;
      marks.searchable_decided = true;
    }
    if (screen) marks.screen_marked = true;
  });
}

std::vector<std::string> card_options() {
  auto& card = answer_card::answer_card();
  std::lock_guard lock(card.mutex);
  if (!shown(card.record) || marks_record().request != card.record.exchange) return {};
  return marks_record().options;
}

void set_card_link(const app::AppHandle& app, std::uint64_t request, std::string_view address) {
  (void)change_shown_request(app, request, [&](AskCardMarks& marks) {
    if (address.starts_with("https://"))
      marks.lookup = std::string(address);
    else
      marks.lookup.reset();
  });
}

void offer_web_search(const app::AppHandle& app, std::uint64_t request, std::string_view query) {
  if (change_shown_request(app, request, [](AskCardMarks& marks) {
        marks.searchable = true;
        marks.searchable_decided = true;
      }))
    remember_search_query(request, query);
}

void remember_search_query(std::uint64_t request, std::string_view query) {
  const auto trimmed = text::trim_white_space(query);
  if (trimmed.empty()) return;
  auto& memory = query_memory();
  std::lock_guard lock(memory.mutex);
  std::erase_if(memory.queries, [&](const auto& entry) { return entry.first == request; });
  memory.queries.emplace_back(request, std::string(trimmed));
  while (memory.queries.size() > kRememberedQueries) memory.queries.pop_front();
}

std::optional<std::string> remembered_search_query(std::uint64_t request) {
  auto& memory = query_memory();
  std::lock_guard lock(memory.mutex);
  for (const auto& [id, query] : memory.queries)
    if (id == request) return query;
  return std::nullopt;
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
  if (evaluation.steps.empty()) return out;
  out += "\n\n**Steps**";
  for (std::size_t i = 0; i < evaluation.steps.size(); ++i)
    out += "\n" + std::to_string(i + 1) + ". " + evaluation.steps[i];
  return out;
}

}  // namespace vireth::ask
