// Whether two answers to the same question say the same thing, asked of the AI editor with a
// tiny token budget and a short time limit; and the markup characters taken out of a text.
// Runs on the Ask task's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "assistant/ask/question_task.h"

namespace vireth::command::ask {

enum class AnswerAgreement : std::uint8_t { Disagree = 0, Agree = 1, Unclear = 2 };

inline constexpr std::chrono::milliseconds kCompareTimeLimit{4000};

// Every failure, a time-out and any reply but yes or no give `Unclear`.
AnswerAgreement compare_answers(const ModelRequest& request, std::string_view question, std::string_view answer_a,
                                std::string_view answer_b, std::chrono::milliseconds limit = kCompareTimeLimit);

// The reply read as agreement: "yes…" agrees, "no…" disagrees (after spaces, quotes and asterisks).
AnswerAgreement agreement_of_reply(std::string_view reply);

// The text without any of the three characters.
std::string remove_chars(std::string_view text, char a, char b, char c);

}  // namespace vireth::command::ask
