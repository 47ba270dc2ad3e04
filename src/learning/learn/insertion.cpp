// Insertion tracking (see insertion.h).
#include "learning/learn/insertion.h"

#include <algorithm>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "learning/learn/distances.h"
#include "learning/learn/edit_script.h"
#include "learning/text_range/read_back.h"

namespace vireth::learn {

namespace {

using Span = std::pair<std::size_t, std::size_t>;
using text_range::find_occurrences;

constexpr std::size_t kAnchorLen = 32;
constexpr std::size_t kMaxHypotheses = 16;
constexpr std::size_t kUnscored = kDistanceCap + 1;
constexpr std::size_t kContextCheck = 64;

enum class Kind : std::uint8_t { Anchor, FieldEnd };

struct Bracket {
  std::size_t wp, rp, w2, r2;
  Kind kind;
  std::size_t cost = 0;
};

std::size_t capped(std::u16string_view a, std::u16string_view b) {
  return edit_distance(a, b, kDistanceCap).value_or(kUnscored);
}

std::optional<std::size_t> unique_place(std::u16string_view text, std::u16string_view needle) {
  const auto occ = find_occurrences(text, needle, 0, text.size(), 2);
  if (occ.size() != 1) return std::nullopt;
  return occ.front();
}

// The window's text just before start and just after end equals the reading's around the span.
bool context_holds(const InsertionWindow& w, std::u16string_view r, std::size_t ps, std::size_t pe) {
  const std::u16string_view t = w.text;
  const std::size_t before = std::min({kContextCheck, w.start, ps});
  const std::size_t after = std::min({kContextCheck, t.size() - w.end, r.size() - pe});
  return t.substr(w.start - before, before) == r.substr(ps - before, before) &&
         t.substr(w.end, after) == r.substr(pe, after);
}

}  // namespace

bool letter_or_digit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return false;
  const auto c = static_cast<UChar32>(unit);
  return u_isUAlphabetic(c) || u_getNumericValue(c) != U_NO_NUMERIC_VALUE;
}

std::optional<text_range::CaretText> read_watched_field(const platform::AccessibleElement& element, runtime::Clock& clock) {
  return text_range::timed_read_near_caret(element, 8000, 2000, clock);
}

