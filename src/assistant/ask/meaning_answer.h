// The answer request of a meaning question whose word or phrase the dictionaries know: the AI
// editor is told to explain exactly that meaning, and the card adds the dictionary's examples.
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/ask/answer_request.h"
#include "dictation/english_style/english_style.h"

namespace vireth::command::ask {

// The word of a part-of-speech code ("adjective", "idiom", …); none for any other code.
std::optional<std::string_view> part_of_speech_word(std::string_view code);

AnswerRequest build_meaning_request(std::string_view question, const DictionaryMeaning& meaning,
                                    english_style::EnglishVariety spelling, const std::optional<std::string>& first_name);

}  // namespace vireth::command::ask
