// Self-correction: tokenises the text into words with the marks in the gaps between them, finds
// a correction marker, and applies one of three shapes (negation, repeated word, same kind).
#include "text/self_correction.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

constexpr std::array<std::string_view, 43> kCorrectionVerbs = {
    "is", "was", "were", "are", "be", "been", "am", "has", "have", "had", "do",
    "does", "did", "will", "would", "can", "could", "should", "shall", "may", "might", "must",
    "it's", "i'm", "i'll", "i'd", "that's", "there's", "isn't", "wasn't", "don't", "doesn't", "didn't",
    "won't", "can't", "think", "know", "guess", "want", "need", "like", "said", "says"};

constexpr std::array<std::string_view, 19> kCorrectionFunctionWords = {
    "a", "an", "on", "in", "at", "to", "of", "by", "my", "the",
    "for", "our", "his", "her", "with", "from", "into", "your", "their"};

constexpr std::array<std::string_view, 46> kCorrectionNumberWords = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
    "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand",
    "million", "half", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
    "ninth", "tenth", "eleventh", "twelfth", "noon", "midnight"};

constexpr std::array<std::string_view, 11> kDays = {
    "today", "tonight", "tomorrow", "yesterday", "monday", "tuesday",
    "wednesday", "thursday", "friday", "saturday", "sunday"};

constexpr std::array<std::string_view, 11> kMonths = {
    "january", "february", "march", "april", "june", "july",
    "august", "september", "october", "november", "december"};

constexpr std::array<std::string_view, 12> kNeverNames = {
    "i", "ok", "oh", "no", "i'm", "i'd", "yes", "i'll", "i've", "okay", "sorry", "actually"};

constexpr std::array<std::string_view, 10> kPreFilter = {
    "mean", "sorry", "no", "actually", "wait", "rather", "not", "oops", "my bad", "correction"};

// The stated counts are the array sizes; a short list would leave empty entries at the end.
static_assert(kCorrectionVerbs.front() == "is" && kCorrectionVerbs.back() == "says");
static_assert(kCorrectionFunctionWords.front() == "a" && kCorrectionFunctionWords.back() == "their");
static_assert(kCorrectionNumberWords[28] == "hundred" && kCorrectionNumberWords.back() == "midnight");
static_assert(kDays.back() == "sunday" && kMonths.back() == "december" && kNeverNames.back() == "actually");


struct CorrectionWord {
  std::string text;  // lower-cased, U+2019 read as an apostrophe
  std::size_t start = 0;  // byte offsets into the text
  std::size_t end = 0;
  bool boundary_before = false;
  bool sentence_before = false;
  bool question_before = false;
  bool capitalised = false;
};

enum class WordKind { Number, Day, Month, Name, Other };

std::vector<CorrectionWord> tokenise(std::string_view text) {
  std::vector<CorrectionWord> words;
  const std::u32string chars = to_scalars(text);
  // Byte offset of every char (a malformed byte reads as one char of one byte).
  std::vector<std::size_t> offset(chars.size() + 1, text.size());
  for (std::size_t i = 0, b = 0; i < chars.size(); ++i) {
    offset[i] = b;
    b += decode_char(text, b).len;
  }
  std::size_t gap_start = 0;
  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    if (!is_alphanumeric(chars[i])) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    ++i;
    while (i < n) {
      const char32_t c = chars[i];
      if (is_alphanumeric(c)) {
        ++i;
        continue;
      }
      const bool next_word = i + 1 < n && is_alphanumeric(chars[i + 1]);
      if ((c == U'\'' || c == U'-' || c == U'\u2019') && next_word) {
        i += 2;
        continue;
      }
      if ((c == U'.' || c == U',') && i + 1 < n && is_ascii_digit(chars[i - 1]) && is_ascii_digit(chars[i + 1])) {
        i += 2;
        continue;
      }
      break;
    }
    CorrectionWord w;
    w.start = offset[first];
    w.end = offset[i];
    const std::string_view gap = text.substr(offset[gap_start], w.start - offset[gap_start]);
    if (gap.find_first_of("\n!.?") != std::string_view::npos) {
      w.sentence_before = w.boundary_before = true;
    } else if (gap.find_first_of(",:;") != std::string_view::npos ||
               gap.find("\u2013") != std::string_view::npos || gap.find("\u2014") != std::string_view::npos) {
      w.boundary_before = true;
    } else {
      w.boundary_before = gap.find(" - ") != std::string_view::npos;
    }
    w.question_before = gap.find('?') != std::string_view::npos;
    const char32_t head = chars[first];
    w.capitalised = is_upper_letter(head);
    std::string lowered = lowercase_full(text.substr(w.start, w.end - w.start));
    std::string normalised;
    for (std::size_t p = 0; p < lowered.size();) {
      if (lowered.compare(p, 3, "\u2019") == 0) {
        normalised += '\'';
        p += 3;
      } else {
        normalised += lowered[p++];
      }
    }
    w.text = std::move(normalised);
    words.push_back(std::move(w));
    gap_start = i;
  }
  return words;
}

