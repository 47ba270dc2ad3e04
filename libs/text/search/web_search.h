// Web-search requests and follow-ups: whether the answer card offers a web search for a question
// (current or local information, a specific product or business, a search asked for outright,
// or an answer that admits it is unsure), and the query text of a spoken request without the wake
// word, greetings, politeness and search phrases. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "text/shape/ask_task.h"

namespace vireth::text::search {

// "hey vireth, could you look up the weather in Lagos please?" gives "the weather in Lagos";
// possibly empty.
std::string web_search_query(std::string_view request);

bool should_offer_web_search(std::string_view question, std::string_view answer, shape::AskTask kind);

// True when the folded text mentions a phrase of the list as whole words.
bool mentions_any_of(std::span<const std::string_view> phrases, std::string_view folded);
bool asks_about_live_event(std::string_view folded_question);
bool names_specific_thing(std::string_view question, std::string_view folded_question);
bool answer_sounds_unsure(std::string_view answer);

}  // namespace vireth::text::search
