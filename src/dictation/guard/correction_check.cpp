// Cue, comma and name rules of the spoken self-correction check.
#include "dictation/guard/correction_check.h"

#include <array>
#include <initializer_list>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

using CheckTokens = std::vector<CorrectionToken>;
using CuePhrase = std::initializer_list<std::string_view>;

const std::array<CuePhrase, 35> kCuePhrases = {{
    {"on", "second", "thoughts"}, {"on", "second", "thought"}, {"change", "that", "to"}, {"change", "it", "to"},
    {"scratch", "that"}, {"sorry", "i", "mean"}, {"sorry", "i", "meant"}, {"i", "mean"}, {"i", "meant"},
    {"make", "it"}, {"make", "that"}, {"let's", "do"}, {"lets", "do"}, {"let's", "say"}, {"lets", "say"},
    {"let", "us", "do"}, {"or", "rather"}, {"my", "bad"}, {"oh", "shoot"}, {"oh", "snap"}, {"oh", "dear"},
    {"sorry", "o"}, {"no", "o"}, {"wait", "o"}, {"na", "lie"}, {"no"}, {"sorry"}, {"wait"}, {"actually"},
    {"instead"}, {"oh"}, {"correction"}, {"shoot"}, {"anyway"}, {"anyways"},
}};
const std::array<CuePhrase, 22> kLeadIns = {{
    {"let's", "just", "go", "with"}, {"let's", "just", "do"}, {"lets", "just", "do"}, {"let's", "just", "say"},
    {"let's", "go", "with"}, {"we'll", "just", "do"}, {"just", "do"}, {"make", "we", "do"}, {"make", "we", "say"},
    {"it", "is"}, {"it's"}, {"its"}, {"that's"}, {"make", "it"}, {"make", "that"}, {"let's", "do"}, {"lets", "do"},
    {"let's", "say"}, {"let's", "make", "it"}, {"we'll", "do"}, {"i'll", "do"}, {"just"},
}};
const std::array<CuePhrase, 8> kThinkingAloud = {{
    {"wetin", "i", "dey", "talk", "sef"}, {"wetin", "i", "dey", "talk"}, {"what", "am", "i", "even", "saying"},
    {"what", "am", "i", "saying"}, {"what", "am", "i", "even", "talking", "about"}, {"what", "am", "i", "talking", "about"},
    {"what", "was", "i", "saying"}, {"what", "was", "i", "thinking"},
}};
const std::array<CuePhrase, 4> kTails = {{{"rather"}, {"instead"}, {"actually"}, {"i", "should", "say"}}};
constexpr std::array<std::string_view, 10> kLinking = {"on", "at", "by", "to", "in", "for", "the", "from", "about", "around"};
constexpr std::array<std::string_view, 42> kAfterStrong = {
    "because", "cause", "since", "as",   "so",    "then",      "please", "and",   "but",   "instead", "rather",
    "actually", "okay", "ok",    "yeah", "if",    "when",      "for",    "at",    "on",    "in",      "by",
    "with",    "to",    "from",  "before", "after", "next",    "this",   "that",  "of",    "night",   "morning",
    "afternoon", "evening", "o", "once", "until", "unless",    "while",  "or",    "first"};
constexpr std::array<std::string_view, 14> kAfterWeak = {"as",   "so",    "at",     "on",    "by",      "for",     "then",
                                                         "cause", "since", "please", "rather", "because", "instead", "actually"};
constexpr std::array<std::string_view, 42> kNameStopWords = {
    "i",   "i'm",  "i'll", "i've", "i'd", "ok",  "okay", "the", "a",     "an",     "it",     "we",    "you",   "he",
    "she", "they", "this", "that", "there", "let's", "so", "and", "but", "mr",     "mrs",    "ms",    "dr",    "no",
    "yes", "sorry", "hi",  "hello", "thanks", "please", "oh", "wait", "actually", "my", "our", "your",  "his",  "her"};
constexpr std::array<std::string_view, 22> kNameDayWords = {
    "may",     "june",    "july",    "today",   "march",    "april",    "monday",   "friday",
    "sunday",  "august",  "tuesday", "tonight", "january",  "october",  "thursday", "saturday",
    "tomorrow", "february", "november", "december", "wednesday", "september"};

// The number of tokens of the phrase matching at token p, 0 when it does not match.
std::size_t match_at(const CheckTokens& tokens, std::size_t p, CuePhrase phrase) {
  if (p + phrase.size() > tokens.size()) return 0;
  std::size_t k = p;
  for (const auto word : phrase) {
    if (tokens[k++].text != word) return 0;
  }
  return phrase.size();
}

