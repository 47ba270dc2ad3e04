// A joke, pun or riddle from the application's humour bank (knowledge/tables.h), never the same
// one twice while unseen ones are left: what was told joins the user's seen list. Safe from any
// thread.
#pragma once

#include <optional>
#include <string>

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

}  // namespace vireth::command::ask
