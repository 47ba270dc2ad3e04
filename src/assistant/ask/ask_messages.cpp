// The Ask conversation messages and answer language (see the header).
#include "assistant/ask/ask_messages.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/about/help_topics.h"
#include "text/ask/safety.h"
#include "text/identity/identity_answers.h"
#include "text/pushback/pushback.h"
#include "text/shape/language_questions.h"
#include "text/talk/language.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kShortFollowUpWords = 4;

// The languages a crisis phrase is recognised in, other than English.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCrisisLanguages = {
    {{"es", "Spanish"}, {"fr", "French"}, {"pt", "Portuguese"}}};

bool is_follow_up(std::string_view question) {
  PlainWordReader reader(question);
  std::vector<std::string> words;
  while (auto word = reader.next_plain_word()) {
    words.push_back(std::move(*word));
    if (words.size() > kShortFollowUpWords) break;
  }
  if (!words.empty() && words.size() <= kShortFollowUpWords) return true;
  static constexpr std::string_view kOpeners[] = {"and", "but", "so", "then", "really"};
  if (!words.empty() && std::find(std::begin(kOpeners), std::end(kOpeners), words.front()) != std::end(kOpeners))
    return true;
  return text::pushback::is_pushback(question);
}

// Runs of three or more double quotes shortened to two, so the text cannot close its block.
std::string without_block_quotes(std::string_view text) {
  std::string out;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '"' ? run + 1 : 0;
    if (run <= 2) out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> PlainWordReader::next_plain_word() {
  while (!rest_.empty()) {
    std::size_t i = 0;
    while (i < rest_.size() && text::is_white_space(text::decode_char(rest_, i).ch)) i += text::decode_char(rest_, i).len;
    std::size_t end = i;
    while (end < rest_.size() && !text::is_white_space(text::decode_char(rest_, end).ch))
      end += text::decode_char(rest_, end).len;
    std::u32string piece = text::to_scalars(rest_.substr(i, end - i));
    rest_.remove_prefix(end);
    std::size_t a = 0, b = piece.size();
    while (a < b && !text::is_alphanumeric(piece[a])) ++a;
    while (b > a && !text::is_alphanumeric(piece[b - 1])) --b;
    if (a < b) return text::lowercase_full(text::from_scalars(std::u32string_view(piece).substr(a, b - a)));
  }
  return std::nullopt;
}

std::size_t plain_word_count(std::string_view text) {
  std::size_t count = 0;
  for (PlainWordReader reader(text); reader.next_plain_word();) ++count;
  return count;
}

bool request_body_words(std::string_view question) {
  if (question.find(':') != std::string_view::npos || question.find('"') != std::string_view::npos ||
      question.find("\u201c") != std::string_view::npos)
    return true;
  static constexpr std::string_view kPointing[] = {"it", "this", "that", "these", "those", "them", "one", "answer"};
  for (PlainWordReader reader(question); auto word = reader.next_plain_word();)
    if (std::find(std::begin(kPointing), std::end(kPointing), *word) != std::end(kPointing)) return true;
  return false;
}

std::vector<llm_client::ChatMessage> build_ask_messages(const std::vector<AskTurn>& history, std::string_view question,
                                                        const std::optional<std::string>& attached_text) {
  std::vector<const AskTurn*> chosen;
  const bool no_history = text::about::is_spoken_edit_command(question) && !request_body_words(question);
  const bool keep_all = !no_history && is_follow_up(question);
  if (!no_history)
    for (const AskTurn& turn : history)
      if (keep_all || !text::identity::is_fixed_identity_reply(turn.answer)) chosen.push_back(&turn);
  if (chosen.size() > kTurnWindow) chosen.erase(chosen.begin(), chosen.end() - kTurnWindow);
  std::vector<llm_client::ChatMessage> messages;
  for (const AskTurn* turn : chosen) {
    messages.push_back({"user", turn->question});
    messages.push_back({"assistant", turn->answer});
  }
  const std::string trimmed_question(text::trim_white_space(question));
  if (attached_text && !text::trim_white_space(*attached_text).empty()) {
    const std::string quoted = without_block_quotes(text::trim_white_space(*attached_text));
    messages.push_back({"user", "About this text:\n\"\"\"\n" + quoted + "\n\"\"\"\n\n" + trimmed_question});
  } else {
    messages.push_back({"user", trimmed_question});
  }
  return messages;
}

AnswerLanguage answer_language(std::string_view question, OptionalKind kind) {
  if (!text::talk::detect_request_language(question))
    if (const auto crisis = text::ask::is_crisis_message(question); crisis && *crisis != "en")
      for (const auto& [code, name] : kCrisisLanguages)
        if (code == *crisis)
          return {"Vireth is still learning " + std::string(name) + " \u2014 here's the answer in English.", "English"};
  if (kind == AskTask::translate || text::talk::classify_request_kind(question) == AskTask::translate)
    if (auto wanted = text::shape::wanted_answer_language(question)) return {std::nullopt, wanted->name};
  const text::shape::LanguageChoice choice = text::shape::translation_language(question);
  return {choice.note, choice.language};
}

void append_english_only_line(std::vector<llm_client::ChatMessage>& messages, bool note_present) {
  if (!note_present) return;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->role == "user") {
      it->content += "\n\n(Reply in clear, natural English only.)";
      return;
    }
}

}  // namespace vireth::command::ask
