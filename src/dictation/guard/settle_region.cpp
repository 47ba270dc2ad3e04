// Locating one reported change in a dictation: its occurrences, the chain of restatements and
// the options that settle it.
#include "dictation/guard/settle_groups.h"

#include <algorithm>
#include <array>

#include "dictation/guard/correction_values.h"
#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_values.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 11> kCoverCueWords = {"o",   "no",  "oh",   "um",    "uh",      "er",
                                                             "sef", "hmm", "wait", "sorry", "actually"};
constexpr std::array<std::string_view, 10> kTailWords = {"o",    "sef",    "now",    "then",    "only",
                                                         "abeg", "please", "rather", "instead", "actually"};

bool range_pair_overlaps(ByteRange a, ByteRange b) { return ranges_overlap(a.first, a.second, b.first, b.second); }


std::size_t words_inside(const std::vector<SettleWord>& words, ByteRange r) {
  return static_cast<std::size_t>(std::count_if(
      words.begin(), words.end(), [&](const SettleWord& w) { return w.start >= r.first && w.end <= r.second; }));
}

// Whether `p` occurs in `words` as a run of bare forms.
bool occurs(const std::vector<SettleWord>& words, const std::vector<std::string>& p) {
  for (std::size_t i = 0; i + p.size() <= words.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < p.size() && match; ++k) match = words[i + k].bare == p[k];
    if (match) return true;
  }
  return false;
}

std::size_t first_sentence_break(std::string_view text, std::size_t from) {
  const auto at = text.find_first_of(".!?\n", from);
  return at == std::string_view::npos ? text.size() : at;
}

}  // namespace

bool sentence_break_before(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  return i >= 1 && i < words.size() && has_sentence_break(word_gap(text, words, i));
}

bool all_fillers(const std::vector<SettleWord>& words) {
  return std::none_of(words.begin(), words.end(), [](const SettleWord& w) { return is_content_word(w.folded); });
}

bool tail_matches(const std::vector<SettleWord>& tail, const std::vector<SettleWord>& later) {
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (text::in_word_list(kTailWords, tail[i].folded)) continue;
    if (i >= later.size() || tail[i].bare != later[i].bare) return false;
  }
  return true;
}

bool name_value_at(const std::vector<SettleValue>& values, std::size_t offset) {
  return std::any_of(values.begin(), values.end(),
                     [&](const SettleValue& v) { return std::string_view(v.kind) == "name" && v.start == offset; });
}

std::vector<ByteRange> find_phrase_occurrences(std::string_view text, std::string_view phrase) {
  const auto analysed = analyse_settle_text(text);
  const auto& words = analysed->words;
  const auto phrase_words = settle_words(phrase);
  if (phrase_words.empty()) return {};
  std::vector<std::string> all;
  for (const auto& w : phrase_words) all.push_back(w.bare);
  std::vector<std::string> p = all;
  const std::size_t k = all.size();
  if (k >= 2 && !occurs(words, all)) {
    if (k == 2) {
      p = {all.back()};
    } else {
      std::vector<std::string> rest(all.begin() + 1, all.end());
      if (occurs(words, rest)) p = rest;
      else if (k == 3) p = {all.back()};
      else p.assign(all.begin() + 2, all.end());
    }
  }
  const std::size_t offset = k - p.size();
  bool all_stop = true;
  for (std::size_t i = 0; i < p.size(); ++i) all_stop = all_stop && is_settle_stop_word(phrase_words[offset + i].folded);
  if (all_stop) return {};
  std::vector<ByteRange> out;
  for (std::size_t i = 0; i + p.size() <= words.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < p.size() && match; ++j) match = words[i + j].bare == p[j];
    if (!match) continue;
    std::size_t start = words[i].start;
    if (start > 0) {
      const std::size_t prev = text::previous_char_start(text, start);
      if (is_currency_symbol(text::decode_char(text, prev).ch)) start = prev;
    }
    out.emplace_back(start, words[i + p.size() - 1].end);
  }
  return out;
}

