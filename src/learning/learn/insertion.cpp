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

// One search for a dictation's span in a reading: the window's text `t` with the dictation at
// [start, end), the reading `r` (whose edges the caller tells), and what anchors the two texts
// at either side: the field's own edges, or a unique place of the window's first or last
// kAnchorLen units.
struct Search {
  const InsertionWindow& w;
  std::u16string_view t, r;
  std::size_t n, m, start, end;
  bool r_start, r_end;
  bool start_anchored = false, end_anchored = false;
  std::optional<std::size_t> head, tail;
};

// Where the reading may hold the window's text before the dictation: (window, reading)
// positions, at most one for each shift between the two.
struct Hypotheses {
  std::vector<std::pair<std::size_t, std::size_t>> list;

  void add(std::size_t wp, std::size_t rp) {
    const auto shift = static_cast<std::int64_t>(rp) - static_cast<std::int64_t>(wp);
    for (const auto& [a, b] : list) {
      if (static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a) == shift) return;
    }
    list.emplace_back(wp, rp);
  }
};

// The pieces of 32, then 16 units that end 0, 16, 32, … units before the dictation, each looked
// for in the reading, until one is found once.
void find_left_anchors(const Search& s, Hypotheses& hyps) {
  bool settled = false;
  for (std::size_t d = 0; d <= s.start && !settled; d += 16) {
    const std::size_t p = s.start - d;
    for (const std::size_t len : {std::size_t{32}, std::size_t{16}}) {
      if (p < len) continue;
      const auto occ = find_occurrences(s.r, s.t.substr(p - len, len), 0, s.m, 17);
      if (occ.size() == 1) {
        hyps.add(p, occ.front() + len);
        settled = true;
        break;
      }
      if (occ.size() >= 2 && occ.size() <= 16) {
        for (const auto x : occ) {
          if (hyps.list.size() < kMaxHypotheses) hyps.add(p, x + len);
        }
      }
    }
  }
}

// Whether the reading's `len` units at x are, at the shift of the left anchor (wp, rp), the
// window's own copy of the same text somewhere other than q: the dictation repeating the text
// that follows it (the same sentence dictated twice in a row, say). Such a place tells nothing
// about where the text after the dictation went, and taking it would lay the dictation over its
// neighbour or make it look deleted.
bool other_copy_at_shift(const Search& s, std::size_t wp, std::size_t rp, std::size_t q, std::size_t len, std::size_t x) {
  const std::size_t c = wp + (x - rp);
  return c != q && c + len <= s.n && s.t.substr(c, len) == s.t.substr(q, len);
}

// The right ends of one left anchor: the pieces that begin 0, 16, 32, … units after the
// dictation found in the reading not far past where the shift puts them, else the field's end,
// else a piece found farther on.
std::vector<Bracket> right_ends(const Search& s, std::size_t wp, std::size_t rp) {
  const std::size_t n = s.n, m = s.m, end = s.end;
  std::vector<Bracket> cands;
  std::optional<Bracket> fallback;
  if (end < n) {
    bool found = false;
    for (std::size_t d = 0; end + d < n && !found; d += 16) {
      const std::size_t q = end + d;
      for (const std::size_t len : {std::size_t{32}, std::size_t{16}}) {
        if (q + len > n) continue;
        const std::size_t expected = rp + (q - wp);
        const auto needle = s.t.substr(q, len);
        auto occ = find_occurrences(s.r, needle, rp, std::min(expected + 400 + len, m), 17);
        if (occ.size() <= 16) std::erase_if(occ, [&](std::size_t x) { return other_copy_at_shift(s, wp, rp, q, len, x); });
        if (!occ.empty() && occ.size() <= 16) {
          for (const auto x : occ) cands.push_back({wp, rp, q, x, Kind::Anchor});
          found = true;
          break;
        }
        if (occ.empty() && !fallback) {
          const auto far = find_occurrences(s.r, needle, expected + 401, m, 1);
          if (!far.empty()) fallback = Bracket{wp, rp, q, far.front(), Kind::Anchor};
        }
      }
    }
  }
  if (cands.empty()) {
    const std::size_t reach = n + 200 - wp + rp;
    if (s.w.reaches_end && (s.r_end || reach <= m)) {
      cands.push_back({wp, rp, n, std::min(reach, m), Kind::FieldEnd});
    } else if (fallback) {
      cands.push_back(*fallback);
    }
  }
  return cands;
}

// The distance of the texts before a bracket: from the field's start, from past the head
// anchor, or of the context just before.
std::size_t left_cost(const Search& s, const Bracket& b) {
  if (s.start_anchored) return capped(s.t.substr(0, b.wp), s.r.substr(0, b.rp));
  if (s.head) {
    const std::size_t head = *s.head;
    if (b.wp <= kAnchorLen) return b.rp == head + b.wp ? 0 : kUnscored;
    return head + kAnchorLen <= b.rp
               ? capped(s.t.substr(kAnchorLen, b.wp - kAnchorLen), s.r.substr(head + kAnchorLen, b.rp - head - kAnchorLen))
               : kUnscored;
  }
  return context_distance(s.t.substr(0, b.wp), s.r.substr(0, b.rp), Direction::Backwards, s.r_start);
}