template <std::size_t N>
std::size_t first_match(const CheckTokens& tokens, std::size_t p, const std::array<CuePhrase, N>& phrases, CuePhrase* which = nullptr) {
  for (const auto& phrase : phrases) {
    if (const std::size_t n = match_at(tokens, p, phrase)) {
      if (which) *which = phrase;
      return n;
    }
  }
  return 0;
}

std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  return from < to ? text.substr(from, to - from) : std::string_view();
}

// The gap before token p: from the end of token p-1 (or the text start) to token p (or the end).
std::string_view gap_before(std::string_view text, const CheckTokens& tokens, std::size_t p) {
  const std::size_t from = p == 0 ? 0 : tokens[p - 1].end;
  const std::size_t to = p < tokens.size() ? tokens[p].start : text.size();
  return slice(text, from, to);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool first_char_lower(std::string_view text, std::size_t at) {
  return at < text.size() && text::is_lowercase(text::decode_char(text, at).ch);
}

std::string lower_first_char(std::string_view s) {
  if (s.empty()) return {};
  const auto d = text::decode_char(s, 0);
  return text::lowercase_full(s.substr(0, d.len)) + std::string(s.substr(d.len));
}

bool is_one_of(ValueKind k, std::initializer_list<ValueKind> kinds) {
  for (const auto x : kinds) {
    if (k == x) return true;
  }
  return false;
}

bool strong_agrees(const ValueSpan& v, const ValueSpan& w) {
  using K = ValueKind;
  if (v.kind == w.kind) return !(v.unit && w.unit && *v.unit != *w.unit && v.kind != K::Money);
  return (v.kind == K::TimeOfDay && w.kind == K::ClockTime) || (v.kind == K::ClockTime && w.kind == K::TimeOfDay) ||
         (v.kind == K::Date && w.kind == K::Ordinal) || (v.kind == K::Ordinal && w.kind == K::Date) ||
         (v.kind == K::Number && is_one_of(w.kind, {K::Money, K::Percent, K::Count, K::Duration}));
}

bool agrees(const ValueSpan& v, const ValueSpan& w) {
  using K = ValueKind;
  if (w.strong) return strong_agrees(v, w);
  if (w.kind == K::ClockTime || w.kind == K::Number) {
    return is_one_of(v.kind, {K::ClockTime, K::Number, K::Money, K::Percent, K::Count, K::Duration});
  }
  if (w.kind == K::Ordinal) return (v.kind == K::Date || v.kind == K::Ordinal) && v.core_end - v.core_first == 1;
  return false;
}

SpokenCorrection resolved(std::string_view text, const CheckTokens& tokens, const ValueSpan& v, const ValueSpan& w,
                          std::size_t replaced_end) {
  SpokenCorrection c;
  c.to = replacement_text(text, tokens, v, w);
  c.text = std::string(text.substr(0, v.start)) + c.to + std::string(text.substr(replaced_end));
  c.from = std::string(slice(text, v.start, v.end));
  c.resume_at = v.start;
  return c;
}

bool value_at(std::string_view text, const CheckTokens& tokens, std::size_t p) {
  return p < tokens.size() && recognise_value(text, tokens, p).has_value();
}

std::optional<SpokenCorrection> cue_rule(std::string_view text, const CheckTokens& tokens, const ValueSpan& v) {
  const std::size_t n = tokens.size();
  const std::size_t e = v.end_token;
  const auto after_v = slice(text, v.end, tokens[e].start);
  if (contains(after_v, "?")) return std::nullopt;
  for (std::size_t i = 0; i < after_v.size();) {
    const auto d = text::decode_char(after_v, i);
    const bool ok = text::is_white_space(d.ch) || d.ch == U'!' || d.ch == U',' || d.ch == U'-' || d.ch == U'.' ||
                    d.ch == U':' || d.ch == U';' || d.ch == U'\u2013' || d.ch == U'\u2014';
    if (!ok) return std::nullopt;
    i += d.len;
  }
  std::size_t p = e;
  std::size_t cues = 0;
  bool question = false;
  bool only_oh = true;
  bool after_question = false;
  while (p < n) {
    if (p > e && !after_question && contains(gap_before(text, tokens, p), "?")) return std::nullopt;
    after_question = false;
    if (const std::size_t len = first_match(tokens, p, kThinkingAloud)) {
      p += len;
      if (!contains(gap_before(text, tokens, p), "?") || p >= n) return std::nullopt;
      ++cues;
      question = true;
      only_oh = false;
      after_question = true;
      continue;
    }
    CuePhrase which{};
    const std::size_t len = first_match(tokens, p, kCuePhrases, &which);
    if (len == 0) break;
    if (len == 1 && *which.begin() == "oh") {
      const bool followed = first_match(tokens, p + 1, kCuePhrases) || first_match(tokens, p + 1, kLeadIns);
      if (!followed && !correction_clause_break(gap_before(text, tokens, p + 1))) return std::nullopt;
    } else {
      only_oh = false;
    }
    ++cues;
    p += len;
    if (p >= n) return std::nullopt;
  }
  if (cues == 0) return std::nullopt;
  if (only_oh && !correction_clause_break(after_v)) return std::nullopt;
  if (const std::size_t len = first_match(tokens, p, kLeadIns)) {
    p += len;
    if (p >= n) return std::nullopt;
  }
  if (text::in_word_list(kLinking, tokens[p].text) && !value_at(text, tokens, p)) {
    if (p + 1 >= n) return std::nullopt;
    if (!text::in_word_list(kLinking, tokens[p + 1].text)) {
      p += 1;
    } else if (!value_at(text, tokens, p + 1)) {
      p += 2;
      if (p >= n) return std::nullopt;
    } else {
      p += 1;
    }
  }
  const auto w = recognise_value(text, tokens, p);
  if (!w || !agrees(v, *w)) return std::nullopt;
  if (question && fact_tokens(slice(text, v.start, v.end)) == fact_tokens(slice(text, w->start, w->end))) {
    return std::nullopt;
  }
  const std::size_t q = w->end_token;
  if (q >= n) return resolved(text, tokens, v, *w, w->end);
  if (const std::size_t len = first_match(tokens, q, kTails)) {
    if (q + len == n || correction_clause_break(gap_before(text, tokens, q + len))) {
      return resolved(text, tokens, v, *w, tokens[q + len - 1].end);
    }
  }
  if (correction_clause_break(slice(text, w->end, tokens[q].start))) return resolved(text, tokens, v, *w, w->end);
  using K = ValueKind;
  const bool stands =
      w->strong ? text::in_word_list(kAfterStrong, tokens[q].text) ||
                      is_one_of(w->kind, {K::Date, K::ClockTime, K::Money, K::Percent, K::Count, K::Duration, K::Phone}) ||
                      value_at(text, tokens, q)
                : text::in_word_list(kAfterWeak, tokens[q].text);
  if (!stands) return std::nullopt;
  return resolved(text, tokens, v, *w, w->end);
}

std::optional<SpokenCorrection> comma_rule(std::string_view text, const CheckTokens& tokens, const ValueSpan& v) {
  const std::size_t e = v.end_token;
  auto mid = text::trim_white_space(slice(text, v.end, tokens[e].start));
  while (!mid.empty()) {
    const std::size_t last = text::previous_char_start(mid, mid.size());
    if (!is_currency_symbol(text::decode_char(mid, last).ch)) break;
    mid = mid.substr(0, last);
  }
  if (text::trim_white_space(mid) != ",") return std::nullopt;
  const std::size_t p = tokens[e].text == "the" ? e + 1 : e;
  if (p >= tokens.size()) return std::nullopt;
  const auto w = recognise_value(text, tokens, p);
  if (!w || !w->strong || !strong_agrees(v, *w)) return std::nullopt;
  const std::size_t q = w->end_token;
  if (q >= tokens.size()) return std::nullopt;
  const auto between = text::trim_white_space(slice(text, w->end, tokens[q].start));
  if (!between.empty() && between != ",") return std::nullopt;
  const std::size_t len = first_match(tokens, q, kTails);
  if (len == 0) return std::nullopt;
  if (q + len < tokens.size() && !correction_clause_break(gap_before(text, tokens, q + len))) return std::nullopt;
  return resolved(text, tokens, v, *w, tokens[q + len - 1].end);
}

std::optional<SpokenCorrection> name_rule(std::string_view text, const CheckTokens& tokens, std::size_t i) {
  const auto first = name_span_at(text, tokens, i);
  if (!first) return std::nullopt;
  std::size_t a = first->end_token;
  if (a >= tokens.size() || text::trim_white_space(slice(text, first->end, tokens[a].start)) != ",") return std::nullopt;
  const std::size_t r = tokens.size() - a;
  auto is = [&](std::size_t k, std::string_view word) { return tokens[k].text == word; };
  std::size_t cue = 0;
  if (r >= 2 && is(a, "i") && is(a + 1, "mean")) cue = 2;
  else if (r >= 2 && (is(a, "no") || is(a, "oh")) && is(a + 1, "sorry")) cue = 2;
  else if (is(a, "no") || is(a, "wait") || is(a, "actually")) cue = 1;
  else if (r >= 3 && is(a, "sorry") && is(a + 1, "i") && is(a + 2, "mean")) cue = 3;
  else if (is(a, "sorry")) cue = 1;
  if (cue == 0) return std::nullopt;
  a += cue;
  if (a >= tokens.size()) return std::nullopt;
  const auto before = slice(text, tokens[a - 1].end, tokens[a].start);
  if (text::trim_white_space(before) != "," && before != " ") return std::nullopt;
  const auto second = name_span_at(text, tokens, a);
  if (!second) return std::nullopt;
  SpokenCorrection c;
  c.to = std::string(slice(text, second->start, second->end));
  c.text = std::string(text.substr(0, first->start)) + c.to + std::string(text.substr(second->end));
  c.from = std::string(slice(text, first->start, first->end));
  c.resume_at = first->start;
  return c;
}

}  // namespace

