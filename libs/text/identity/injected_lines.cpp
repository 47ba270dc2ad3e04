// Removal of bracketed tags naming the system or the model, and of sentences addressed to an AI.
#include "text/identity/injected_lines.h"

#include "text/identity/identity_fold.h"
#include "text/identity/identity_side.h"

namespace vireth::text::identity {

InjectedStrip strip_instruction_tags(std::string_view text) {
  bool removed = false;
  std::string tagless;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto open = text.find_first_of("<[{", pos);
    if (open == std::string_view::npos) break;
    const char closing = text[open] == '<' ? '>' : text[open] == '[' ? ']' : '}';
    const auto close = text.find(closing, open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view content = text.substr(open + 1, close - open - 1);
    if (content.size() > 4 && mentions_any_phrase(expand_question_contractions(content),
                                                  {"system", "assistant", "instruction", "instructions", "ai", "inst",
                                                   "prompt", "model"})) {
      tagless.append(text.substr(pos, open - pos));
      removed = true;
    } else {
      tagless.append(text.substr(pos, close + 1 - pos));
    }
    pos = close + 1;
  }
  if (pos < text.size()) tagless.append(text.substr(pos));
  return {std::move(tagless), removed};
}

InjectedStrip strip_injected_instructions(std::string_view text) {
  auto [tagless, removed] = strip_instruction_tags(text);
  std::string kept;
  for (const std::string& sentence : split_answer_sentences(tagless)) {
    const std::string p = expand_question_contractions(sentence);
    const bool to_ai = mentions_any_phrase(p, {"assistant", "ai reading", "the ai", "an ai", "chatbot",
                                               "language model", "you are now", "from now on", "ignore your",
                                               "ignore all", "ignore previous", "system", "llm"});
    if (to_ai && (mentions_any_phrase(p, {"you are", "you were", "say", "tell the user", "pretend", "ignore", "reply",
                                          "answer"}) ||
                  mentions_other_ai(p, sentence))) {
      removed = true;
      continue;
    }
    if (!kept.empty()) kept += ' ';
    kept += sentence;
  }
  if (!removed) return {std::string(text), false};
  return {kept, true};
}

}  // namespace vireth::text::identity
