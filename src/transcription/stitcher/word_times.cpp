// Word-time alignment and the overlap anchor search between consecutive pieces.
#include "transcription/stitcher/word_times.h"

#include <algorithm>
#include <array>

#include "transcription/sentence_marks/word_key.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::stitcher {
namespace {

constexpr std::int64_t kEarlierWindowMs = 800;

constexpr std::array<std::string_view, 9> kRuleTexts = {
    "first segment",
    "two-word gap",
    "one word, taken from the later segment",
    "one word, taken from the earlier segment",
    "no words in the overlap, joined as they are",
    "no anchor, both kept in full",
    "one word heard by both, rendered differently: kept once, from the earlier segment",
    "no overlap, joined as they are",
    "no piece",
};

std::int64_t abs64(std::int64_t v) { return v < 0 ? -v : v; }

bool same_key_near(const OrderedWord& x, const OrderedWord& y) {
  return !x.key.empty() && x.key == y.key && abs64(x.start_ms - y.start_ms) <= kSameWordMs;
}

void sort_by_score(std::vector<AnchorCandidate>& list) {
  std::stable_sort(list.begin(), list.end(), [](const AnchorCandidate& x, const AnchorCandidate& y) { return x.score > y.score; });
}

bool candidate_passes(const AnchorCandidate& c, const std::vector<OrderedWord>& p, const std::vector<OrderedWord>& q,
                      std::int64_t a, std::int64_t b) {
  if (c.cut == p.size()) return true;
  if (c.from == q.size()) return false;
  for (std::size_t x = c.cut; x < p.size(); ++x) {
    if (p[x].start_ms < a - kSameWordMs || p[x].start_ms > b + kSameWordMs) return false;
    bool overlaps = false;
    for (std::size_t y = c.from; y < q.size() && !overlaps; ++y)
      overlaps = q[y].end_ms >= p[x].start_ms - kSameWordMs && q[y].start_ms <= p[x].end_ms + kSameWordMs;
    if (!overlaps) return false;
  }
  return true;
}

std::optional<AnchorCandidate> anchor_search(const OrderedPiece& prev, const std::vector<OrderedWord>& q,
                                             std::int64_t a, std::int64_t b) {
  const auto& p = *prev.words;
  const std::size_t s = prev.start;
  std::vector<AnchorCandidate> two, one;
  for (std::size_t j = s; j < p.size(); ++j) {
    if (p[j].start_ms < a - kSameWordMs) continue;
    for (std::size_t k = 0; k < q.size(); ++k) {
      if (q[k].start_ms >= b + kSameWordMs || !same_key_near(p[j], q[k])) continue;
      if (k >= 1 && j > s && same_key_near(p[j - 1], q[k - 1])) {
        const std::int64_t mid = (p[j - 1].start_ms + p[j].start_ms) / 2;
        two.push_back({std::min(mid - a, b - mid), j, k, SeamKind::TwoWordGap});
      }
      if (q[k].start_ms - a < kEarlierWindowMs) {
        const std::int64_t t = q[k].start_ms + 1;
        one.push_back({std::min(t - a, b - t), j + 1, k + 1, SeamKind::OneWordFromEarlier});
      } else {
        const std::int64_t t = q[k].start_ms - 1;
        one.push_back({std::min(t - a, b - t), j, k, SeamKind::OneWordFromLater});
      }
    }
  }
  sort_by_score(two);
  sort_by_score(one);
  for (const auto* list : {&two, &one})
    for (const AnchorCandidate& c : *list)
      if (candidate_passes(c, p, q, a, b)) return c;
  return std::nullopt;
}

SeamKind fallback(const OrderedPiece& prev, OrderedPiece& next, std::int64_t a, std::int64_t b) {
  const auto& p = *prev.words;
  const auto& q = *next.words;
  const std::size_t s = prev.start, n = p.size(), m = q.size();
  bool earlier_in = false, later_in = false;
  for (std::size_t j = s; j < n; ++j) earlier_in = earlier_in || p[j].start_ms >= a;
  for (const auto& w : q) later_in = later_in || w.start_ms < b;
  if (!earlier_in && !later_in) return SeamKind::NoWordsInOverlap;
  if (n >= 1 && m >= 1 && n - 1 >= s) {
    const OrderedWord& l = p[n - 1];
    const OrderedWord& f = q[0];
    const bool rendered_twice = l.start_ms >= a - kSameWordMs && f.start_ms < b && words_sound_alike(l.key, f.key) &&
                                f.end_ms >= l.start_ms - kSameWordMs && l.end_ms + kSameWordMs >= f.start_ms &&
                                !(n >= 2 && n - 2 >= s && words_sound_alike(p[n - 2].key, l.key)) &&
                                !(m >= 2 && words_sound_alike(q[1].key, f.key));
    if (rendered_twice) {
      next.start = 1;
      return SeamKind::OneWordRenderedTwice;
    }
  }
  return SeamKind::NoAnchor;
}

}  // namespace

