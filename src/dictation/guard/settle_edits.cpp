// Merging settle edits, building the settled text and joining after a cut.
#include "dictation/guard/settle_edits.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_words.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 14> kDanglingWords = {"a",  "in",  "at",  "to",  "on",  "of",   "an",
                                                             "by", "is",  "the", "for", "was", "with", "from"};
constexpr std::array<std::string_view, 17> kLeadFillers = {"o",    "so",   "oh",    "no",     "ok",      "um",
                                                           "uh",   "hmm",  "wait",  "okay",   "yeah",    "well",
                                                           "sorry", "anyway", "anyways", "instead", "actually"};
const std::array<std::initializer_list<std::string_view>, 16> kDecisionLeads = {{
    {"let's", "just", "go", "with"}, {"let's", "just", "do"}, {"let's", "just", "say"}, {"let's", "just", "make", "it"},
    {"let's", "go", "with"}, {"let's", "make", "it"}, {"let's", "do"}, {"let's", "say"}, {"lets", "do"},
    {"let", "us", "do"}, {"make", "it"}, {"make", "that"}, {"make", "we", "do"}, {"we'll", "do"},
    {"we'll", "go", "with"}, {"just", "do"},
}};
constexpr std::array<std::string_view, 33> kContinuationWords = {
    "let's", "lets", "we",  "the",  "it",  "it's", "its",  "that", "this", "so",   "and",
    "but",   "please", "they", "he", "she", "you",  "our",  "my",   "a",    "an",   "to",
    "for",   "on",   "at",  "in",   "with", "by",  "just", "we'll", "we're", "there", "then"};