WordKind word_kind(const CorrectionWord& w, bool sentence_start) {
  const std::string_view t = w.text;
  if (!t.empty() && t[0] >= '0' && t[0] <= '9') {
    std::size_t p = 0;
    while (p < t.size() && ((t[p] >= '0' && t[p] <= '9') || t[p] == ',' || t[p] == '.')) ++p;
    const std::string_view suffix = t.substr(p);
    static constexpr std::array<std::string_view, 8> kSuffixes = {"", "k", "st", "nd", "rd", "th", "am", "pm"};
    if (in_word_list(kSuffixes, suffix)) return WordKind::Number;
  } else if (!t.empty()) {
    bool all = true;
    std::size_t from = 0;
    while (all) {
      const std::size_t dash = t.find('-', from);
      all = in_word_list(kCorrectionNumberWords, t.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
      if (dash == std::string_view::npos) break;
      from = dash + 1;
    }
    if (all) return WordKind::Number;
  }
  if (in_word_list(kDays, t)) return WordKind::Day;
  if (in_word_list(kMonths, t)) return WordKind::Month;
  if (t == "may") return !sentence_start && w.capitalised ? WordKind::Month : WordKind::Other;
  if (sentence_start || !w.capitalised) return WordKind::Other;
  return in_word_list(kNeverNames, t) ? WordKind::Other : WordKind::Name;
}

// One pass over a tokenised text; gives the rewritten text of the first candidate that applies.
class Pass {
 public:
  Pass(std::string_view text, std::span<const CorrectionMarker> markers)
      : text_(text), markers_(markers), w_(tokenise(text)) {}

  std::optional<std::string> run() const {
    if (w_.size() < 2) return std::nullopt;
    for (std::size_t m = 1; m < w_.size(); ++m) {
      if (auto rewritten = candidate(m)) return rewritten;
    }
    return std::nullopt;
  }

 private:
  std::size_t n() const { return w_.size(); }
  const std::string& t(std::size_t i) const { return w_[i].text; }

  bool kind_flag(std::size_t i) const { return i == 0 || w_[i].sentence_before; }

  std::string_view slice(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }

  // before + replacement + middle + after; the replacement is capitalised at a sentence start.
  std::string rewrite(std::size_t span_word, std::string replacement, std::string_view middle,
                      std::size_t after) const {
    if (!replacement.empty() && (span_word == 0 || w_[span_word].sentence_before)) {
      const DecodedChar head = decode_char(replacement, 0);
      if (is_lowercase(head.ch) && is_alphabetic(head.ch))
        replacement = uppercase_char(head.ch) + replacement.substr(head.len);
    }
    std::string out(text_.substr(0, w_[span_word].start));
    out += replacement;
    out += middle;
    out += text_.substr(after);
    return out;
  }

  std::size_t next_boundary(std::size_t from) const {
    std::size_t i = from;
    while (i < n() && !w_[i].boundary_before) ++i;
    return i;
  }

  bool question_after(std::size_t last) const {
    const std::size_t end = last + 1 < n() ? w_[last + 1].start : text_.size();
    return slice(w_[last].end, end).find('?') != std::string_view::npos;
  }

  std::optional<std::string> candidate(std::size_t m) const {
    if (!w_[m].boundary_before) return std::nullopt;
    const bool single = markers_.size() == 1;
    if (single && w_[m].sentence_before) return std::nullopt;
    std::size_t b = m;
    while (true) {
      std::size_t longest = 0;
      for (const CorrectionMarker& phrase : markers_) {
        if (phrase.empty() || b + phrase.size() > n() || phrase.size() <= longest) continue;
        bool match = true;
        for (std::size_t k = 0; k < phrase.size() && match; ++k)
          match = t(b + k) == phrase[k] && (k == 0 || !w_[b + k].boundary_before);
        if (match) longest = phrase.size();
      }
      if (longest == 0) break;
      b += longest;
    }
    const std::size_t c = b;
    if (c == m && (single || t(m) != "not")) return std::nullopt;
    if (c >= n() || w_[m].question_before) return std::nullopt;

    std::size_t low = m >= 14 ? m - 14 : 0;
    for (std::size_t i = m - 1; i >= 1; --i) {
      if (w_[i].sentence_before) {
        low = std::max(i, low);
        break;
      }
    }
    if (t(c) == "not") return negation(m, c, low);
    const std::size_t e = next_boundary(c + 1);
    if (e - c > 7 || question_after(e - 1)) return std::nullopt;
    for (std::size_t i = c; i < e; ++i)
      if (in_word_list(kCorrectionVerbs, t(i))) return std::nullopt;
    return repeated_word(m, c, e, low);
  }

  bool same_words(std::size_t a, std::size_t b, std::size_t len) const {
    for (std::size_t k = 0; k < len; ++k)
      if (t(a + k) != t(b + k)) return false;
    return true;
  }

  std::optional<std::string> negation(std::size_t m, std::size_t c, std::size_t low) const {
    if (c + 1 >= n()) return std::nullopt;
    const std::size_t x = next_boundary(c + 1);
    const std::size_t len = x - (c + 1);
    if (len < 1 || len > 3 || x >= n()) return std::nullopt;
    const std::size_t y = next_boundary(x + 1);
    if (y - x > 4 || question_after(y - 1)) return std::nullopt;
    for (std::size_t s = m; s-- > low;) {
      if (s + len > m || !same_words(s, c + 1, len)) continue;
      if (c == m && s + len != m) return std::nullopt;
      return rewrite(s, std::string(slice(w_[x].start, w_[y - 1].end)),
                     slice(w_[s + len - 1].end, w_[m - 1].end), w_[y - 1].end);
    }
    return std::nullopt;
  }

  std::optional<std::string> repeated_word(std::size_t m, std::size_t c, std::size_t e, std::size_t low) const {
    std::optional<std::size_t> k;
    for (std::size_t i = m; i-- > low;) {
      if (t(i) == t(c)) {
        k = i;
        break;
      }
    }
    if (!k) return same_kind(m, c, e, low);
    const std::size_t d = m - *k;
    const bool function_word = in_word_list(kCorrectionFunctionWords, t(c));
    const std::size_t p_len = e - c;
    bool broken = false;
    for (std::size_t i = *k + 1; i < m; ++i) broken = broken || w_[i].boundary_before;
    if (d > 6 || p_len > d + 2 || broken) {
      if (function_word) return same_kind(m, c, e, low);
      return std::nullopt;
    }
    if (function_word && (d < 2 || p_len < 2)) return same_kind(m, c, e, low);
    if (d == p_len && same_words(*k, c, d)) return std::nullopt;
    return rewrite(*k, std::string(slice(w_[c].start, w_[e - 1].end)), {}, w_[e - 1].end);
  }

  std::optional<std::string> same_kind(std::size_t m, std::size_t c, std::size_t e, std::size_t low) const {
    const std::size_t last = e - 1;
    struct Filler {
      std::array<std::string_view, 3> words;
      std::size_t count;
      bool restrictive;
    };
    static constexpr std::array<Filler, 10> kFillers = {{
        {{"make", "it", "the"}, 3, false}, {{"make", "that"}, 2, false}, {{"make", "it"}, 2, false},
        {{"change", "it", "to"}, 3, false}, {{"it", "is"}, 2, false},   {{"it's"}, 1, false},
        {{"just"}, 1, true},                {{"its"}, 1, false},         {{"only"}, 1, true},
        {{"that's"}, 1, false},
    }};
    std::size_t s = c;
    bool restrictive = false;
    for (const Filler& f : kFillers) {
      if (c + f.count > last) continue;
      bool match = true;
      for (std::size_t k = 0; k < f.count && match; ++k) match = t(c + k) == f.words[k];
      if (match) {
        s = c + f.count;
        restrictive = f.restrictive;
        break;
      }
    }
    WordKind kind = word_kind(w_[s], w_[s].sentence_before);
    const bool four = t(s) == "for" && s == last;
    if (four) {
      kind = WordKind::Number;
    } else if (kind == WordKind::Other) {
      return std::nullopt;
    }
    std::size_t r = s;
    while (r + 1 <= last && word_kind(w_[r + 1], false) == kind) ++r;
    const std::string replacement = four ? std::string("four") : std::string(slice(w_[s].start, w_[r].end));

    std::optional<std::size_t> k;
    for (std::size_t i = m; i-- > low;) {
      if (word_kind(w_[i], kind_flag(i)) == kind) {
        k = i;
        break;
      }
    }
    if (!k) return std::nullopt;
    std::size_t a = *k;
    while (a >= low + 1 && word_kind(w_[a - 1], kind_flag(a - 1)) == kind) --a;
    std::size_t b = *k + 1;
    while (b < m && word_kind(w_[b], false) == kind) ++b;

    const bool runs_equal = (b - a) == (r + 1 - s) && same_words(a, s, b - a);
    if (runs_equal) {
      if (!(r == last && restrictive && a > low && (t(a - 1) == "and" || t(a - 1) == "or"))) return std::nullopt;
      std::size_t p = a - 1;
      if (a - 1 > low && word_kind(w_[a - 2], kind_flag(a - 2)) == kind) {
        p = a - 2;
        while (p >= low + 1 && word_kind(w_[p - 1], kind_flag(p - 1)) == kind) --p;
      }
      if (b != m) return std::nullopt;
      return rewrite(p, replacement, {}, w_[last].end);
    }
    if (r == last) {
      if (restrictive) return std::nullopt;
      return rewrite(a, replacement, slice(w_[b - 1].end, w_[m - 1].end), w_[last].end);
    }
    const std::size_t shorter = std::min(last - r, m - b);
    std::size_t equal = 0;
    while (equal < shorter && t(r + 1 + equal) == t(b + equal)) ++equal;
    if (equal == 0 || m - b >= 5) return std::nullopt;
    return rewrite(a, std::string(slice(w_[s].start, w_[last].end)), {}, w_[last].end);
  }

  std::string_view text_;
  std::span<const CorrectionMarker> markers_;
  std::vector<CorrectionWord> w_;
};

}  // namespace

