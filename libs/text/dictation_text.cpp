// Words, gaps, sentences and piece rendering of a dictated text.
#include "text/dictation_text.h"

#include <algorithm>
#include <array>

#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::text {

constexpr std::array<std::string_view, 14> kAbbreviations = {
    "mr", "ms", "dr", "sr", "jr", "st", "vs", "mt", "ft", "mrs", "fig", "prof", "dept", "approx"};

namespace {

bool is_dictation_word_char(char32_t c) {
  return is_alphanumeric(c) || (c >= 0x300 && c <= 0x36F);
}

bool is_always_joiner(char32_t c) {
  return c == U'\'' || c == U'-' || c == U'\u2010' || c == U'\u2011' || c == U'\u2019';
}

bool is_pause_mark(char32_t c) {
  return c == U',' || c == U';' || c == U':' || c == U'\u2013' || c == U'\u2014' ||
         c == U'\uFF0C' || c == U'\uFF1B' || c == U'\u3001';
}

Gap classify_gap(std::string_view text, std::size_t start, std::size_t end) {
  Gap g;
  g.start = start;
  g.end = end;
  bool end_seen = false;
  bool has_space = false;
  bool has_hyphen = false;
  for (std::size_t i = start; i < end;) {
    const DecodedChar d = decode_char(text, i);
    i += d.len;
    const char32_t c = d.ch;
    const bool space = is_white_space(c);
    if (c == U'\n' || c == U'\r') g.newline = true;
    if (!space) g.punctuation = true;
    if (is_end_mark(c)) end_seen = true;
    if (is_pause_mark(c)) g.pause = true;
    if (c == U':') g.colon = true;
    if (c == U'-') has_hyphen = true;
    if (space) has_space = true;
    if (space && end_seen) g.sentence_break = true;
  }
  if (has_hyphen && has_space) g.pause = true;
  return g;
}

// The end marks of a gap: whether it has any, and whether all of them are full stops.
std::pair<bool, bool> end_marks(std::string_view gap) {
  bool any = false;
  bool only_full_stops = true;
  for (std::size_t i = 0; i < gap.size();) {
    const DecodedChar d = decode_char(gap, i);
    i += d.len;
    if (!is_end_mark(d.ch)) continue;
    any = true;
    if (d.ch != U'.') only_full_stops = false;
  }
  return {any, only_full_stops};
}

}  // namespace

bool is_end_mark(char32_t c) {
  return c == U'.' || c == U'?' || c == U'!' || c == U'\u2026' || c == U'\u3002' ||
         c == U'\uFF01' || c == U'\uFF1F';
}

std::vector<std::pair<std::size_t, std::size_t>> dictation_word_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar d = decode_char(text, i);
    if (!is_dictation_word_char(d.ch)) {
      i += d.len;
      continue;
    }
    const std::size_t start = i;
    char32_t prev = d.ch;
    i += d.len;
    while (i < text.size()) {
      const DecodedChar cur = decode_char(text, i);
      if (is_dictation_word_char(cur.ch)) {
        prev = cur.ch;
        i += cur.len;
        continue;
      }
      const bool digit_joiner = cur.ch == U'.' || cur.ch == U',';
      if ((is_always_joiner(cur.ch) || digit_joiner) && i + cur.len < text.size()) {
        const char32_t next = decode_char(text, i + cur.len).ch;
        const bool joins = digit_joiner ? is_ascii_digit(prev) && is_ascii_digit(next)
                                        : is_dictation_word_char(next);
        if (joins) {
          prev = cur.ch;
          i += cur.len;
          continue;
        }
      }
      break;
    }
    spans.emplace_back(start, i);
  }
  return spans;
}

std::string normalise_word(std::string_view word) {
  const std::string lowered = lowercase_full(word);
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size();) {
    const DecodedChar d = decode_char(lowered, i);
    i += d.len;
    char32_t c = d.ch;
    if (c == U'\u2010' || c == U'\u2011') c = U'-';
    if (c == U'\u2018' || c == U'\u2019') c = U'\'';
    append_char(out, c);
  }
  return out;
}

