// The settle cue count and its predicates.
#include "dictation/guard/settle_cues.h"

#include <algorithm>
#include <array>
#include <optional>

#include "dictation/guard/correction_values.h"
#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_values.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 49> kEnglishWords = {
    "the", "a",    "an",   "to",    "of",   "and",  "is",   "are",   "was",  "it",  "i",   "we",   "you",
    "that", "this", "for", "in",    "on",   "at",   "with", "be",    "have", "will", "can", "my",   "our",
    "your", "not", "do",   "dey",   "na",   "wetin", "abeg", "go",   "make", "no",  "so",  "but",  "if",
    "me",  "he",   "she",  "they",  "him",  "her",  "what", "just",  "please", "let's"};
constexpr std::array<std::string_view, 26> kLinkingWords = {
    "if",  "it",   "my",   "to",   "of",   "on",   "at",   "in",   "by",    "and",   "how",     "the",    "his",
    "her", "our",  "for",  "over", "this", "that", "your", "from", "with",  "about", "their",   "whether", "through"};
constexpr std::array<std::string_view, 18> kBindingWords = {
    "to",    "not",   "dont",  "will",  "must",  "i'll",   "never",  "don't",  "won't",
    "can't", "would", "could", "might", "we'll", "didn't", "cannot", "should", "you'll"};
constexpr std::array<std::string_view, 16> kReportingVerbs = {
    "said",  "says",   "asks",   "told",   "kept",   "asked",  "tells",   "wrote",
    "quote", "writes", "quoted", "yelled", "texted", "saying", "replied", "shouted"};
constexpr std::array<std::string_view, 6> kListenerWords = {"u", "ya", "you", "your", "y'all", "you're"};
constexpr std::array<std::string_view, 14> kSayingWords = {"say",   "said",    "word",   "name",     "mean",
                                                           "talk",  "meant",   "again",  "saying",   "called",
                                                           "forgot", "talking", "remember", "thinking"};
constexpr std::array<std::string_view, 8> kSelfWords = {"i", "me", "my", "i'm", "word", "name", "thing", "called"};
constexpr std::array<std::string_view, 9> kRestartCues = {"no",   "um",    "uh",      "er", "oh",
                                                          "erm",  "wait",  "sorry",   "actually"};
constexpr std::array<std::string_view, 5> kHesitations = {"um", "uh", "er", "erm", "hmm"};
constexpr std::array<std::string_view, 11> kWeakFillers = {"o",  "no",   "oh",   "so",    "um",      "uh",
                                                           "er", "wait", "yeah", "sorry", "actually"};
constexpr std::array<std::string_view, 15> kNonContentExtra = {"um",    "uh",    "er",     "so",       "ok",
                                                               "like",  "just",  "well",   "okay",     "yeah",
                                                               "right", "really", "actually", "basically", "literally"};
constexpr std::array<std::string_view, 13> kCueWords = {"i",   "o",   "no",   "oh",   "um",    "uh",      "er",
                                                        "hmm", "sef", "wait", "mean", "sorry", "actually"};
constexpr std::array<std::array<std::string_view, 2>, 19> kReplacementOpeners = {{
    {"let's", ""}, {"lets", ""}, {"let", "us"}, {"make", "it"}, {"make", "that"}, {"make", "we"}, {"change", "it"},
    {"change", "that"}, {"go", "with"}, {"instead", ""}, {"we'll", ""}, {"i'll", ""}, {"it's", ""}, {"it", "should"},
    {"should", "be"}, {"i", "meant"}, {"i", "mean"}, {"rather", ""}, {"how", "about"},
}};

bool opener_at(const std::vector<SettleWord>& words, std::size_t b) {
  for (const auto& opener : kReplacementOpeners) {
    if (words[b].folded != opener[0]) continue;
    if (opener[1].empty()) return true;
    if (b + 1 < words.size() && words[b + 1].folded == opener[1]) return true;
  }
  return false;
}


}  // namespace

std::vector<Sentence> sentences_of(std::string_view text, const std::vector<SettleWord>& words) {
  std::vector<Sentence> out;
  std::size_t first = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (has_sentence_break(word_gap(text, words, i + 1))) {
      out.push_back({first, i});
      first = i + 1;
    }
  }
  if (first < words.size()) out.push_back({first, words.size() - 1});
  return out;
}

namespace {

bool question_sentence(std::string_view text, const std::vector<SettleWord>& words, const Sentence& s) {
  return question_after(text, words, s.last) &&
         is_self_question(std::span(words).subspan(s.first, s.last - s.first + 1));
}

}  // namespace

bool hit_is_active(std::string_view text, const std::vector<SettleWord>& words, const std::vector<SettleValue>& values,
                   const PhraseHit& hit) {
  if (hit.kind == PhraseKind::WeakCue) return weak_cue_replaces(text, words, values, hit.first, hit.end);
  return !continues_sentence(text, words, hit.end) && !in_reported_speech(text, words, hit.first);
}

