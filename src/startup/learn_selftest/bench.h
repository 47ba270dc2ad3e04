// The Bench self-test: each question of a set file (VIRETH_SELFTEST_SET, a JSON array of
// {"id", "text", "country", "lang"}) put to the headless Ask in its own locale, timed, and
// recorded in the result file (VIRETH_SELFTEST_OUT) with the answer's kind and whether the card
// would offer a web search for it; one summary line with the empty and honest answers and the
// time to the first words. Runs on the runner's thread without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/ask/headless.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr const char* kBenchSetEnv = "VIRETH_SELFTEST_SET";
inline constexpr const char* kBenchIdsEnv = "VIRETH_SELFTEST_IDS";
inline constexpr std::string_view kHonestLine = "I don't have a reliable answer to that offline.";

// The locale an item is asked in: its two-byte "lang" (else "en"), then "-" and its two-byte
// "country" with a to z in capitals; none when the item has no two-byte country.
std::optional<std::string> bench_item_locale(const nlohmann::json& item);

// The comma-separated ids of VIRETH_SELFTEST_IDS, trimmed, empty pieces dropped.
std::vector<std::string> bench_id_filter(std::string_view value);

struct BenchFirstWords {
  std::uint64_t median = 0, p90 = 0, max = 0;
};
// Median, 90th percentile and maximum of the list (all 0 for an empty list).
BenchFirstWords bench_first_words(std::vector<std::uint64_t> ms);

// The counts of a run, fed one asked item at a time.
struct BenchTally {
  std::uint32_t asked = 0, empty = 0, honest = 0;
  std::vector<std::uint64_t> first_words;  // the nonzero first-words times
  // One item was asked: its answer, or none when it was not answered.
  void add(const std::optional<command::ask::HeadlessAnswer>& answer);
  // "Bench self-test: {asked} answered, empty …, honest line …; first words ms median … p90 … max …"
  std::string summary() const;
};

// The record of an answered item (`answer`) or of one that was not answered (none).
nlohmann::json bench_record(std::string_view id, std::string_view question,
                            const std::optional<command::ask::HeadlessAnswer>& answer, std::uint64_t total_ms);

// The test of the word "bench".
void run_bench_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