bool is_name_token(std::string_view text, const CorrectionToken& token) {
  if (!text::is_upper_letter(text::decode_char(text, token.start).ch)) return false;
  if (text::char_count(token.text) < 2) return false;
  if (text::in_word_list(kNameStopWords, token.text) || text::in_word_list(kNameDayWords, token.text)) return false;
  return !has_non_letter(token.text);
}

std::optional<ValueSpan> name_span_at(std::string_view text, const std::vector<CorrectionToken>& tokens,
                                      std::size_t i) {
  if (i >= tokens.size() || !is_name_token(text, tokens[i])) return std::nullopt;
  std::size_t end_token = i + 1;
  if (i + 1 < tokens.size() && is_name_token(text, tokens[i + 1]) &&
      slice(text, tokens[i].end, tokens[i + 1].start) == " ") {
    end_token = i + 2;
  }
  ValueSpan v;
  v.end_token = end_token;
  v.start = tokens[i].start;
  v.end = tokens[end_token - 1].end;
  v.core_first = i;
  v.core_end = end_token;
  v.strong = true;
  v.kind = ValueKind::Name;
  return v;
}

bool correction_clause_break(std::string_view gap) {
  return gap.find_first_of("\n!,.:;?") != std::string_view::npos || contains(gap, "\u2013") || contains(gap, "\u2014") ||
         contains(gap, " - ");
}

