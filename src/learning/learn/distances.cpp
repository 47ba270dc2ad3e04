// Bounded edit distances (see distances.h).
#include "learning/learn/distances.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace vireth::learn {

namespace {

constexpr std::size_t kBig = std::numeric_limits<std::size_t>::max() / 2;

// Rows of the distance table of `a` against `b`, limited to the band |i − j| ≤ cap; `free_end`
// lets the alignment stop anywhere in b (and in a once b is used up, when `a_may_overrun`).
std::size_t banded(std::u16string_view a, std::u16string_view b, std::size_t cap, bool free_end, bool a_may_overrun) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::size_t> prev(m + 1, kBig), cur(m + 1, kBig);
  for (std::size_t j = 0; j <= std::min(m, cap); ++j) prev[j] = j;
  std::size_t overrun = a_may_overrun ? prev[m] : kBig;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > cap ? i - cap : 0, hi = std::min(m, i + cap);
    std::fill(cur.begin(), cur.end(), kBig);
    if (lo == 0) cur[0] = i;
    std::size_t row_min = cur[0];
    for (std::size_t j = std::max<std::size_t>(lo, 1); j <= hi; ++j) {
      const std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
      row_min = std::min(row_min, cur[j]);
    }
    if (a_may_overrun && hi == m) overrun = std::min(overrun, cur[m]);
    if (row_min > cap) return overrun;
    std::swap(prev, cur);
  }
  if (!free_end) return prev[m];
  std::size_t best = overrun;
  for (std::size_t j = 0; j <= m; ++j) best = std::min(best, prev[j]);
  return best;
}

}  // namespace

std::optional<std::size_t> edit_distance(std::u16string_view a, std::u16string_view b, std::size_t cap) {
  const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (diff > cap) return std::nullopt;
  // The common ends cost nothing; nearly equal texts leave a small middle.
  while (!a.empty() && !b.empty() && a.front() == b.front()) a.remove_prefix(1), b.remove_prefix(1);
  while (!a.empty() && !b.empty() && a.back() == b.back()) a.remove_suffix(1), b.remove_suffix(1);
  const std::size_t d = banded(a, b, cap, false, false);
  if (d > cap) return std::nullopt;
  return d;
}

std::size_t context_distance(std::u16string_view context, std::u16string_view reading, Direction direction,
                             bool reaches_boundary) {
  const std::size_t use = std::min(reading.size(), context.size() + kDistanceCap + 1);
  std::u16string a(context), b;
  if (direction == Direction::Backwards) {
    b.assign(reading.substr(reading.size() - use));
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
  } else {
    b.assign(reading.substr(0, use));
  }
  const bool overrun = !reaches_boundary && use == reading.size();
  const std::size_t d = banded(a, b, kDistanceCap, true, overrun);
  return d > kDistanceCap ? kDistanceCap + 1 : d;
}

}  // namespace vireth::learn
