// Small tests on the wording of a question that decide the form of its answer: whether the user
// wants more detail, whether it holds two numbers, whether it asks for reasons, whether it is a
// plain factual question, and which country the answer is for. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::command::ask {

// Whether the text holds one of the phrases as a plain substring.
bool holds_any_phrase(std::string_view text, std::span<const std::string_view> phrases);

// The runs of the text between ASCII white space.
std::vector<std::string_view> white_space_words(std::string_view text);

// "tell me more", "in detail", "elaborate", …
bool asks_for_more_detail(std::string_view question);

// At least two separate numbers: "1,000.50" is one; "10-20" and "3 or 4" are two.
bool has_two_numbers(std::string_view text);

// A why, how, should-I or is-it question, or one that goes on after its first question mark.
bool is_reason_question(std::string_view question);

// A plain factual question (who, when, where, which, how many, population, founded, …) that is
// not a personal decision.
bool is_fact_question(std::string_view question);

// The English name of the user's country from the locale's two-letter `region` ("the UK" for
// "gb"); nothing when the question names a place itself or the region is unknown.
std::optional<std::string> user_country_name(std::string_view question, const std::optional<std::string>& region);

}  // namespace vireth::command::ask