std::string capitalise_first(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (!is_alphanumeric(d.ch)) {
      i += d.len;
      continue;
    }
    if (!((d.ch >= U'a' && d.ch <= U'z') || is_lowercase(d.ch))) break;
    std::string out(text.substr(0, i));
    out += uppercase_char(d.ch);
    out += text.substr(i + d.len);
    return out;
  }
  return std::string(text);
}

DictationModel::DictationModel(std::string text) : text_(std::move(text)) {
  for (const auto& [start, end] : dictation_word_spans(text_)) {
    words_.push_back({normalise_word(std::string_view(text_).substr(start, end - start)), start, end});
  }
  const std::size_t n = words_.size();
  for (std::size_t i = 0; i <= n; ++i) {
    const std::size_t start = i == 0 ? 0 : words_[i - 1].end;
    const std::size_t end = i == n ? text_.size() : words_[i].start;
    Gap g = classify_gap(text_, start, end);
    const auto [any_end, only_full_stops] = end_marks(std::string_view(text_).substr(g.start, g.end - g.start));
    if (i == n && any_end) g.sentence_break = true;
    if (g.sentence_break && only_full_stops && i != 0 && i != n &&
        std::find(kAbbreviations.begin(), kAbbreviations.end(), words_[i - 1].text) !=
            kAbbreviations.end()) {
      g.sentence_break = false;
    }
    if (g.sentence_break) g.pause = false;
    gaps_.push_back(g);
  }
  std::size_t first = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (gaps_[i].sentence_break || gaps_[i].newline) {
      sentences_.push_back({first, i});
      first = i;
    }
  }
  if (n > 0) sentences_.push_back({first, n});
}

std::string_view DictationModel::gap_text(std::size_t gap) const {
  const Gap& g = gaps_[gap];
  return std::string_view(text_).substr(g.start, g.end - g.start);
}

std::string DictationModel::render_piece(const SentencePiece& piece, std::size_t from,
                                         std::size_t to, bool with_closing) const {
  if (from >= to) return {};
  std::size_t start = words_[from].start;
  if (from == piece.first && (from == 0 || gaps_[from].sentence_break || gaps_[from].newline)) {
    const std::string_view gap = gap_text(from);
    std::optional<std::size_t> after_space;
    for (std::size_t i = 0; i < gap.size();) {
      const DecodedChar d = decode_char(gap, i);
      i += d.len;
      if (is_white_space(d.ch)) after_space = i;
    }
    if (after_space) {
      start = gaps_[from].start + *after_space;
    } else if (from == 0) {
      start = gaps_[from].start;
    }
  }
  std::string out = text_.substr(start, words_[to - 1].end - start);
  if (with_closing) out += trailing_punctuation(piece);
  return out;
}

std::string DictationModel::render_whole(const SentencePiece& piece) const {
  return render_piece(piece, piece.first, piece.end, true);
}

std::string DictationModel::trailing_punctuation(const SentencePiece& piece) const {
  if (piece.closing) return *piece.closing;
  const std::size_t g = piece.end;
  if (g + 1 != gaps_.size() && !gaps_[g].sentence_break && !gaps_[g].newline) return {};
  const std::string_view gap = gap_text(g);
  for (std::size_t i = 0; i < gap.size();) {
    const DecodedChar d = decode_char(gap, i);
    if (is_white_space(d.ch)) return std::string(gap.substr(0, i));
    i += d.len;
  }
  return std::string(gap);
}

std::string DictationModel::gap_separator(std::size_t gap) const {
  const std::size_t feeds =
      static_cast<std::size_t>(std::count(gap_text(gap).begin(), gap_text(gap).end(), '\n'));
  return feeds == 0 ? std::string(" ") : std::string(feeds, '\n');
}

}  // namespace vireth::text
