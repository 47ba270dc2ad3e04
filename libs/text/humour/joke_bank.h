// The joke bank: rows of ready-made jokes, puns and riddles, each tagged with the regions it suits
// and the everyday subjects it is about; the row format and its parser, the best unseen row for a
// request, and the ranked rows the Ask mode offers a few of. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::humour {

struct HumourRow {
  std::string kind;                   // "pun", "riddle" or "joke"
  std::vector<std::string> regions;   // lower case, at least one; "any" suits every region
  std::vector<std::string> subjects;  // lower case, possibly empty
  std::string text;                   // one or more lines
  std::uint32_t id = 0;
  bool operator==(const HumourRow&) const = default;
};

using HumourSeenSet = std::set<std::uint32_t>;

// The entries of one list cell: split at commas, each trimmed and ASCII lower-cased, empty ones
// dropped.
std::vector<std::string> split_comma_list(std::string_view cell);

// The rows of a bank file (id, kind, regions, subjects, text; tab-separated), in file order.
// Malformed rows, comments and rows whose id was already read are skipped.
std::vector<HumourRow> parse_humour_rows(std::string_view text);

// The pseudo-random order key of a row id for a seed.
std::uint64_t bank_order_key(std::uint32_t id, std::uint64_t seed);

// The best unseen row of the kind for the region (none or "any": only rows for every region) and
// the subject; none when no row qualifies.
const HumourRow* pick_bank_joke(const std::vector<HumourRow>& rows, std::string_view kind,
                                const std::optional<std::string>& region, const std::optional<std::string>& subject,
                                const HumourSeenSet& seen);

struct BankCandidate {
  bool seen = false;
  bool region_miss = false;   // the row suits the region only through "any"
  bool subject_miss = false;  // no subject wanted, or the row is not about it
  std::uint64_t score = 0;
  std::reference_wrapper<const HumourRow> row;
};

// Every row of the kind that suits the region, in file order, seen rows included. `region` and
// `subject` are lower case, the region already without "any".
std::vector<BankCandidate> bank_joke_candidates(const std::vector<HumourRow>& rows, std::string_view kind,
                                                const std::optional<std::string>& region,
                                                const std::optional<std::string>& subject, const HumourSeenSet& seen,
                                                std::uint64_t seed);
// Unseen before seen, region and subject hits before misses, then by the order key; stable.
void sort_bank_candidates(std::vector<BankCandidate>& candidates);

}  // namespace vireth::text::humour