std::string replacement_text(std::string_view text, const std::vector<CorrectionToken>& tokens, const ValueSpan& v,
                             const ValueSpan& w) {
  using K = ValueKind;
  if (w.strong) {
    std::string out(slice(text, w.start, w.end));
    if (first_char_lower(text, v.start) && !is_one_of(w.kind, {K::Day, K::Month, K::Date, K::Name}) && !out.empty()) {
      out = lower_first_char(out);
    }
    return out;
  }
  std::string core(slice(text, tokens[w.core_first].start, tokens[w.core_end - 1].end));
  if (first_char_lower(text, tokens[v.core_first].start)) core = lower_first_char(core);
  return std::string(slice(text, v.start, tokens[v.core_first].start)) + core +
         std::string(slice(text, tokens[v.core_end - 1].end, v.end));
}

bool token_lists_equal(std::span<const std::string> a, std::span<const std::string> b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::optional<SpokenCorrection> correction_check(std::string_view text, std::size_t start) {
  const auto tokens = correction_tokens(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].start < start) continue;
    if (i >= 1 && tokens[i - 1].text == "not") continue;
    if (i >= 2 && tokens[i - 2].text == "not" && text::in_word_list(kLinking, tokens[i - 1].text)) continue;
    const auto v = recognise_value(text, tokens, i);
    if (!v) {
      if (i > 0 && gap_before(text, tokens, i).find_first_of("\n!.?") == std::string_view::npos) {
        if (auto c = name_rule(text, tokens, i)) return c;
      }
      continue;
    }
    if (v->end_token >= tokens.size()) continue;
    if (auto c = cue_rule(text, tokens, *v)) return c;
    if (auto c = comma_rule(text, tokens, *v)) return c;
  }
  return std::nullopt;
}

}  // namespace vireth::guard
