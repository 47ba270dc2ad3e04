// What the Ask page and the card's conversation buttons ask of the answer card. The page hosts the
// card while it is shown (the card's conversation appears on the page, the floating card stays
// hidden); the card's "Tell me more", chips, typed follow-up and mic keep its conversation going;
// discard and its undo change the card's state. Refusals are false or nothing, never errors.
//
// Threads: `ask_page_open`, `ask_page_new` and `ask_page_mic` only set flags, take the card lock
// briefly or post window steps; the others block their caller (a command task) while the question
// or the keyboard hand-back runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

// The page hosts the card (on) or no longer does (off; a conversation it hosted ends, History
// keeping it).
void host_card_in_ask_page(const app::AppHandle& app, bool on);
bool ask_page_send(const app::AppHandle& app, std::string_view text);
void ask_page_new(const app::AppHandle& app);
bool ask_page_continue(const app::AppHandle& app, std::int64_t history_id);
void ask_page_mic(const app::AppHandle& app);

void answer_more(const app::AppHandle& app);
bool answer_chip(const app::AppHandle& app, std::string_view code, const std::optional<std::string>& language);
bool answer_follow_up(const app::AppHandle& app, std::string_view text);
bool answer_card_typing(const app::AppHandle& app, bool on);
void answer_card_mic(const app::AppHandle& app);
void answer_discard(const app::AppHandle& app);
bool answer_undo_discard(const app::AppHandle& app);

}  // namespace vireth::answer_card
