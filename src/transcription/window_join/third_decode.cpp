// Word alignment and the third decode at window seams.
#include "transcription/window_join/third_decode.h"

#include <algorithm>
#include <array>

#include "core/logging/log.h"
#include "transcription/sentence_marks/mark_words.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"
#include "transcription/window_join/span_decode.h"

namespace vireth::window_join {
namespace {

constexpr std::int64_t kAlignMs = 400;
constexpr std::size_t kMaxRun = 3;
constexpr std::int64_t kStartGuardMs = 200;
constexpr std::int64_t kThirdSpanMs = 6000;
constexpr std::int64_t kRegionLeadMs = 1000;
constexpr std::int64_t kRegionWidenMs = 600;

constexpr auto kNumberWords = std::to_array<std::string_view>({
    "zero", "oh", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
    "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty", "forty",
    "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million", "billion", "point", "percent",
    "dollars", "dollar", "cents", "cent", "first", "second", "third"});

bool has_numeric(std::string_view w) {
  for (std::size_t pos = 0; pos < w.size();) {
    const auto [ch, len] = text::decode_char(w, pos);
    if ((ch >= U'0' && ch <= U'9') || text::is_numeric(ch)) return true;
    pos += len;
  }
  return false;
}

bool is_number_like(std::string_view word) {
  const std::string lower = text::lowercase_full(word);
  if (has_numeric(lower)) return true;
  std::string run;
  for (std::size_t pos = 0; pos <= lower.size();) {
    const auto dc = pos < lower.size() ? text::decode_char(lower, pos) : text::DecodedChar{0, 1};
    if (pos < lower.size() && text::is_letter(dc.ch)) {
      run.append(lower.substr(pos, dc.len));
    } else {
      if (!run.empty() && text::in_word_list(kNumberWords, run)) return true;
      run.clear();
    }
    pos += dc.len;
  }
  return false;
}

bool same(const KeyedWord& x, const KeyedWord& y, std::int64_t tol) {
  if (x.key != y.key) return false;
  if (tol == kIgnoreTimes) return true;
  const std::int64_t d = x.start_ms - y.start_ms;
  return (d < 0 ? -d : d) <= tol;
}

struct Entry {
  KeyedWord word;
  std::uint64_t token;
};

using Tokens = std::vector<WindowToken>;

}  // namespace

std::vector<AlignStep> align_words(std::span<const KeyedWord> x, std::span<const KeyedWord> y, std::int64_t tol) {
  const std::size_t n = x.size(), m = y.size();
  std::vector<std::vector<std::uint64_t>> d(n + 1, std::vector<std::uint64_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(x[i - 1], y[j - 1], tol) ? 0 : 1)});
  std::vector<AlignStep> steps;
  std::size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i == 0) {
      steps.push_back({std::nullopt, 'I', --j});
      continue;
    }
    if (j > 0) {
      const bool eq = same(x[i - 1], y[j - 1], tol);
      if (d[i][j] == d[i - 1][j - 1] + (eq ? 0 : 1)) {
        steps.push_back({i - 1, eq ? '=' : 'S', j - 1});
        --i;
        --j;
        continue;
      }
    }
    if (d[i][j] == d[i - 1][j] + 1) {
      steps.push_back({i - 1, 'D', std::nullopt});
      --i;
    } else {
      steps.push_back({std::nullopt, 'I', j - 1});
      --j;
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::uint64_t word_edit_distance(std::span<const KeyedWord> x, std::span<const KeyedWord> y) {
  std::vector<std::uint64_t> prev(y.size() + 1), row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 0; i < x.size(); ++i) {
    row[0] = i + 1;
    for (std::size_t j = 0; j < y.size(); ++j)
      row[j + 1] = std::min({prev[j] + (x[i].key == y[j].key ? 0 : 1), prev[j + 1] + 1, row[j] + 1});
    std::swap(prev, row);
  }
  return prev[y.size()];
}