std::size_t OrderedPiece::kept_begin() const { return std::min<std::size_t>(start, word_count()); }

std::size_t OrderedPiece::kept_end() const {
  const std::size_t begin = kept_begin();
  if (!end) return word_count();
  return std::max(std::min<std::size_t>(*end, word_count()), begin);
}

std::string_view seam_kind_text(std::uint8_t rule) {
  return rule < kRuleTexts.size() ? kRuleTexts[rule] : std::string_view("unknown");
}

std::optional<std::vector<OrderedWord>> align_word_times(std::string_view text, std::span<const DecodedWord> words,
                                                         std::int64_t origin_ms) {
  std::vector<OrderedWord> out;
  if (words.empty()) {
    if (text::is_blank(text)) return out;
    return std::nullopt;
  }
  std::size_t cursor = 0;
  for (const DecodedWord& w : words) {
    const std::string_view trimmed = text::trim_white_space(w.text);
    if (trimmed.empty()) continue;
    const std::size_t p = text.find(trimmed, cursor);
    if (p == std::string_view::npos) return std::nullopt;
    out.push_back({sentence_marks::word_key(trimmed), w.start_ms + origin_ms, std::max(w.start_ms, w.end_ms) + origin_ms, p});
    cursor = p + trimmed.size();
  }
  return out;
}

SeamOutcome check_word_times(StitchState& state, const Decoded& decoded, std::int64_t a, std::int64_t b) {
  SeamOutcome outcome;
  OrderedPiece next;
  next.text = decoded.text;
  if (!decoded.words) {
    outcome.note = std::string(kNoWordTimesNote);
  } else {
    next.words = align_word_times(decoded.text, *decoded.words, a);
    if (!next.words) outcome.note = std::string(kMismatchNote);
  }
  state.redecodes.emplace_back();
  if (state.pieces.empty()) {
    outcome.kind = SeamKind::FirstSegment;
  } else if (a >= b) {
    outcome.kind = SeamKind::NoOverlap;
  } else {
    OrderedPiece& prev = state.pieces.back();
    if (!prev.words || !next.words) {
      outcome.kind = SeamKind::NoAnchor;
    } else if (const auto c = anchor_search(prev, *next.words, a, b)) {
      prev.end = c->cut;
      next.start = c->from;
      outcome.kind = c->kind;
    } else {
      outcome.kind = fallback(prev, next, a, b);
    }
  }
  state.pieces.push_back(std::move(next));
  return outcome;
}

bool words_sound_alike(std::string_view x, std::string_view y) {
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  if (text::to_scalars(x).size() <= 3 || text::to_scalars(y).size() <= 3) return false;
  return text::edit_distance(x, y) <= 2;
}

bool same_timed_word(const OrderedWord& x, const OrderedWord& y) { return same_key_near(x, y); }

}  // namespace vireth::stitcher
