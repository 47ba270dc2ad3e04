// A joke, pun or riddle from the application's humour bank (knowledge/tables.h), never the same
// one twice while unseen ones are left: what was told joins the user's seen list. Safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "assistant/ask/compose_request.h"
#include "core/app/app_handle.h"

namespace vireth::command::ask {

struct JokeRequest {
  std::string kind;                      // "joke", "pun" or "riddle"
  std::optional<std::string> place;      // the place key of the bank, or none
  std::optional<std::string> subject;    // a topical subject, or none
};

// The bank's best entry for the request (the bank's own choice, unseen entries first), marked as
// told. With `fallback` and a subject that no entry fits, the best entry of the kind and place on
// any subject. None when the bank has nothing for the kind.
std::optional<std::string> joke_from_bank(const app::AppHandle& app, const JokeRequest& request, bool fallback);

// What the card says to a joke request the bank cannot serve because every entry of the kind for
// the place was told already; none when the bank has no such entry at all.
std::optional<std::string> bank_told_out_answer(const JokeRequest& request);

// The application's humour bank as the compose request and the joke checks read it (made once).
std::span<const HumourEntry> compose_humour_bank();
// The ids of the bank entries already told to this user.
std::set<std::uint32_t> told_humour_ids();
// Marks a bank entry as told, for this run and the next.
void mark_humour_told(std::uint32_t id);

}  // namespace vireth::command::ask
