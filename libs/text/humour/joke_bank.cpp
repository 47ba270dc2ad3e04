// The joke bank's row parser, the seeded order key, the pick of the best unseen row and the
// ranking of the candidate rows.
#include "text/humour/joke_bank.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/dated/dated_facts.h"
#include "text/utf8_chars.h"

namespace vireth::text::humour {
namespace {

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

bool holds_entry(const std::vector<std::string>& list, std::string_view entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

bool kind_matches(std::string_view wanted, std::string_view kind) {
  const std::string_view trimmed = trim_white_space(wanted);
  return trimmed.size() == kind.size() && ascii_lower(trimmed) == kind;
}

std::string joke_text_lines(std::string_view cell) {
  std::string out;
  for (std::string_view piece : split_pieces(cell, " / ")) {
    piece = trim_white_space(piece);
    if (piece.empty()) continue;
    if (!out.empty()) out += '\n';
    out += piece;
  }
  return out;
}

std::optional<std::string> normalised_choice(const std::optional<std::string>& value, bool any_is_none) {
  if (!value) return std::nullopt;
  std::string v = ascii_lower(trim_white_space(*value));
  if (v.empty() || (any_is_none && v == "any")) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> split_comma_list(std::string_view cell) {
  std::vector<std::string> out;
  for (std::string_view piece : split_pieces(cell, ",")) {
    piece = trim_white_space(piece);
    if (!piece.empty()) out.push_back(ascii_lower(piece));
  }
  return out;
}

std::vector<HumourRow> parse_humour_rows(std::string_view text) {
  std::vector<HumourRow> rows;
  std::unordered_set<std::uint32_t> ids;
  for (std::string_view line : split_pieces(text, "\n")) {
    while (line.starts_with("\uFEFF")) line.remove_prefix(3);
    while (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    const auto fields = split_pieces(line, "\t");
    if (fields.size() != 5) continue;
    const auto id = dated::unsigned_decimal(trim_white_space(fields[0]));
    if (!id) continue;
    HumourRow row;
    row.kind = ascii_lower(trim_white_space(fields[1]));
    if (row.kind != "pun" && row.kind != "riddle" && row.kind != "joke") continue;
    row.regions = split_comma_list(fields[2]);
    if (row.regions.empty()) continue;
    row.subjects = split_comma_list(fields[3]);
    row.text = joke_text_lines(fields[4]);
    if (row.text.empty()) continue;
    row.id = *id;
    if (!ids.insert(row.id).second) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::uint64_t bank_order_key(std::uint32_t id, std::uint64_t seed) {
  std::uint64_t z = seed * kGoldenGamma;
  z ^= static_cast<std::uint64_t>(id) << 20;
  z += kGoldenGamma;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

const HumourRow* pick_bank_joke(const std::vector<HumourRow>& rows, std::string_view kind,
                                const std::optional<std::string>& region, const std::optional<std::string>& subject,
                                const HumourSeenSet& seen) {
  const auto wanted_region = normalised_choice(region, true);
  const auto wanted_subject = normalised_choice(subject, false);
  const std::uint64_t seed = seen.size();
  const HumourRow* best = nullptr;
  int best_tier = 0;
  std::uint64_t best_key = 0;
  for (const HumourRow& row : rows) {
    if (!kind_matches(kind, row.kind) || seen.contains(row.id)) continue;
    const bool region_match = wanted_region && holds_entry(row.regions, *wanted_region);
    if (!region_match && !holds_entry(row.regions, "any")) continue;
    int tier = region_match ? 0 : 1;
    if (wanted_subject && !holds_entry(row.subjects, *wanted_subject)) tier += 2;
    const std::uint64_t key = bank_order_key(row.id, seed);
    if (!best || tier < best_tier || (tier == best_tier && key < best_key)) {
      best = &row;
      best_tier = tier;
      best_key = key;
    }
  }
  return best;
}

std::vector<BankCandidate> bank_joke_candidates(const std::vector<HumourRow>& rows, std::string_view kind,
                                                const std::optional<std::string>& region,
                                                const std::optional<std::string>& subject, const HumourSeenSet& seen,
                                                std::uint64_t seed) {
  std::vector<BankCandidate> out;
  for (const HumourRow& row : rows) {
    if (!kind_matches(kind, row.kind)) continue;
    const bool region_hit = region && holds_entry(row.regions, *region);
    if (!region_hit && !holds_entry(row.regions, "any")) continue;
    const bool subject_hit = subject && !row.subjects.empty() && holds_entry(row.subjects, *subject);
    out.push_back(BankCandidate{seen.contains(row.id), !region_hit, !subject_hit, bank_order_key(row.id, seed), row});
  }
  return out;
}

void sort_bank_candidates(std::vector<BankCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const BankCandidate& a, const BankCandidate& b) {
    return std::tie(a.seen, a.region_miss, a.subject_miss, a.score) <
           std::tie(b.seen, b.region_miss, b.subject_miss, b.score);
  });
}

}  // namespace vireth::text::humour