std::optional<Span> locate_insertion(const InsertionWindow& w, std::u16string_view r, bool r_start, bool r_end) {
  const std::u16string_view t = w.text;
  const std::size_t n = t.size(), m = r.size(), start = std::min(w.start, n), end = std::clamp(w.end, start, n);
  if (n > 0) {
    if (const auto x = unique_place(r, t)) return Span{*x + start, *x + end};
  }

  std::vector<std::pair<std::size_t, std::size_t>> hyps;
  auto add = [&](std::size_t wp, std::size_t rp) {
    const auto shift = static_cast<std::int64_t>(rp) - static_cast<std::int64_t>(wp);
    for (const auto& [a, b] : hyps) {
      if (static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a) == shift) return;
    }
    hyps.emplace_back(wp, rp);
  };
  bool settled = false;
  for (std::size_t d = 0; d <= start && !settled; d += 16) {
    const std::size_t p = start - d;
    for (const std::size_t len : {std::size_t{32}, std::size_t{16}}) {
      if (p < len) continue;
      const auto occ = find_occurrences(r, t.substr(p - len, len), 0, m, 17);
      if (occ.size() == 1) {
        add(p, occ.front() + len);
        settled = true;
        break;
      }
      if (occ.size() >= 2 && occ.size() <= 16) {
        for (const auto x : occ) {
          if (hyps.size() < kMaxHypotheses) add(p, x + len);
        }
      }
    }
  }
  const bool start_anchored = w.reaches_start && r_start;
  std::optional<std::size_t> head, tail;
  if (start_anchored) {
    add(0, 0);
  } else if (start >= kAnchorLen && n >= kAnchorLen) {
    head = unique_place(r, t.substr(0, kAnchorLen));
  }
  const bool end_anchored = w.reaches_end && r_end;
  if (!end_anchored && n - end >= kAnchorLen) tail = unique_place(r, t.substr(n - kAnchorLen));
  if (hyps.empty()) return std::nullopt;

  std::vector<Bracket> brackets;
  for (const auto& [wp, rp] : hyps) {
    std::vector<Bracket> cands;
    std::optional<Bracket> fallback;
    if (end < n) {
      bool found = false;
      for (std::size_t d = 0; end + d < n && !found; d += 16) {
        const std::size_t q = end + d;
        for (const std::size_t len : {std::size_t{32}, std::size_t{16}}) {
          if (q + len > n) continue;
          const std::size_t expected = rp + (q - wp);
          const auto needle = t.substr(q, len);
          const auto occ = find_occurrences(r, needle, rp, std::min(expected + 400 + len, m), 17);
          if (!occ.empty() && occ.size() <= 16) {
            for (const auto x : occ) cands.push_back({wp, rp, q, x, Kind::Anchor});
            found = true;
            break;
          }
          if (occ.empty() && !fallback) {
            const auto far = find_occurrences(r, needle, expected + 401, m, 1);
            if (!far.empty()) fallback = Bracket{wp, rp, q, far.front(), Kind::Anchor};
          }
        }
      }
    }
    if (cands.empty()) {
      const std::size_t reach = n + 200 - wp + rp;
      if (w.reaches_end && (r_end || reach <= m)) {
        cands.push_back({wp, rp, n, std::min(reach, m), Kind::FieldEnd});
      } else if (fallback) {
        cands.push_back(*fallback);
      }
    }
    for (const auto& c : cands) {
      if (c.r2 >= rp && c.w2 >= end) brackets.push_back(c);
    }
  }

  std::map<Span, std::size_t> left_costs, right_costs;
  for (auto& b : brackets) {
    auto [li, new_left] = left_costs.try_emplace({b.wp, b.rp}, 0);
    if (new_left) {
      std::size_t c;
      if (start_anchored) {
        c = capped(t.substr(0, b.wp), r.substr(0, b.rp));
      } else if (head) {
        if (b.wp <= kAnchorLen) {
          c = b.rp == *head + b.wp ? 0 : kUnscored;
        } else {
          c = *head + kAnchorLen <= b.rp ? capped(t.substr(kAnchorLen, b.wp - kAnchorLen),
                                                   r.substr(*head + kAnchorLen, b.rp - *head - kAnchorLen))
                                         : kUnscored;
        }
      } else {
        c = context_distance(t.substr(0, b.wp), r.substr(0, b.rp), Direction::Backwards, r_start);
      }
      li->second = c;
    }
    auto [ri, new_right] = right_costs.try_emplace({b.w2, b.r2 * 2 + (b.kind == Kind::FieldEnd ? 1 : 0)}, 0);
    if (new_right) {
      std::size_t c;
      if (b.kind == Kind::FieldEnd) {
        c = 0;
      } else if (end_anchored) {
        c = capped(t.substr(b.w2), r.substr(b.r2));
      } else if (tail) {
        if (b.w2 < n - kAnchorLen) {
          c = b.r2 <= *tail ? capped(t.substr(b.w2, n - kAnchorLen - b.w2), r.substr(b.r2, *tail - b.r2)) : kUnscored;
        } else {
          const std::size_t over = b.w2 - (n - kAnchorLen);
          c = b.r2 >= over && *tail == b.r2 - over ? 0 : kUnscored;
        }
      } else {
        c = context_distance(t.substr(b.w2), r.substr(b.r2), Direction::Forwards, r_end);
      }
      ri->second = c;
    }
    b.cost = li->second + ri->second;
  }
  std::stable_sort(brackets.begin(), brackets.end(), [](const Bracket& a, const Bracket& b) { return a.cost < b.cost; });

  const bool anchored_both = (start_anchored || head) && (end_anchored || tail);
  std::optional<Span> best, quick;
  std::size_t best_total = 0;
  bool ambiguous = false, scored = false;
  std::set<Span> spans;
  for (const auto& b : brackets) {
    if (best && b.cost > best_total && anchored_both) break;
    const auto a_text = t.substr(b.wp, b.w2 - b.wp), b_text = r.substr(b.rp, b.r2 - b.rp);
    if (!edit_distance(a_text, b_text, kDistanceCap)) {
      if (!scored && !quick && b.kind == Kind::Anchor && start - b.wp <= b_text.size() && b.w2 - end <= b_text.size()) {
        const std::size_t ps = b.rp + (start - b.wp), pe = b.r2 - (b.w2 - end);
        if (ps <= pe && context_holds(w, r, ps, pe)) quick = Span{ps, pe};
      }
      continue;
    }
    const auto script = align_dictation(a_text, b_text, start - b.wp, end - b.wp, b.kind == Kind::FieldEnd);
    if (!script) continue;
    const Span span{b.rp + script->start, b.rp + script->end};
    if (2 * script->changed > end - start && !context_holds(w, r, span.first, span.second)) continue;
    const std::size_t total = b.cost + script->edits;
    scored = true;
    spans.insert(span);
    if (!best || total < best_total) {
      best = span;
      best_total = total;
      ambiguous = false;
    } else if (total == best_total && span != *best) {
      ambiguous = true;
    }
  }
  if (scored) {
    if (ambiguous) return std::nullopt;
    if (anchored_both || spans.size() == 1) return best;
    return std::nullopt;
  }
  return quick;
}

std::vector<std::int64_t> update_insertions(std::vector<Insertion>& insertions, const text_range::CaretText& reading) {
  std::vector<std::int64_t> changed;
  if (reading.reaches_start && reading.reaches_end && reading.text.empty()) {
    for (auto& ins : insertions) {
      if (ins.closed) continue;
      ins.closed = true;
      ins.seen = true;
      changed.push_back(ins.entry_id);
    }
    return changed;
  }
  for (auto& ins : insertions) {
    if (ins.closed) continue;
    const auto span = locate_insertion(ins.window, reading.text, reading.reaches_start, reading.reaches_end);
    if (!span) {
      ins.seen = false;
      continue;
    }
    ins.seen = true;
    const auto [s, e] = *span;
    const std::u16string_view was = std::u16string_view(ins.window.text).substr(ins.window.start, ins.window.end - ins.window.start);
    if (std::u16string_view(reading.text).substr(s, e - s) != was) changed.push_back(ins.entry_id);
    if (s == e || static_cast<double>(e - s) < 0.3 * static_cast<double>(ins.initial_len)) {
      ins.closed = true;
      continue;
    }
    auto cut = text_range::anchor_window(reading.text, s, e, reading.reaches_start, reading.reaches_end);
    ins.window = InsertionWindow{std::move(cut.window), cut.typed_start, cut.typed_end, cut.reaches_start, cut.reaches_end};
  }
  return changed;
}

}  // namespace vireth::learn
