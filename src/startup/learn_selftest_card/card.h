// The answer card's self-test: the number of rounds it (and the tests that drive the card the same
// way) runs.
#pragma once

#include <optional>
#include <string_view>

namespace vireth::learn_selftest {

inline constexpr const char* kCardRoundsEnv = "VIRETH_SELFTEST_CARD_ROUNDS";

// VIRETH_SELFTEST_CARD_ROUNDS: 1 to 50, 20 when unset or anything else.
unsigned card_selftest_rounds();
// The same rule over a value (none when unset).
unsigned card_selftest_rounds_from(std::optional<std::string_view> value);

}  // namespace vireth::learn_selftest