// The distance of the texts after a bracket: none at the field's end, to the field's end, to
// the tail anchor, or of the context just after.
std::size_t right_cost(const Search& s, const Bracket& b) {
  const std::size_t n = s.n;
  if (b.kind == Kind::FieldEnd) return 0;
  if (s.end_anchored) return capped(s.t.substr(b.w2), s.r.substr(b.r2));
  if (s.tail) {
    const std::size_t tail = *s.tail;
    if (b.w2 < n - kAnchorLen)
      return b.r2 <= tail ? capped(s.t.substr(b.w2, n - kAnchorLen - b.w2), s.r.substr(b.r2, tail - b.r2)) : kUnscored;
    const std::size_t over = b.w2 - (n - kAnchorLen);
    return b.r2 >= over && tail == b.r2 - over ? 0 : kUnscored;
  }
  return context_distance(s.t.substr(b.w2), s.r.substr(b.r2), Direction::Forwards, s.r_end);
}

// Each bracket's cost: its left and right distances, each computed once for brackets that share
// that side.
void score_brackets(const Search& s, std::vector<Bracket>& brackets) {
  std::map<Span, std::size_t> left_costs, right_costs;
  for (auto& b : brackets) {
    auto [li, new_left] = left_costs.try_emplace({b.wp, b.rp}, 0);
    if (new_left) li->second = left_cost(s, b);
    auto [ri, new_right] = right_costs.try_emplace({b.w2, b.r2 * 2 + (b.kind == Kind::FieldEnd ? 1 : 0)}, 0);
    if (new_right) ri->second = right_cost(s, b);
    b.cost = li->second + ri->second;
  }
}

// The span of the bracket whose texts align at the lowest total (the bracket's cost and the
// alignment's edits), the brackets taken cheapest first; none when two spans tie, or when the
// search was not anchored at both sides and the brackets gave more than one span. When no
// bracket's texts came within the distance cap, the span that the first anchor bracket puts at
// the dictation's own distances from its ends, if the context around it holds.
std::optional<Span> best_span(const Search& s, const std::vector<Bracket>& brackets) {
  const std::size_t start = s.start, end = s.end;
  const bool anchored_both = (s.start_anchored || s.head) && (s.end_anchored || s.tail);
  std::optional<Span> best, quick;
  std::size_t best_total = 0;
  bool ambiguous = false, scored = false;
  std::set<Span> spans;
  for (const auto& b : brackets) {
    if (best && b.cost > best_total && anchored_both) break;
    const auto a_text = s.t.substr(b.wp, b.w2 - b.wp), b_text = s.r.substr(b.rp, b.r2 - b.rp);
    if (!edit_distance(a_text, b_text, kDistanceCap)) {
      if (!scored && !quick && b.kind == Kind::Anchor && start - b.wp <= b_text.size() && b.w2 - end <= b_text.size()) {
        const std::size_t ps = b.rp + (start - b.wp), pe = b.r2 - (b.w2 - end);
        if (ps <= pe && context_holds(s.w, s.r, ps, pe)) quick = Span{ps, pe};
      }
      continue;
    }
    const auto script = align_dictation(a_text, b_text, start - b.wp, end - b.wp, b.kind == Kind::FieldEnd);
    if (!script) continue;
    const Span span{b.rp + script->start, b.rp + script->end};
    if (2 * script->changed > end - start && !context_holds(s.w, s.r, span.first, span.second)) continue;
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

  Search s{w, t, r, n, m, start, end, r_start, r_end};
  Hypotheses hyps;
  find_left_anchors(s, hyps);
  s.start_anchored = w.reaches_start && r_start;
  if (s.start_anchored) {
    hyps.add(0, 0);
  } else if (start >= kAnchorLen && n >= kAnchorLen) {
    s.head = unique_place(r, t.substr(0, kAnchorLen));
  }
  s.end_anchored = w.reaches_end && r_end;
  if (!s.end_anchored && n - end >= kAnchorLen) s.tail = unique_place(r, t.substr(n - kAnchorLen));
  if (hyps.list.empty()) return std::nullopt;

  std::vector<Bracket> brackets;
  for (const auto& [wp, rp] : hyps.list) {
    for (const auto& c : right_ends(s, wp, rp)) {
      if (c.r2 >= rp && c.w2 >= end) brackets.push_back(c);
    }
  }
  score_brackets(s, brackets);
  std::stable_sort(brackets.begin(), brackets.end(), [](const Bracket& a, const Bracket& b) { return a.cost < b.cost; });
  return best_span(s, brackets);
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
