// Requests about the selected text: whether a request asked while text is selected is about
// that selection ("explain this", "is it polite?") or a new question ("explain quantum physics"),
// and whether the Ask mode is asked for a summary.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::screen_intent {

// Whether the request points at the selection.
bool refers_to_selection(std::string_view text);

// The words after the first "translate" (empty when there is none or nothing follows).
std::vector<std::string> words_after_translate(std::span<const std::string> words);

// Whether the request asks for a summary ("tl;dr please", "what's this article about?").
bool is_summary_request(std::string_view text);

}  // namespace vireth::text::screen_intent