std::expected<void, std::string> third_decode_seam(WindowedSession& s, std::size_t ai, std::size_t bi, std::int64_t from_ms,
                                                   std::int64_t to_ms, bool exclude_b_kept, std::uint64_t held_end,
                                                   const stitcher::Decoder& decoder) {
  if (!s.windows[ai].tokens || !s.windows[bi].tokens) return {};
  const auto collect = [&](const DecodedWindow& w, bool exclude) {
    std::vector<Entry> out;
    for (std::uint64_t i = 0; i < w.tokens->size(); ++i) {
      const WindowToken& t = (*w.tokens)[i];
      if (t.start_ms < from_ms || t.start_ms >= to_ms || t.key.empty()) continue;
      if (exclude && std::find(w.kept.begin(), w.kept.end(), i) != w.kept.end()) continue;
      out.push_back({{t.key, t.start_ms}, i});
    }
    return out;
  };
  const std::vector<Entry> sa = collect(s.windows[ai], false);
  const std::vector<Entry> sb = collect(s.windows[bi], exclude_b_kept);
  if (sa.empty() || sb.empty()) return {};
  const auto words_of = [](const std::vector<Entry>& e) {
    std::vector<KeyedWord> out;
    for (const auto& x : e) out.push_back(x.word);
    return out;
  };
  const std::vector<AlignStep> steps = align_words(words_of(sa), words_of(sb), kAlignMs);
  struct Candidate {
    std::optional<std::uint64_t> before;
    std::vector<std::uint64_t> run;  // B token indices
    std::uint64_t after;
  };
  std::vector<Candidate> candidates;
  for (std::size_t k = 0; k < steps.size();) {
    if (steps[k].op != 'I') {
      ++k;
      continue;
    }
    const std::size_t first = k;
    while (k < steps.size() && steps[k].op == 'I') ++k;
    const std::size_t len = k - first;
    if (len > kMaxRun || k >= steps.size() || steps[k].op != '=') continue;
    const Tokens& at = *s.windows[ai].tokens;
    const Tokens& bt = *s.windows[bi].tokens;
    Candidate c;
    for (std::size_t r = first; r < k; ++r) c.run.push_back(sb[*steps[r].b].token);
    c.after = sa[*steps[k].a].token;
    const std::int64_t v = bt[c.run.front()].start_ms;
    if (first == 0) {
      const WindowToken* before = nullptr;
      for (const auto& t : at)
        if (t.start_ms < v) before = &t;
      if (before && v - before->start_ms < kStartGuardMs) continue;
    } else if (steps[first - 1].op != '=') {
      continue;
    } else {
      c.before = sa[*steps[first - 1].a].token;
    }
    const bool numeric = std::any_of(c.run.begin(), c.run.end(), [&](std::uint64_t t) { return is_number_like(bt[t].word); }) ||
                         std::any_of(at.begin(), at.end(), [&](const WindowToken& t) { return has_numeric(t.word) && t.start_ms <= v && v <= t.end_ms; });
    if (numeric) continue;
    const auto& a_kept = s.windows[ai].kept;
    if (std::find(a_kept.begin(), a_kept.end(), c.after) == a_kept.end()) continue;
    candidates.push_back(std::move(c));
  }
  for (const Candidate& c : candidates) {
    const Tokens bt = *s.windows[bi].tokens;
    const std::int64_t u = bt[c.run.front()].start_ms;
    const std::uint64_t from = static_cast<std::uint64_t>(std::max<std::int64_t>(u - kThirdSpanMs, 0)) * 16;
    const std::uint64_t to = std::min(held_end, static_cast<std::uint64_t>(std::max<std::int64_t>(u + kThirdSpanMs, 0)) * 16);
    auto third = decode_span(s, from, to, 0, DecodeKind::ThirdDecode, decoder);
    if (!third) return std::unexpected(third.error());
    if (!third->tokens) continue;
    ++s.counters.third_decodes;
    const Tokens& at = *s.windows[ai].tokens;
    std::int64_t lo = u - kRegionLeadMs;
    if (c.before) lo = std::min(lo, at[*c.before].start_ms);
    const WindowToken* last_before = nullptr;
    for (const auto& t : at)
      if (t.start_ms < u) last_before = &t;
    if (last_before) lo = std::min(lo, last_before->start_ms);
    lo -= kRegionWidenMs;
    const std::int64_t hi = at[c.after].start_ms + kRegionWidenMs;
    std::vector<KeyedWord> ra, rt;
    std::optional<std::size_t> p;
    for (std::uint64_t i = 0; i < at.size(); ++i)
      if (at[i].start_ms >= lo && at[i].start_ms <= hi && !at[i].key.empty()) {
        if (i == c.after) p = ra.size();
        ra.push_back({at[i].key, at[i].start_ms});
      }
    for (const auto& t : *third->tokens)
      if (t.start_ms >= lo && t.start_ms <= hi && !t.key.empty()) rt.push_back({t.key, t.start_ms});
    if (!p) continue;
    std::vector<KeyedWord> ri = ra;
    std::vector<KeyedWord> run_words;
    for (std::uint64_t t : c.run) run_words.push_back({bt[t].key, bt[t].start_ms});
    ri.insert(ri.begin() + static_cast<std::ptrdiff_t>(*p), run_words.begin(), run_words.end());
    const std::uint64_t e1 = word_edit_distance(rt, ra), e2 = word_edit_distance(rt, ri);
    VIRETH_DEBUG(kLogTarget, "Windowed text: third decode at {} ms for {} words: {} against {} edits", u, c.run.size(), e2, e1);
    if (e2 >= e1) continue;
    const std::vector<AlignStep> pairs = align_words(ri, rt, kIgnoreTimes);
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < c.run.size(); ++k) {
      std::string word = bt[c.run[k]].word;
      const auto step = std::find_if(pairs.begin(), pairs.end(), [&](const AlignStep& st) { return st.a == *p + k && st.b; });
      if (step != pairs.end() && (step->op == '=' || step->op == 'S')) {
        const KeyedWord& paired = rt[*step->b];
        const auto it = std::find_if(third->tokens->begin(), third->tokens->end(),
                                     [&](const WindowToken& t) { return t.key == paired.key && t.start_ms == paired.start_ms; });
        if (it != third->tokens->end()) {
          for (std::size_t pos = 0; pos < it->word.size();) {
            const auto [ch, len] = text::decode_char(it->word, pos);
            if (text::is_letter(ch)) {
              word = text::is_upper_letter(ch) ? sentence_marks::capitalise_first(word)
                                               : sentence_marks::set_first_letter_case(word, false);
              break;
            }
            pos += len;
          }
        }
      }
      texts.push_back(word + " ");
    }
    auto& list = s.windows[ai].insertions[c.after];
    list.insert(list.end(), texts.begin(), texts.end());
    ++s.counters.third_inserted;
  }
  return {};
}

}  // namespace vireth::window_join
