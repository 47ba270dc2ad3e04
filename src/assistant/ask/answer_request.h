// What the Ask pipeline hands an answer task for a request of a compose kind: the prompt it built,
// the conversation, the token limit, the kind and language, the humour list of joke-like requests
// and the texts shown when the model fails. Plain data; copied freely between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/llm_client/chat_completion.h"
#include "text/shape/ask_task.h"

namespace vireth::command::ask {

using text::shape::AskTask;

// The kind of an Ask request, or none.
using OptionalKind = std::optional<AskTask>;

// What the humour checks of a joke-like request need: the jokes told lately, whether the joke
// check runs, and what the humour bank is asked with.
struct HumourList {
  std::vector<std::string> recent;
  bool joke_check = false;
  std::string label;                  // "joke", "pun" or "riddle"
  std::optional<std::string> region;  // the place key ("ng", "uk", …)
  std::optional<std::string> subject;
  std::vector<std::string> examples;  // the style examples in the prompt
  bool wants_examples = false;
};

// A dictionary entry for a meaning question.
enum class MeaningSource : std::uint8_t { Idioms, WordNet, Wiktionary, System };
struct DictionaryMeaning {
  std::string phrase;
  std::string part_of_speech;  // "a", "i", "n", "p", "r" or "v"; anything else gives none
  std::vector<std::string> senses;  // most common first
  std::vector<std::string> examples;
  MeaningSource source = MeaningSource::WordNet;
};

struct AnswerRequest {
  std::string question;
  std::string answer_prompt;  // the system prompt built for the kind
  std::vector<llm_client::ChatMessage> messages;
  std::uint32_t max_tokens = 700;
  OptionalKind kind;
  std::string language = "English";
  bool identity_question = false;
  std::optional<HumourList> humour;
  std::optional<std::string> fallback_text;
  std::string starting_text;
  std::optional<std::string> lead_line;   // the card's line above a "can't" answer
  std::optional<std::string> disclaimer;  // the advice line handed on with the answer
  bool changing_fact = false;
  std::uint8_t note_kind = 2;  // 0 the check line, 1 the may-have-changed line, 2 none
  std::optional<std::string> retry_prompt;  // a request's own firmer prompt
  std::optional<DictionaryMeaning> meaning;  // shown by the card after the answer
  bool american = false;                     // the answer's spelling
  std::optional<std::string> user_name;      // the user's first name, for letters
};

}  // namespace vireth::command::ask
