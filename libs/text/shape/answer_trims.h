// The trims the answer shaping applies to a model answer by its task kind: the chatter in front
// of and behind creative and writing answers, the "I can't…" sentence that opens a cannot-do
// answer, the joke layout, the cap on numbered lists, and the sentences that give telephone
// numbers or name helplines. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

// Each works on the answer's lines in place.
void trim_opening_chatter(std::vector<std::string>& lines);
void cut_refusal_opening(std::vector<std::string>& lines);
void trim_closing_offers(std::vector<std::string>& lines);

// No title, no setup or punchline labels, at most eight joke lines, nothing after a riddle's answer.
std::string joke_layout(AskTask kind, std::string_view text);

// Numbered items after the first `cap` go, with every line after them.
std::string cap_numbered_list(std::string_view text, std::size_t cap);

// The sentences that give a telephone number or name a helpline, and those that follow on from them.
std::string trim_phone_numbers(std::string_view text);

// A helpline, hotline or the like, or three digits in a row with a word such as "call".
bool mentions_helpline(std::string_view text);

}  // namespace vireth::text::shape
