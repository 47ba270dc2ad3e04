// The answer side of the identity rule: a model answer must not give the assistant another name,
// maker or model, talk about its training, or repeat its instructions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::identity {

enum class IdentityVerdict : std::uint8_t {
  claims_other = 0,    // another name, model or maker
  describes_model = 1, // first-person talk about its model, training or architecture
  prompt_leak = 2,     // repeats a phrase of the system prompt
  clean = 3,
};

// `strict`: any other AI named counts, and "you" speaks about the assistant too. `other_ai_question`:
// the question was about another AI, so naming one is fine but taking its identity is not.
IdentityVerdict answer_breaks_identity(std::string_view answer, bool strict, bool other_ai_question);

// The question is about another AI product or company and not about the assistant.
bool asks_if_other_ai(std::string_view question);

// The question with another company credited as the assistant's maker replaced by the creator;
// nothing when nothing was rewritten.
std::optional<std::string> replace_other_maker_credit(std::string_view question);

// An answer to a maker question that fails to name the creator.
bool answer_misses_creator(std::string_view question, std::string_view answer);

// The text without chat-template control tokens and leading role labels; lines are kept.
std::string strip_chat_template_tokens(std::string_view text);

}  // namespace vireth::text::identity
