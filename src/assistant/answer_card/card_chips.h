// The follow-up chips of the card's current exchange as the card tests set and read them, and the
// canned chip responder: a process-wide slot that, while it holds a responder and the process runs
// a self-test, answers the card's chip requests in place of the language model.
//
// Threads: any. The slot has its own lock, taken only to read or replace the responder (never
// while the responder runs); the chip operations take the card lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

// A chip request's text in, the answer text out.
using ChipResponder = std::function<std::string(std::string_view request)>;

// Puts a responder in the slot, or empties it (none).
void set_canned_chip_responder(std::optional<ChipResponder> responder);
// The responder the slot holds now; none when it is empty.
std::optional<ChipResponder> canned_chip_responder();

// When `request` is the card's current exchange and the card is open or minimised: its answer kind
// (the label, trimmed), its follow-up chips and the languages of its translate chip; the page is
// updated. False when nothing was set.
bool set_card_chips(const app::AppHandle& app, std::uint64_t request, std::string_view kind, std::vector<std::string> chips,
                    std::vector<std::string> translate_to);
// The answer kind of the card's current exchange; none without a card or a kind.
std::optional<std::string> card_answer_kind();

}  // namespace vireth::answer_card
