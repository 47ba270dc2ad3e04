// The card chips self-test ("chips", also the card test with VIRETH_SELFTEST_CARD_ONLY=chips): for
// each follow-up chip, in rounds, a made-up exchange of a kind that offers it is put on the card,
// the chip is clicked with the real pointer, and the card must show the chip's request as a new
// exchange of the same kind with the same chips, the chip back on the page; one line per chip and
// a closing line with the click to chips back times. The language model takes no part: while the
// test runs the canned responder answers every chip request.
//
// Thread rules: the runner's thread; clicks and pointer moves run on the main thread and are
// waited for. The responder slot is filled at the start and emptied at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/card/card.h"

namespace vireth::learn_selftest {

// One chip's row: the chip clicked, the answer kind put on the card, and the chips offered when the
// kind's own chips lack the clicked one.
struct ChipRow {
  std::string_view chip;
  std::string_view kind;
  std::vector<std::string> fallback;
};
// The eight rows, the row number being the chip code.
const std::vector<ChipRow>& chip_rows();
// "chip {id}"; "chip unknown" for a code outside the rows.
std::string chip_row_label(std::uint32_t code);
// The row's chip list: the kind's own chips when they hold the row's chip, else the fallback.
std::vector<std::string> chip_row_chips(const ChipRow& row);
// The language the translate row asks for in round `round`: Spanish in odd rounds, Portuguese in even.
std::string_view chip_round_language(std::uint32_t round);
// What a click of `chip` must put on the card as the new question (the card's own chip texts).
std::string chip_request_text(std::string_view chip, std::string_view language);

// The canned responder: "Canned follow-up answer ({n} letters asked)." with the request's
// alphabetic characters counted.
std::string canned_chip_answer(std::string_view request);

// A row's passes, attempts and failure reasons (in the order each first came).
struct ChipRowResult {
  CardTally::Entry entry;
  std::vector<std::pair<std::string, std::uint32_t>> failures;
  void fail(std::string_view reason);
};
// "{label} {passes}/{attempts}" or "{label} not_run", and " (failed: {reason} {count}, …)" when
// there were failures.
std::string chip_row_line(const ChipRowResult& row);

// The whole test, its lines through the runner's.
void run_card_chips_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
