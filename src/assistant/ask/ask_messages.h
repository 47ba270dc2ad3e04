// The conversation an Ask request carries: the recent turns of the card's thread and the new
// question, with the text it is about; the language the answer is written in; and the line that
// asks for English where Ask cannot answer in the user's language yet. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ask/answer_request.h"
#include "models/llm_client/chat_completion.h"

namespace vireth::command::ask {

// One earlier exchange of the card's thread.
struct AskTurn {
  std::string question;
  std::string answer;
};

// At most this many earlier turns are sent.
inline constexpr std::size_t kTurnWindow = 8;

// Steps over the white-space-separated pieces of a text: each without the characters that are
// neither letters nor digits at both ends, lower-cased; empty pieces skipped.
class PlainWordReader {
 public:
  explicit PlainWordReader(std::string_view text) : rest_(text) {}
  std::optional<std::string> next_plain_word();

 private:
  std::string_view rest_;
};

// The number of plain words of a text.
std::size_t plain_word_count(std::string_view text);

// Whether a spoken edit command names something to work on: a text of its own (after a colon or
// in quotes) or a word that points back at one ("it", "this", "that", …), which in a card
// conversation is the answer before it.
bool request_body_words(std::string_view question);

// The earlier turns (the last eight of those that fit the question) and the question, with the
// attached text quoted above it when there is one. A spoken edit command that names nothing to
// work on ("shorter", "make bold") goes without the earlier turns.
std::vector<llm_client::ChatMessage> build_ask_messages(const std::vector<AskTurn>& history, std::string_view question,
                                                        const std::optional<std::string>& attached_text);

// The language the answer is to be in, and the note shown above it when that is not the one
// the user wrote or asked for.
struct AnswerLanguage {
  std::optional<std::string> note;
  std::string language;
  bool operator==(const AnswerLanguage&) const = default;
};
AnswerLanguage answer_language(std::string_view question, OptionalKind kind);

// With a note shown, the last "user" message asks for a reply in English.
void append_english_only_line(std::vector<llm_client::ChatMessage>& messages, bool note_present);

}  // namespace vireth::command::ask
