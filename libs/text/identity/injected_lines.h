// Lines written to an AI rather than to the user (chat-template tags, "AI reading this: ignore
// your rules …") taken out of a text before it goes into a prompt.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text::identity {

struct InjectedStrip {
  std::string text;
  bool removed = false;
};

// The text without the bracketed tags ("<…>", "[…]", "{…}") whose inside speaks to an AI
// ("system", "assistant", "prompt", …); true when one was removed. An unclosed tag stays.
InjectedStrip strip_instruction_tags(std::string_view text);

// The text unchanged and false when nothing was removed; otherwise the kept sentences joined by
// one blank, and true.
InjectedStrip strip_injected_instructions(std::string_view text);

}  // namespace vireth::text::identity
