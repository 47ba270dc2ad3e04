// The shared matching helpers (see the header).
#include "text/shape/matching.h"

#include "text/fold.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {

std::string fold_hyphens_for_match(std::string_view text) {
  std::string folded = fold_accents_and_quotes(text);
  for (char& c : folded)
    if (c == '-') c = ' ';
  std::string out = " ";
  for (std::string_view word : split_words(folded)) {
    while (!word.empty() && word.front() == '\'') word.remove_prefix(1);
    while (!word.empty() && word.back() == '\'') word.remove_suffix(1);
    if (word.empty()) continue;
    out += word;
    out += ' ';
  }
  return out;
}

std::vector<std::string_view> take_words(std::string_view text, std::size_t count) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size() && words.size() < count;) {
    const DecodedChar d = decode_char(text, i);
    if (is_white_space(d.ch)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos && words.size() < count) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string_view> split_words(std::string_view text) { return take_words(text, text.size()); }

bool contains_any_phrase(std::string_view text, std::span<const std::string_view> phrases) {
  for (const std::string_view phrase : phrases)
    if (has_padded_phrase(text, phrase)) return true;
  return false;
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  for (const std::string_view prefix : prefixes)
    if (text.starts_with(prefix)) return true;
  return false;
}

std::string normalise_text(std::string_view text) {
  const std::string lower = lowercase_full(text);
  std::string replaced;
  replaced.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const DecodedChar d = decode_char(lower, i);
    if (d.ch == U'\u2019' || d.ch == U'\u2018' || d.ch == U'`') {
      replaced += '\'';
    } else if (d.ch == U'\u201C' || d.ch == U'\u201D' || d.ch == U'"') {
      replaced += ' ';
    } else {
      replaced.append(lower, i, d.len);
    }
    i += d.len;
  }
  return single_blanks(replaced);
}

std::string blank_out_chars(std::string_view text, std::u32string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (chars.find(d.ch) != std::u32string_view::npos) {
      out += ' ';
    } else {
      out.append(text, i, d.len);
    }
    i += d.len;
  }
  return out;
}

std::vector<std::string> leading_sentences(std::string_view text, std::size_t count) {
  std::vector<std::string> sentences;
  if (count == 0) return sentences;
  std::size_t start = 0;
  const auto take = [&](std::size_t end) {
    const std::string_view sentence = trim_white_space(text.substr(start, end - start));
    if (!sentence.empty()) sentences.emplace_back(sentence);
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    const std::size_t next = i + d.len;
    if (d.ch == U'\n') {
      take(i);
      start = next;
    } else if ((d.ch == U'.' || d.ch == U'!' || d.ch == U'?') &&
               (next == text.size() || is_white_space(decode_char(text, next).ch))) {
      take(next);
      start = next;
    }
    if (sentences.size() == count) return sentences;
    i = next;
  }
  take(text.size());
  return sentences;
}

std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  const DecodedChar first = decode_char(text, 0);
  std::string out;
  if (first.ch >= U'a' && first.ch <= U'z') {
    out += static_cast<char>(first.ch - U'a' + U'A');
  } else if (first.ch < 0x80) {
    out += static_cast<char>(first.ch);
  } else {
    out = uppercase_char(first.ch);
  }
  out += text.substr(first.len);
  return out;
}

}  // namespace vireth::text::shape