std::optional<ByteRange> restart_span(std::string_view text, std::size_t a, std::size_t b) {
  const auto analysed = analyse_settle_text(text);
  const auto& words = analysed->words;
  const std::size_t n = words.size();
  auto last_at_or_before = [&](std::size_t at) -> std::optional<std::size_t> {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < n && words[i].start <= at; ++i) found = i;
    return found;
  };
  auto i0 = last_at_or_before(a);
  if (!i0) return std::nullopt;
  std::size_t i = *i0;
  while (i > 0 && !sentence_break_before(text, words, i)) --i;
  auto j0 = last_at_or_before(b);
  if (!j0) return std::nullopt;
  std::size_t j = *j0;
  while (j >= 1 && !sentence_break_before(text, words, j)) --j;
  if (j == 0) return std::nullopt;
  if (i >= j || n - j < 2) return std::nullopt;
  std::size_t matched = 0;
  if (n - j >= 3 && words[i].bare == words[j].bare && words[i + 1].bare == words[j + 1].bare &&
      words[i + 2].bare == words[j + 2].bare) {
    matched = 3;
  } else if (words[i].bare == words[j].bare && words[i + 1].bare == words[j + 1].bare) {
    matched = 2;
  } else {
    return std::nullopt;
  }
  bool all_stop = true;
  for (std::size_t k = 0; k < matched; ++k) all_stop = all_stop && is_settle_stop_word(words[i + k].folded);
  if (all_stop) return std::nullopt;
  return ByteRange{words[i].start, words[j].start};
}

bool same_kind_restatement(const std::vector<SettleWord>& words, const std::vector<SettleValue>& values,
                           ByteRange candidate, ByteRange current) {
  std::vector<SettleWord> inside;
  for (const auto& w : words) {
    if (w.start >= candidate.first && w.end <= candidate.second) inside.push_back(w);
  }
  if (inside.empty() || all_fillers(inside)) return false;
  auto first_overlapping = [&](ByteRange r) -> const SettleValue* {
    for (const auto& v : values) {
      if (range_pair_overlaps({v.start, v.end}, r)) return &v;
    }
    return nullptr;
  };
  const auto* in_current = first_overlapping(current);
  const auto* in_candidate = first_overlapping(candidate);
  if (!in_current && !in_candidate) return true;
  if (!in_current || !in_candidate) return false;
  return same_value_kind(*in_current, *in_candidate);
}

