// A joke, pun or riddle from the app's humour bank, never the same one twice while unseen ones
// are left: what was told is remembered for the life of the process. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "core/app/app_handle.h"

namespace vireth::ask {

struct JokeRequest {
  std::string kind;                      // "joke", "pun" or "riddle"
  std::optional<std::string> place;      // the place key of the bank, or none
  std::optional<std::string> subject;    // a topical subject, or none
};

// An unseen bank entry for the request, marked as told. With `fallback` and a subject that no
// unseen entry fits, an unseen entry of the kind and place on any subject.
std::optional<std::string> joke_from_bank(const app::AppHandle& app, const JokeRequest& request, bool fallback);

// Forgets what was told (the self-tests start from a fresh bank).
void forget_told_jokes();

}  // namespace vireth::ask
