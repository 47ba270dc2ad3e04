// The card's standalone search query (see the header).
#include "assistant/ask/search_query.h"

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/ask_card.h"
#include "assistant/answer_card/model_request.h"
#include "assistant/command/write_checks.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kThreadTurns = 3;
constexpr std::size_t kAnswerChars = 300;
constexpr std::size_t kMostQueryWords = 12;
constexpr std::uint32_t kQueryTokens = 24;
constexpr std::string_view kQueryPrefix = "Search query:";

bool cut_from_query_ends(char c) { return c == ' ' || c == '"' || c == '\'' || c == '.' || c == '`'; }

// The words as runs of bytes between ASCII white space (space, tab, LF, CR, FF, VT).
std::size_t ascii_white_space_word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

}  // namespace

const std::string_view kSearchQueryInstruction =
    "You turn the user's last message into a short web search query (3 to 8 words) that stands on its own: replace "
    "words like \"there\", \"it\", \"he\" or \"that one\" with what they refer to in the conversation. Keep only the "
    "topic: no names of people the user knows and no personal details. Reply with the query only, no quotes, no full "
    "stop.";

std::string search_query_message(std::string_view question, const std::vector<llm_client::ConversationTurn>& thread) {
  std::string lines;
  const std::size_t first = thread.size() > kThreadTurns ? thread.size() - kThreadTurns : 0;
  for (std::size_t i = first; i < thread.size(); ++i) {
    lines += "User: " + std::string(text::trim_white_space(thread[i].question)) + "\nAssistant: " +
             std::string(text::trim_white_space(command::ask::first_chars(thread[i].answer, kAnswerChars))) + "\n";
  }
  return lines + "User: " + std::string(text::trim_white_space(question)) + "\n\nSearch query:";
}

std::optional<std::string> query_from_reply(std::string_view reply) {
  std::string_view line = reply.substr(0, std::min(reply.find('\n'), reply.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  while (!line.empty() && cut_from_query_ends(line.front())) line.remove_prefix(1);
  while (!line.empty() && cut_from_query_ends(line.back())) line.remove_suffix(1);
  while (line.starts_with(kQueryPrefix)) line.remove_prefix(kQueryPrefix.size());
  line = text::trim_white_space(line);
  const std::size_t words = ascii_white_space_word_count(line);
  if (words == 0 || words > kMostQueryWords) return std::nullopt;
  while (line.ends_with('?')) line.remove_suffix(1);
  return std::string(line);
}

void web_search_query_prompt(const SearchQueryTask& task) {
  const std::string local = task.local_query ? task.local_query(task.question)
                                             : std::string(text::trim_white_space(task.question));
  std::optional<std::string> query;
  if (const auto editor = command::check_editor_available(task.prepare_editor)) {
    const auto reply = ask_model_stream(kSearchQueryInstruction,
                                             {{"user", search_query_message(task.question, task.thread)}},
                                             editor->request, kQueryTokens);
    if (reply) query = query_from_reply(*reply);
  }
  answer_card::remember_search_query(task.request, query.value_or(local));
}

}  // namespace vireth::command::ask
