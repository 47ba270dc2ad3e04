// The dictation through a shortest edit script (see edit_script.h).
#include "learning/learn/edit_script.h"

#include <algorithm>
#include <vector>

namespace vireth::learn {

namespace {

struct Region {
  std::size_t a0, a1, b0, b1;
};

struct Step {
  bool insert;  // a unit of b inserted, else a unit of a deleted
  std::size_t x, y;
};

// The change regions of a shortest script from a to b, offset by `base`; none above the limit.
std::optional<std::vector<Region>> change_regions(std::u16string_view a, std::u16string_view b, std::size_t base) {
  const auto n = static_cast<std::ptrdiff_t>(a.size()), m = static_cast<std::ptrdiff_t>(b.size());
  const auto max = static_cast<std::ptrdiff_t>(kMaxEditSteps);
  const std::ptrdiff_t off = max + 1;
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * off + 1), 0);
  std::vector<std::vector<std::ptrdiff_t>> trace;
  auto at = [&](std::vector<std::ptrdiff_t>& row, std::ptrdiff_t k) -> std::ptrdiff_t& {
    return row[static_cast<std::size_t>(k + off)];
  };
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= max && found < 0; ++d) {
    trace.push_back(v);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      at(v, k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return std::nullopt;
  std::vector<Step> steps;
  std::ptrdiff_t x = n, y = m;
  for (std::ptrdiff_t d = found; d > 0; --d) {
    auto& row = trace[static_cast<std::size_t>(d)];
    const std::ptrdiff_t k = x - y;
    const std::ptrdiff_t pk = (k == -d || (k != d && at(row, k - 1) < at(row, k + 1))) ? k + 1 : k - 1;
    const std::ptrdiff_t px = at(row, pk), py = px - pk;
    steps.push_back({pk == k + 1, static_cast<std::size_t>(px), static_cast<std::size_t>(py)});
    x = px, y = py;
  }
  std::reverse(steps.begin(), steps.end());
  std::vector<Region> regions;
  for (const auto& s : steps) {
    const std::size_t ex = s.x + (s.insert ? 0 : 1), ey = s.y + (s.insert ? 1 : 0);
    if (!regions.empty() && regions.back().a1 == base + s.x && regions.back().b1 == base + s.y) {
      regions.back().a1 = base + ex;
      regions.back().b1 = base + ey;
    } else {
      regions.push_back({base + s.x, base + ex, base + s.y, base + ey});
    }
  }
  return regions;
}

// Slides region i by `dir` (−1 or +1) until `done`, each step allowed by `allowed`; whole or not at all.
template <class Done, class Allowed>
bool slide(std::vector<Region>& regions, std::size_t i, std::size_t a_len, int dir, Done done, Allowed allowed) {
  Region r = regions[i];
  const std::size_t lower = i > 0 ? regions[i - 1].a1 : 0;
  const std::size_t upper = i + 1 < regions.size() ? regions[i + 1].a0 : a_len;
  while (!done(r)) {
    if (dir < 0 ? r.a0 == 0 || r.a0 - 1 < lower : r.a1 + 1 > upper) return false;
    if (!allowed(r)) return false;
    if (dir < 0) {
      --r.a0, --r.a1, --r.b0, --r.b1;
    } else {
      ++r.a0, ++r.a1, ++r.b0, ++r.b1;
    }
  }
  regions[i] = r;
  return true;
}

}  // namespace

std::optional<DictationAlignment> align_dictation(std::u16string_view a, std::u16string_view b, std::size_t s,
                                                  std::size_t e, bool keep_suffix) {
  std::size_t pre = 0;
  while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
  std::size_t suf = 0;
  if (!keep_suffix) {
    while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) ++suf;
  }
  const auto a_mid = a.substr(pre, a.size() - pre - suf), b_mid = b.substr(pre, b.size() - pre - suf);
  const std::size_t diff = a_mid.size() > b_mid.size() ? a_mid.size() - b_mid.size() : b_mid.size() - a_mid.size();
  if (diff > kMaxEditSteps) return std::nullopt;
  auto found = change_regions(a_mid, b_mid, pre);
  if (!found) return std::nullopt;
  auto& regions = *found;

  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region r = regions[i];
    if (r.a0 == r.a1 && r.b1 > r.b0 && s < r.a0 && r.a0 < e) {
      slide(regions, i, a.size(), -1, [&](const Region& q) { return q.a0 == s; },
            [&](const Region& q) { return a[q.a0 - 1] == b[q.b1 - 1]; }) ||
          slide(regions, i, a.size(), +1, [&](const Region& q) { return q.a0 == e; },
                [&](const Region& q) { return a[q.a0] == b[q.b0]; });
    } else if (r.b0 == r.b1 && r.a1 > r.a0) {
      auto back = [&](const Region& q) { return a[q.a0 - 1] == a[q.a1 - 1]; };
      auto forth = [&](const Region& q) { return q.a1 < a.size() && a[q.a0] == a[q.a1]; };
      if (r.a0 < s && s < r.a1) {
        if (!slide(regions, i, a.size(), -1, [&](const Region& q) { return q.a1 == s; }, back) && r.a1 > e) {
          slide(regions, i, a.size(), +1, [&](const Region& q) { return q.a0 == e; }, forth);
        }
      } else if (s <= r.a0 && r.a0 < e && e < r.a1) {
        slide(regions, i, a.size(), +1, [&](const Region& q) { return q.a0 == e; }, forth);
      }
    }
  }

  DictationAlignment out;
  std::ptrdiff_t shift_start = 0, shift_end = 0;
  std::optional<std::size_t> fixed_start, fixed_end;
  for (const auto& r : regions) {
    const auto net = static_cast<std::ptrdiff_t>(r.b1 - r.b0) - static_cast<std::ptrdiff_t>(r.a1 - r.a0);
    out.edits += (r.a1 - r.a0) + (r.b1 - r.b0);
    out.changed += std::min(r.a1, e) > std::max(r.a0, s) ? std::min(r.a1, e) - std::max(r.a0, s) : 0;
    const bool pure_insert = r.a0 == r.a1;
    if (pure_insert && r.a0 == s && s < e) {
      if (letter_or_digit(b[r.b1 - 1]) && letter_or_digit(a[s])) {
        shift_end += net;
      } else {
        shift_start += net, shift_end += net;
      }
    } else if (pure_insert && r.a0 == e) {
      if (e > s && letter_or_digit(b[r.b0]) && letter_or_digit(a[e - 1])) shift_end += net;
    } else if (r.a1 <= s) {
      shift_start += net, shift_end += net;
    } else if (r.a0 >= e) {
      // after the dictation
    } else {
      if (r.a0 < s) fixed_start = r.b0;
      if (r.a1 > e) {
        fixed_end = r.b1;
      } else {
        shift_end += net;
      }
    }
  }
  auto place = [&](std::optional<std::size_t> fixed, std::size_t at, std::ptrdiff_t shift) {
    const auto v = fixed ? static_cast<std::ptrdiff_t>(*fixed) : static_cast<std::ptrdiff_t>(at) + shift;
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(v, 0, static_cast<std::ptrdiff_t>(b.size())));
  };
  out.start = place(fixed_start, s, shift_start);
  out.end = std::max(out.start, place(fixed_end, e, shift_end));
  return out;
}

}  // namespace vireth::learn
