// The system prompts of the Ask command, joined from fixed pieces: the assistant's identity and
// voice, the user's first name, the writing standard and spelling rule, the expert persona of the
// question's topic, the honesty rules, the answer format and a closing line. The pieces are the
// data file ask_prompts.txt, compiled in. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/ask/question_kinds.h"

namespace vireth::text::ask {

// The text of ask_prompts.txt.
extern const std::string_view ASK_PROMPT_PIECES;

// A piece of ask_prompts.txt by its name (the lines after "[name]"); empty for an unknown name.
std::string_view ask_prompt_piece(std::string_view name);

// The expert persona of a topic ("a patient maths teacher").
std::string_view topic_persona(AskTopic topic);

// The base prompt: the identity, the first-name line (only for a trimmed name of 1 to 40 bytes),
// the writing standard and the American or British spelling rule.
std::string spelling_rule_line(bool american, const std::optional<std::string>& first_name);

// The prompt for a plain question; `closing` is the caller's last line (the answer's language).
std::string ask_persona_prompt(bool american, const std::optional<std::string>& first_name, AskTopic topic,
                               bool steps, std::string_view closing);

// The prompt for a question about what is on the screen (`from_screen`) or a text the user gave.
std::string ask_persona_and_source_lines(bool american, const std::optional<std::string>& first_name, AskTopic topic,
                                         bool from_screen, bool steps, std::string_view closing);

// The prompt for a summary of the screen or a given text, written in `language` (trimmed).
std::string summary_prompt(bool american, const std::optional<std::string>& first_name, bool from_screen,
                           std::string_view language);

}  // namespace vireth::text::ask
