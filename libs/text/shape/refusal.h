// Whether a language model's reply is a refusal or a canned self-description ("As an AI language
// model…", "I'm sorry, but I can't help with that.") instead of an answer. Only the reply's
// opening, its first two sentences, is read, in English, French, Spanish, Portuguese and German;
// idioms that look like refusals ("I can't believe", "no puedo creer") are not. Pure; safe from
// any thread.
#pragma once

#include <string_view>

namespace vireth::text::shape {

bool is_refusal_answer(std::string_view reply);

}  // namespace vireth::text::shape
