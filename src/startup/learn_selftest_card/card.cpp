#include "startup/learn_selftest_card/card.h"

#include <cstdlib>
#include <string>

namespace vireth::learn_selftest {

namespace {
constexpr unsigned kDefaultRounds = 20;
constexpr unsigned kMostRounds = 50;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

unsigned card_selftest_rounds_from(std::optional<std::string_view> value) {
  if (!value) return kDefaultRounds;
  std::string_view text = *value;
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultRounds;
  unsigned long long rounds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultRounds;
    rounds = rounds * 10 + static_cast<unsigned>(c - '0');
    if (rounds > kMostRounds) return kDefaultRounds;
  }
  return rounds < 1 ? kDefaultRounds : static_cast<unsigned>(rounds);
}

unsigned card_selftest_rounds() {
  const char* value = std::getenv(kCardRoundsEnv);
  return card_selftest_rounds_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace vireth::learn_selftest