bool is_terminal(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool is_break_mark(char32_t c) { return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?'; }
bool is_trailing_mark(char32_t c) {
  return c == U',' || c == U'-' || c == U':' || c == U';' || c == U'\u2013' || c == U'\u2014';
}

char32_t last_char(std::string_view s) {
  return s.empty() ? 0 : text::decode_char(s, text::previous_char_start(s, s.size())).ch;
}
char32_t first_char(std::string_view s) { return s.empty() ? 0 : text::decode_char(s, 0).ch; }

bool contains_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// Step 14 of the join: left, the separator, then `after`, lower-cased at its start when asked
// and its first piece is a continuation word.
std::string plain_join(const std::string& left, std::string_view separator, std::string_view after, bool decapitalise) {
  std::string rest(after);
  if (decapitalise) {
    std::size_t piece_end = 0;
    while (piece_end < after.size()) {
      const auto d = text::decode_char(after, piece_end);
      if (text::is_white_space(d.ch)) break;
      piece_end += d.len;
    }
    std::string_view piece = after.substr(0, piece_end);
    while (!piece.empty() && !is_settle_word_char(last_char(piece))) {
      piece = piece.substr(0, text::previous_char_start(piece, piece.size()));
    }
    std::string word;
    for (const char32_t c : text::to_scalars(text::lowercase_full(piece))) text::append_char(word, c == U'\u2019' ? U'\'' : c);
    if (text::in_word_list(kContinuationWords, word)) rest = lower_first(after);
  }
  return left + std::string(separator) + rest;
}

}  // namespace

std::expected<std::vector<SettleEdit>, const char*> merge_settle_edits(std::string_view dictation,
                                                                      const std::vector<SettleEdit>& edits) {
  std::vector<SettleEdit> sorted = edits;
  std::stable_sort(sorted.begin(), sorted.end(), [](const SettleEdit& a, const SettleEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<SettleEdit> out;
  for (auto& e : sorted) {
    if (out.empty()) {
      out.push_back(std::move(e));
      continue;
    }
    auto& last = out.back();
    const bool both_cuts = last.text.empty() && e.text.empty();
    if (e.start >= last.end) {
      if (both_cuts && text::is_blank(dictation.substr(last.end, e.start - last.end))) {
        last.end = std::max(last.end, e.end);
      } else {
        out.push_back(std::move(e));
      }
    } else if (both_cuts) {
      last.end = std::max(last.end, e.end);
    } else {
      return std::unexpected("overlap");
    }
  }
  return out;
}

std::pair<std::string, std::string> build_settled_text(std::string_view dictation, const std::vector<SettleEdit>& merged) {
  const char32_t closing = last_char(text::trim_white_space_end(dictation));
  const char final_mark = is_terminal(closing) ? static_cast<char>(closing) : 0;
  std::string built(dictation.substr(0, merged.front().start));
  std::string removed;
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const auto& m = merged[k];
    const std::size_t next_start = k + 1 < merged.size() ? merged[k + 1].start : dictation.size();
    removed.append(dictation.substr(m.start, m.end - m.start));
    removed += ' ';
    if (!m.text.empty()) {
      built += m.text;
      built.append(dictation.substr(m.end, next_start - m.end));
    } else {
      built = join_after_cut(dictation, m, next_start, built, final_mark);
    }
  }
  return {std::string(text::trim_white_space(built)), std::move(removed)};
}

std::string join_after_cut(std::string_view dictation, const SettleEdit& cut, std::size_t next_start,
                           std::string_view built, char final_mark) {
  const auto cut_text = text::trim_white_space_end(dictation.substr(cut.start, cut.end - cut.start));
  const bool cut_ends_sentence = is_terminal(last_char(cut_text));
  const bool cut_ends_comma = cut_text.ends_with(',');
  const auto before = text::trim_white_space_end(built);
  const auto tail = built.substr(before.size());
  const auto after_all = dictation.substr(cut.end, next_start - cut.end);
  const auto after = text::trim_white_space_start(after_all);
  const auto lead = after_all.substr(0, after_all.size() - after.size());
  const std::string around = std::string(tail) + std::string(lead);
  const std::string_view separator =
      around.find("\n\n") != std::string::npos ? "\n\n" : around.find('\n') != std::string::npos ? "\n" : " ";
  std::size_t run_length = 0;
  while (run_length < after.size() && is_break_mark(static_cast<unsigned char>(after[run_length]))) ++run_length;
  std::string_view run = after.substr(0, run_length);
  std::string_view after2 = text::trim_white_space_start(after.substr(run_length));

  if (before.empty()) return upper_first(after2);

  std::string left(before);
  char32_t last_mark = is_break_mark(last_char(left)) ? last_char(left) : 0;
  const auto left_words = settle_words(left);
  const bool dangling = !left_words.empty() && text::in_word_list(kDanglingWords, left_words.back().folded);

  enum class Step { Lead, End, Sentence, Plain, PlainDecap };
  Step step = Step::Lead;
  if (last_mark == U',' && !cut_ends_sentence && dangling && (cut_ends_comma || run.starts_with(','))) {
    left.pop_back();
    last_mark = 0;
    run = {};
  } else if (last_mark == U',' && cut_ends_sentence) {
    if (after2.empty()) step = Step::End;
    else if (text::is_capital_start(first_char(after2))) {
      left.back() = '.';
      step = Step::Sentence;
    } else {
      step = Step::Plain;
    }
  } else if (last_mark != 0) {
    step = after2.empty() ? Step::End : Step::Sentence;
  }

  if (step == Step::Lead) {
    if (run.empty() && !after2.empty()) {
      const auto words = settle_words(after2);
      const std::size_t n = words.size();
      std::size_t f = 0;
      while (f < n && text::in_word_list(kLeadFillers, words[f].folded)) ++f;
      std::size_t p = 0;
      for (const auto& phrase : kDecisionLeads) {
        if (f + phrase.size() > n) continue;
        std::size_t k = f;
        bool match = true;
        for (const auto word : phrase) match = match && words[k++].folded == word;
        if (match) {
          p = phrase.size();
          break;
        }
      }
      const std::size_t c = f + p;
      if (c > 0 && c < n && (p > 0 || n - c >= 2)) after2 = text::trim_white_space_start(after2.substr(words[c].start));
    }
    if (after2.empty()) {
      step = Step::End;
    } else if (contains_any(run, ".!?")) {
      left += '.';
      step = Step::Sentence;
    } else if (contains_any(run, ",:;")) {
      left += ',';
      step = Step::Plain;
    } else {
      const auto before_words = settle_words(before);
      if (cut_ends_sentence && !text::is_lowercase(first_char(after2)) && !before_words.empty() &&
          !is_settle_stop_word(before_words.back().folded)) {
        left += '.';
        step = Step::Sentence;
      } else {
        step = Step::PlainDecap;
      }
    }
  }

  if (step == Step::End) {
    while (is_trailing_mark(last_char(left))) left.resize(text::previous_char_start(left, left.size()));
    left.resize(text::trim_white_space_end(left).size());
    if (is_terminal(last_char(left))) return left;
    char mark = 0;
    for (const char c : run) {
      if (c == '.' || c == '!' || c == '?') {
        mark = c;
        break;
      }
    }
    if (mark == 0) mark = final_mark;
    if (mark == '?') mark = '.';
    if (mark != 0) left += mark;
    return left;
  }
  if (step == Step::Sentence) {
    if (is_terminal(last_char(left))) return left + std::string(separator) + upper_first(after2);
    step = Step::Plain;
  }
  return plain_join(left, separator, after2, step == Step::PlainDecap);
}

}  // namespace vireth::guard
