// The system prompt of a question put to the AI editor: one of four forms (about a given text, a
// one-sentence direct answer, the expert persona, the fuller expert form with the shape guide and
// the user's region), the situational lines added to it (rules that differ by country, changing
// facts, a safety answer shown above, a follow-up, pushback, the first-line rule), and the firmer
// retry variant. The fixed texts are the data file ask_system_prompt.txt. Pure; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ask/answer_request.h"
#include "assistant/ask/ask_messages.h"
#include "dictation/english_style/english_style.h"
#include "text/ask/question_kinds.h"

namespace vireth::command::ask {

// The text of ask_system_prompt.txt.
extern const std::string_view ASK_SYSTEM_PROMPT_PIECES;

// A piece of ask_system_prompt.txt by name; empty for an unknown name.
std::string_view system_prompt_piece(std::string_view name);

// Line `index` of a piece of ask_system_prompt.txt; empty past its end.
std::string_view system_prompt_line(std::string_view name, std::size_t index);

// Where the context text of a question came from.
enum class ContextSource : std::uint8_t { highlight = 0, last_paste = 1, screen = 2 };

// The optional context of a question.
struct PromptContext {
  std::optional<std::string> text;
  std::optional<std::string> image;  // PNG bytes of the window
  bool picture_only = false;         // the text was read from a picture of the screen
  ContextSource source = ContextSource::highlight;
};

// What the prompt is built from; the caller reads the settings, the user's name and the locale.
struct PromptInputs {
  std::string question;
  PromptContext context;
  text::ask::AskTopic expert = text::ask::AskTopic::general;
  std::optional<std::string> safety_text;
  OptionalKind kind;
  std::vector<AskTurn> history;
  english_style::EnglishVariety spelling = english_style::EnglishVariety::British;
  std::optional<std::string> first_name;
  std::optional<std::string> locale_region;  // two letters, as the system locale gives it
};

struct SystemPrompts {
  std::string main;
  std::string retry;
  bool direct = false;            // a one-sentence answer
  bool context_attached = false;  // the context text is used in the prompt
  std::string language;           // the answer's language
  std::optional<std::string> language_note;
};

SystemPrompts build_system_prompts(const PromptInputs& inputs);

// The user's region line: "The user lives in …" with the country table's conventions, or the
// line for no known country.
std::string region_line(std::string_view question, const std::optional<std::string>& locale_region);

// The line added after a prompt when a safety text is shown above the answer: the help-line
// line for a crisis, else the emergency line.
std::string_view safety_prompt_line(std::string_view question);

}  // namespace vireth::command::ask