std::vector<bool> reported_hits(std::string_view text, const std::vector<SettleWord>& words,
                                const std::vector<PhraseHit>& hits) {
  std::vector<bool> reported(hits.size(), false);
  bool open = false;
  std::size_t stretch_end = 0;
  for (std::size_t h = 0; h < hits.size(); ++h) {
    if (in_reported_speech(text, words, hits[h].first) || (open && hits[h].first <= stretch_end + 1)) {
      open = true;
      stretch_end = hits[h].end;
      reported[h] = true;
    }
  }
  return reported;
}

bool in_last_question(std::string_view rest) {
  rest = text::trim_white_space_end(rest);
  if (!rest.ends_with('?')) return false;
  while (!rest.empty()) {
    if (rest.ends_with("\u201D")) rest.remove_suffix(3);
    else if (std::string_view("!.?\"").find(rest.back()) != std::string_view::npos) rest.remove_suffix(1);
    else break;
  }
  return !has_sentence_break(rest);
}

bool is_hesitation(std::string_view bare) { return text::in_word_list(kHesitations, bare); }

bool has_clause_break(std::string_view piece) {
  return piece.find_first_of(",.:;!?\n") != std::string_view::npos || piece.find("\u2013") != std::string_view::npos ||
         piece.find("\u2014") != std::string_view::npos || piece.find("\u2026") != std::string_view::npos ||
         piece.find(" - ") != std::string_view::npos;
}

bool is_content_word(std::string_view folded) {
  return !is_settle_stop_word(folded) && !text::in_word_list(kNonContentExtra, folded);
}

bool is_restart_cue(const SettleWord& word) { return text::in_word_list(kRestartCues, word.bare); }

bool question_after(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  return word_gap(text, words, i + 1).find('?') != std::string_view::npos;
}

bool reads_as_english(const std::vector<SettleWord>& words) {
  if (words.size() <= 5) return true;
  const auto common = std::count_if(words.begin(), words.end(),
                                    [](const SettleWord& w) { return text::in_word_list(kEnglishWords, w.folded); });
  return static_cast<std::size_t>(common) * 100 >= words.size() * 12;
}

bool continues_sentence(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  return i < words.size() && !has_clause_break(word_gap(text, words, i)) &&
         text::in_word_list(kLinkingWords, words[i].folded);
}

bool in_reported_speech(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  if (i > 0 && !has_clause_break(word_gap(text, words, i)) && text::in_word_list(kBindingWords, words[i - 1].folded)) {
    return true;
  }
  for (std::size_t k = i; k > 0 && i - k < 3; --k) {
    if (has_sentence_break(word_gap(text, words, k))) break;
    if (text::in_word_list(kReportingVerbs, words[k - 1].folded)) return true;
  }
  const auto before = text.substr(0, i < words.size() ? words[i].start : text.size());
  const auto quotes = std::count(before.begin(), before.end(), '"');
  std::size_t open = 0, close = 0;
  for (std::size_t at = before.find("\u201C"); at != std::string_view::npos; at = before.find("\u201C", at + 1)) ++open;
  for (std::size_t at = before.find("\u201D"); at != std::string_view::npos; at = before.find("\u201D", at + 1)) ++close;
  return quotes % 2 == 1 || open > close;
}

bool is_self_question(std::span<const SettleWord> words) {
  bool saying = false, self = false;
  for (const auto& w : words) {
    if (text::in_word_list(kListenerWords, w.folded)) return false;
    saying = saying || text::in_word_list(kSayingWords, w.folded);
    self = self || text::in_word_list(kSelfWords, w.folded);
  }
  return saying && self;
}

bool is_only_cues(std::string_view piece) {
  const auto words = settle_words(piece);
  const auto hits = find_phrase_hits(piece, words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool in_hit = std::any_of(hits.begin(), hits.end(), [&](const PhraseHit& h) { return h.first <= i && i < h.end; });
    if (!in_hit && !text::in_word_list(kCueWords, words[i].bare)) return false;
  }
  return true;
}

bool weak_cue_replaces(std::string_view text, const std::vector<SettleWord>& words,
                       const std::vector<SettleValue>& values, std::size_t first, std::size_t end) {
  const std::size_t n = words.size();
  if (first < 2 || end >= n) return false;
  const auto g1 = word_gap(text, words, first);
  const auto g2 = word_gap(text, words, end);
  const auto& prev = words[first - 1];
  const bool at_break = has_clause_break(g1) || is_hesitation(prev.bare) || prev.bare == "oh" ||
                        std::any_of(values.begin(), values.end(), [&](const SettleValue& v) { return v.end == prev.end; }) ||
                        has_clause_break(g2);
  if (!at_break) return false;
  if (g1.find(',') != std::string_view::npos && g2.find(',') != std::string_view::npos &&
      is_content_word(prev.folded) && is_content_word(words[end].folded)) {
    return true;
  }
  std::size_t b = end;
  while (b < n && text::in_word_list(kWeakFillers, words[b].bare)) ++b;
  if (b == n) return false;
  if (opener_at(words, b)) return true;
  const std::size_t window_start = words[b].start;
  const std::size_t window_end = words[std::min(n - 1, b + 10)].end;
  for (const auto& w : values) {
    if (w.start < window_start || w.start >= window_end) continue;
    for (const auto& y : values) {
      if (y.end > words[first].start || !same_value_kind(y, w) || y.text == w.text) continue;
      if (std::string_view(w.kind) != "name") return true;
      if (y.end <= w.start && is_only_cues(text.substr(y.end, w.start - y.end))) return true;
    }
  }
  const long lowest = std::max(0L, static_cast<long>(first) - 15);
  const long highest = static_cast<long>(first) - 2;
  for (std::size_t c = b; c < std::min(n - 1, b + 6); ++c) {
    if (is_settle_stop_word(words[c].bare) && is_settle_stop_word(words[c + 1].bare)) continue;
    for (long x = lowest; x <= highest; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      if (words[ux].bare == words[c].bare && words[ux + 1].bare == words[c + 1].bare) return true;
    }
  }
  return false;
}