std::optional<SettleGroup> change_region(std::string_view text, std::string_view from, std::string_view to) {
  const auto from_words = settle_words(from);
  const auto to_words = settle_words(to);
  if (from_words.empty() || to_words.empty()) return std::nullopt;
  if (from_words.size() == to_words.size() &&
      std::equal(from_words.begin(), from_words.end(), to_words.begin(),
                 [](const SettleWord& a, const SettleWord& b) { return a.bare == b.bare; })) {
    return std::nullopt;
  }
  if (from_words.size() == 1 && to_words.size() == 1) {
    const auto f = text::to_scalars(from_words[0].bare);
    const auto t = text::to_scalars(to_words[0].bare);
    if (f.size() >= 5 && t.size() >= 5 && f.substr(0, 3) == t.substr(0, 3) &&
        text::edit_distance(from_words[0].bare, to_words[0].bare) <= 2) {
      return std::nullopt;
    }
  }
  if (all_fillers(from_words) || all_fillers(to_words)) return std::nullopt;
  const auto F = find_phrase_occurrences(text, from);
  const auto T = find_phrase_occurrences(text, to);
  if (F.empty() || T.empty()) return std::nullopt;

  std::optional<std::pair<ByteRange, ByteRange>> chosen;
  for (const auto& f : F) {
    for (const auto& t : T) {
      if (range_pair_overlaps(f, t)) continue;
      const ByteRange e = f.first < t.first ? f : t;
      const ByteRange l = f.first < t.first ? t : f;
      if (e.second > l.first) continue;
      if (pieces_exceed(text.substr(e.second, l.first - e.second), 60)) continue;
      if (!region_has_correction(text, e.second, l.first)) continue;
      if (!chosen || l.first < chosen->second.first ||
          (l.first == chosen->second.first && e.first < chosen->first.first)) {
        chosen = std::pair{e, l};
      }
    }
  }
  if (!chosen) return std::nullopt;
  const ByteRange E = chosen->first;
  const ByteRange L = chosen->second;

  const auto analysed = analyse_settle_text(text);
  const auto& words = analysed->words;
  const std::size_t n = words.size();
  const auto& hits = analysed->hits;
  const auto& values = analysed->values;
  std::vector<bool> covered(n, false);
  for (const auto& h : hits) {
    if (h.kind == PhraseKind::WeakCue && words[h.first].bare == "so") continue;
    for (std::size_t k = h.first; k < h.end; ++k) covered[k] = true;
  }
  for (std::size_t k = 0; k < n; ++k) covered[k] = covered[k] || text::in_word_list(kCoverCueWords, words[k].bare);

  std::vector<ByteRange> superseded = {E};
  std::vector<ByteRange> earlier;
  ByteRange X = E;
  while (true) {
    std::size_t k0 = 0;
    while (k0 < n && words[k0].start < X.first) ++k0;
    const std::size_t count = std::max<std::size_t>(1, words_inside(words, X));
    std::size_t k = k0;
    while (k > 0 && covered[k - 1]) --k;
    if (k == k0 || k == 0) break;
    if (!has_clause_break(word_gap(text, words, k)) || k < count) break;
    ByteRange P{words[k - count].start, words[k - 1].end};
    const bool value_in_x = std::any_of(values.begin(), values.end(),
                                        [&](const SettleValue& v) { return range_pair_overlaps({v.start, v.end}, X); });
    if (value_in_x) {
      for (const auto& v : values) {
        if (v.end == words[k - 1].end) {
          P = {v.start, v.end};
          break;
        }
      }
    }
    if (!same_kind_restatement(words, values, P, X)) break;
    if (k - count > 0) {
      const bool value_in_p = std::any_of(values.begin(), values.end(),
                                          [&](const SettleValue& v) { return range_pair_overlaps({v.start, v.end}, P); });
      if (!has_sentence_break(word_gap(text, words, k - count)) && !value_in_p) break;
    }
    earlier.push_back(P);
    X = P;
  }
  const ByteRange A = X;
  std::vector<ByteRange> forward;
  X = L;
  while (true) {
    const auto j = static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [&](const SettleWord& w) { return w.end <= X.second; }));
    if (j >= n) break;
    const std::size_t count = std::max<std::size_t>(1, words_inside(words, X));
    std::size_t m = j;
    while (m < n && covered[m]) ++m;
    if (m == j || m + count > n) break;
    if (!has_clause_break(word_gap(text, words, m))) break;
    const ByteRange N{words[m].start, words[m + count - 1].end};
    if (!same_kind_restatement(words, values, N, X)) break;
    forward.push_back(X);
    X = N;
  }
  const ByteRange K = X;
  superseded.insert(superseded.end(), earlier.begin(), earlier.end());
  superseded.insert(superseded.end(), forward.begin(), forward.end());

  const std::vector<SettleEdit> cut_option = {{"", A.first, K.first}};
  const auto R = restart_span(text, A.first, K.first);
  const std::size_t tail_end = first_sentence_break(text, K.second);
  const auto tail = settle_words(text.substr(K.second, tail_end - K.second));
  const bool repeats = tail.size() <= 3 && tail_matches(tail, settle_words(text.substr(A.second)));

  std::optional<std::vector<SettleEdit>> replace_option;
  std::size_t z = 0;
  for (const auto& s : superseded) z = std::max(z, s.second);
  auto sign = region_has_correction(text, std::max(std::min(K.first, z), A.second), K.first);
  if (!sign) sign = region_has_correction(text, A.second, K.first);
  if (sign && *sign > A.second &&
      std::none_of(superseded.begin(), superseded.end(),
                   [&](const ByteRange& s) { return s.first >= A.second && s.second <= *sign; })) {
    std::string_view kept = text.substr(K.first, K.second - K.first);
    std::string replacement;
    if (text::is_lowercase(text::decode_char(text, A.first).ch)) {
      replacement = name_value_at(values, K.first) ? std::string(kept) : lower_first(kept);
    } else {
      replacement = upper_first(kept);
    }
    std::size_t end = first_sentence_break(text, K.second);
    while (end < text.size() && (text[end] == '.' || text[end] == '!' || text[end] == '?')) ++end;
    replace_option = std::vector<SettleEdit>{{replacement, A.first, A.second}, {"", *sign, end}};
  }

  SettleGroup group;
  if (R) group.options.push_back({{"", R->first, R->second}});
  if (repeats && replace_option) group.options.push_back(*replace_option);
  group.options.push_back(cut_option);
  if (!repeats && replace_option) group.options.push_back(*replace_option);
  group.regions = superseded;
  for (const auto& o : find_phrase_occurrences(text, text.substr(E.first, E.second - E.first))) {
    if (o.second <= K.first && o != E) group.regions.push_back(o);
  }
  if (R) group.regions.push_back(*R);
  return group;
}

}  // namespace vireth::guard
