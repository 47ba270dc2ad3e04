// What Ask does to the answer card: open it with a fixed answer, settle its source label and
// search offer, read its reply options, set its look-up link, offer a web search, and write a
// local calculation as an answer. Each change holds the card's lock, acts only while the card
// still shows the given request open or minimised, and sends the card update before letting go.
// The marks live on the card's own record; the search query goes to the card's query memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/answer_card/card.h"
#include "core/app/app_handle.h"
#include "text/evaluate/evaluation.h"

namespace vireth::command::ask {

// The log target of every line Ask writes.
inline constexpr std::string_view kAskLogTarget = "vireth_app_lib::command::ask";

// Replaces the reply options of the shown request (the screen reply card sets them; the card
// update follows with `update_card_state`).
void set_card_options(std::uint64_t request, std::vector<std::string> options);

// Opens the card for the question and finishes it with the text (no note); the request id.
std::uint64_t answer_on_card(const app::AppHandle& app, const std::string& question, const std::string& text);
// The card's own: the source label and search offer of the shown request.
using answer_card::update_card_state;
// The reply options of a card that is open or minimised; empty otherwise.
std::vector<std::string> card_options();
// The link is kept only when it starts with "https://"; anything else clears it.
void set_card_link(const app::AppHandle& app, std::uint64_t request, std::string_view address);
void offer_web_search(const app::AppHandle& app, std::uint64_t request, std::string_view query);

inline constexpr std::string_view kWebSearchHost = "duckduckgo.com";
// "https://<host>/search?q=<query>", the trimmed query form-encoded.
std::string search_url(std::string_view query);

// The first `limit` characters of a text (whole UTF-8 characters).
std::string_view first_chars(std::string_view text, std::size_t limit);

// "**<result>.**" (its own full stops at the end dropped), then "\n\n**Steps**" and the steps
// numbered "\n1. …" when there are any.
std::string format_evaluation(const text::evaluate::Evaluation& evaluation);

}  // namespace vireth::command::ask