std::size_t count_settle_cues(std::string_view text) {
  const auto words = settle_words(text);
  const std::size_t n = words.size();
  if (n < 3) return 0;
  const bool english = reads_as_english(words);
  const auto hits = find_phrase_hits(text, words);
  const auto values = collect_settle_values(text, words, hits);
  std::size_t count = 0;
  const auto sentences = sentences_of(text, words);

  if (english) {
    const auto reported = reported_hits(text, words, hits);
    for (std::size_t h = 0; h < hits.size(); ++h) {
      const auto& hit = hits[h];
      if (reported[h]) continue;
      if (hit.kind == PhraseKind::Question) {
        if (continues_sentence(text, words, hit.end)) continue;
        if (hit.end < n && !in_last_question(text.substr(words[hit.end - 1].end))) ++count;
      } else if (hit.kind == PhraseKind::TakeBack) {
        if ((n - hit.end > 2 || hit.first > 1) && !continues_sentence(text, words, hit.end)) ++count;
      } else if (weak_cue_replaces(text, words, values, hit.first, hit.end)) {
        ++count;
      }
    }
    std::optional<std::vector<SettleValue>> guard_values;
    for (const auto& s : sentences) {
      if (!question_after(text, words, s.last)) continue;
      if (s.last - s.first + 1 > 8 || n - 1 - s.last < 3) continue;
      if (!is_self_question(std::span(words).subspan(s.first, s.last - s.first + 1))) continue;
      if (!guard_values) guard_values = spoken_values(text);
      const bool holds_value = std::any_of(guard_values->begin(), guard_values->end(), [&](const SettleValue& v) {
        return v.start >= words[s.first].start && v.end <= words[s.last].end;
      });
      if (!holds_value) ++count;
    }
  }

  if (n >= 4) {
    for (std::size_t p = 0; p + 3 < n;) {
      const bool clause_start = p == 0 || has_clause_break(word_gap(text, words, p)) || is_restart_cue(words[p - 1]);
      const auto& a = words[p].bare;
      const auto& b = words[p + 1].bare;
      if (!clause_start || a == b || (is_settle_stop_word(a) && is_settle_stop_word(b))) {
        ++p;
        continue;
      }
      bool restart = false;
      for (std::size_t q = p + 3; q < std::min(p + 11, n - 1) && !restart; ++q) {
        if (words[q].bare != a || words[q + 1].bare != b) continue;
        bool cue = false;
        for (std::size_t k = p + 2; k < q; ++k) cue = cue || is_restart_cue(words[k]);
        const bool repeat_start = has_clause_break(word_gap(text, words, q)) || is_restart_cue(words[q - 1]);
        const bool same_third = q + 2 < n && words[p + 2].bare == words[q + 2].bare;
        const auto stretch = text.substr(words[p].start, words[q - 1].end - words[p].start);
        restart = cue && repeat_start && !same_third && stretch.find_first_of(".!?") == std::string_view::npos;
      }
      if (restart) {
        ++count;
        p += 2;
      } else {
        ++p;
      }
    }
  }

  std::vector<std::size_t> marks;
  if (english) {
    for (const auto& hit : hits) {
      if (hit_is_active(text, words, values, hit)) marks.push_back(words[hit.first].start);
    }
    for (const auto& s : sentences) {
      if (question_sentence(text, words, s)) marks.push_back(words[s.last].start);
    }
  }
  for (const auto& w : words) {
    if (is_hesitation(w.bare)) marks.push_back(w.start);
  }
  for (std::size_t j = 0; j < values.size(); ++j) {
    const auto& v = values[j];
    std::optional<std::size_t> e;
    for (std::size_t k = j; k-- > 0;) {
      if (same_value_kind(values[k], v)) {
        e = k;
        break;
      }
    }
    if (!e || values[*e].text == v.text) continue;
    const auto& ev = values[*e];
    const std::size_t limit = !ev.value.empty() && !v.value.empty() ? 40 : 12;
    if (ev.end > v.start || pieces_exceed(text.substr(ev.end, v.start - ev.end), limit)) continue;
    if (std::any_of(marks.begin(), marks.end(), [&](std::size_t m) { return m >= ev.end && m < v.start; })) ++count;
  }
  return count;
}

}  // namespace vireth::guard