std::span<const CorrectionMarker> correction_markers() {
  static const std::vector<CorrectionMarker> kMarkers = {
      {"sorry", "i", "meant"}, {"sorry", "i", "mean"}, {"no", "i", "mean"}, {"no", "i", "meant"},
      {"i", "mean"},           {"i", "meant"},         {"no", "sorry"},      {"no", "wait"},
      {"wait", "no"},          {"or", "rather"},       {"my", "bad"},        {"sorry"},
      {"no"},                  {"actually"},           {"wait"},             {"oops"},
      {"correction"}};
  return kMarkers;
}

std::optional<std::string> resolve_self_corrections(std::string_view text,
                                                    std::span<const CorrectionMarker> markers) {
  std::string current(text);
  bool rewrote = false;
  for (int pass = 0; pass < 4; ++pass) {
    std::optional<std::string> next = Pass(current, markers).run();
    if (!next) break;
    if (*next == current) break;
    current = std::move(*next);
    rewrote = true;
  }
  if (!rewrote || current == text) return std::nullopt;
  return current;
}

std::optional<std::string> selfcorrect_marker(std::string_view text) {
  const std::string lowered = lowercase_full(text);
  const bool hit = std::any_of(kPreFilter.begin(), kPreFilter.end(),
                               [&](std::string_view s) { return lowered.find(s) != std::string::npos; });
  if (!hit) return std::nullopt;
  return resolve_self_corrections(text, correction_markers());
}

}  // namespace vireth::text
