// The fixed texts and small choices around a model answer of Ask: the output instruction of each
// request kind and the harmless-request line that precedes it in the firmer prompt, the retry
// instruction for a failed check, the choice between two answers that each had a minor problem,
// and the answers shown when two tries failed or no model can be used. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/ask/answer_gate.h"
#include "assistant/ask/answer_request.h"
#include "core/app/app_handle.h"

namespace vireth::command::ask {

inline constexpr std::string_view kNoAnswerLine = "I don't have a reliable answer to that offline.";
// What a question needs when no model can answer it: the AI editor's model, and where to read how to add it.
inline constexpr std::string_view kOfflineRefusal =
    "I can't answer that one on this computer: it needs Vireth AI, the AI editor's model, which isn't installed. The "
    "README's section \u201cInstalling Vireth AI\u201d says how to add it.";
// The same for a question about a text Vireth read for it, by where the text came from (0 a
// highlighted text, 1 the last paste, 2 the window in front): the text was read, not answered.
std::string offline_refusal_about(std::uint8_t source);

// The one-line output instruction of a kind; the five "can't" kinds share one.
std::string_view output_instruction(AskTask kind);

// The harmless line directly followed by the kind's output instruction.
std::string harmless_instruction(AskTask kind);

// The firmer prompt of a second request: the prompt, a line feed, then the harmless instruction.
std::string strong_prompt(std::string_view prompt, AskTask kind);

// A line feed, the retry line of the problem (codes 14 and above give the `empty` line), then the
// kind's note when it has one (itself after a line feed). `language` fills the `language` line.
std::string retry_instruction(std::uint8_t problem, OptionalKind kind, std::string_view language);

// "empty", "refusal", … "leak" for the codes 0 to 13; "none" for any other.
std::string_view answer_problem_name(std::uint8_t problem);

// Problems 6 to 11: the answer can still be shown when a retry does no better.
constexpr bool is_minor_problem(std::uint8_t problem) { return problem >= 6 && problem <= 11; }

// Of two answers that each had a minor problem, the first only when it scores strictly higher.
const std::string& pick_better_answer(const AnswerChecks& checks, const std::string& first, const std::string& retry);

// The answer after two failed tries: the identity answer when either problem is `identity`, the
// fixed "gibberish" line when either is `loop`, `gibberish` or `leak`; nothing otherwise.
std::optional<std::string> fixed_safe_answer(std::string_view question, std::uint8_t first, std::uint8_t second);

// A humour-bank joke for a joke-like request, else the kind's occasion text, else the no-answer
// line. Never empty.
std::string offline_fallback_answer(const app::AppHandle& app, const AnswerRequest& request);

}  // namespace vireth::command::ask
