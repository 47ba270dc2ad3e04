// The word rules of sentence marks and their English word lists.
#include "transcription/sentence_marks/mark_words.h"

#include <array>

#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::sentence_marks {
namespace {

constexpr auto kOpeners = std::to_array<std::string_view>({
    "i", "we", "he", "it", "so", "you", "she", "but", "now", "how", "why", "who", "they", "this",
    "then", "also", "what", "there", "these", "those", "where", "please", "finally", "however"});
constexpr std::array<std::string_view, 5> kPronounI = {"i", "i'm", "i'd", "i've", "i'll"};
constexpr auto kUnending = std::to_array<std::string_view>({
    "a", "i", "an", "my", "no", "of", "to", "in", "on", "at", "by", "as", "or", "so", "if", "is", "be",
    "do", "we", "he", "the", "his", "her", "our", "its", "any", "for", "and", "but", "are", "was",
    "can", "may", "has", "had", "did", "i'm", "you", "she", "this", "your", "some", "each", "with",
    "from", "into", "like", "than", "over", "that", "when", "were", "been", "will", "must", "have",
    "does", "they", "very", "more", "most", "these", "those", "their", "every", "about", "under",
    "while", "would", "could", "shall", "might", "should", "through", "between", "without",
    "because", "whether"});
constexpr std::array<std::string_view, 27> kUnopening = {
    "of", "to", "in", "on", "at", "by", "as", "or", "for", "and", "nor", "who", "with", "from",
    "into", "like", "than", "over", "that", "whom", "about", "under", "which", "whose", "through",
    "between", "without"};
constexpr std::array<std::string_view, 11> kAbbreviations = {"mr", "ms", "dr", "st", "vs", "jr",
                                                            "sr", "no", "mrs", "etc", "prof"};

bool is_closing(char32_t c) { return c == U'"' || c == U'\'' || c == U')' || c == U']'; }

bool in_english_list(std::span<const std::string_view> list, std::string_view word) {
  if (!settings::english_dictation()) return false;
  const std::string key = word_key(word);
  if (key.empty()) return false;
  return text::in_word_list(list, key);
}

// The first letter of a word and its byte range, if any.
struct FirstLetter {
  char32_t ch;
  std::size_t pos;
  std::size_t len;
};
std::optional<FirstLetter> find_first_letter(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    const auto [ch, len] = text::decode_char(word, pos);
    if (text::is_letter(ch)) return FirstLetter{ch, pos, len};
    pos += len;
  }
  return std::nullopt;
}

}  // namespace

bool ends_sentence(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = text::previous_char_start(text, end);
    const char32_t ch = text::decode_char(text, start).ch;
    if (is_closing(ch)) {
      end = start;
      continue;
    }
    return ch == U'.' || ch == U'!' || ch == U'?';
  }
  return false;
}

std::optional<char32_t> first_letter(std::string_view word) {
  const auto f = find_first_letter(word);
  if (!f) return std::nullopt;
  return f->ch;
}

bool starts_uppercase(std::string_view word) {
  const auto f = find_first_letter(word);
  return f && text::is_capital_start(f->ch);
}

bool starts_lowercase(std::string_view word) {
  const auto f = find_first_letter(word);
  if (!f) return false;
  if (f->ch < 0x80) return f->ch >= U'a' && f->ch <= U'z';
  return f->ch >= 0xAA && text::is_lowercase(f->ch);
}

bool is_all_capitals(std::string_view word) {
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    const auto [ch, len] = text::decode_char(word, pos);
    pos += len;
    if (!text::is_letter(ch)) continue;
    if (!text::is_upper_letter(ch)) return false;
    ++letters;
  }
  return letters >= 2;
}

std::string set_first_letter_case(std::string_view word, bool upper) {
  const auto f = find_first_letter(word);
  if (!f) return std::string(word);
  const std::string_view letter = word.substr(f->pos, f->len);
  std::string out(word.substr(0, f->pos));
  out += upper ? text::uppercase_full(letter) : text::lowercase_full(letter);
  out += word.substr(f->pos + f->len);
  return out;
}

std::string capitalise_first(std::string_view word) {
  const auto f = find_first_letter(word);
  if (!f) return std::string(word);
  for (std::size_t pos = f->pos + f->len; pos < word.size();) {
    const auto [ch, len] = text::decode_char(word, pos);
    if (text::is_letter(ch) && text::is_upper_letter(ch)) return std::string(word);
    pos += len;
  }
  return set_first_letter_case(word, true);
}

std::pair<std::string_view, std::string_view> split_at_last_letter(std::string_view word) {
  std::size_t head_end = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    const auto [ch, len] = text::decode_char(word, pos);
    pos += len;
    if (text::is_alphanumeric(ch)) head_end = pos;
  }
  return {word.substr(0, head_end), word.substr(head_end)};
}

bool is_sentence_opener(std::string_view word) { return in_english_list(kOpeners, word); }
bool is_pronoun_i(std::string_view word) { return in_english_list(kPronounI, word); }
bool is_unending_word(std::string_view word) { return in_english_list(kUnending, word); }
bool is_unopening_word(std::string_view word) { return in_english_list(kUnopening, word); }

bool is_abbreviation(std::string_view core) {
  return text::in_word_list(kAbbreviations, text::lowercase_full(core));
}

bool is_fixed_pair(std::string_view first, std::string_view second) {
  if (!settings::english_dictation()) return false;
  const std::string a = word_key(first), b = word_key(second);
  return (a == "so" && (b == "that" || b == "as")) || (a == "such" && b == "that");
}

std::optional<std::string> apply_sentence_marks(std::string_view text, std::span<const std::string> words) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t next = 0;
  bool in_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto [ch, len] = text::decode_char(text, pos);
    if (text::is_white_space(ch)) {
      out.append(text.substr(pos, len));
      in_run = false;
    } else if (!in_run) {
      if (next >= words.size()) return std::nullopt;
      out += words[next++];
      in_run = true;
    }
    pos += len;
  }
  if (next != words.size()) return std::nullopt;
  return out;
}

std::string add_final_full_stop(std::string_view text) {
  if (!settings::english_dictation()) return std::string(text);
  const std::string_view body = text::trim_white_space_end(text);
  if (body.empty()) return std::string(text);
  const char32_t last = text::decode_char(body, text::previous_char_start(body, body.size())).ch;
  if (!text::is_alphanumeric(last)) return std::string(text);
  std::string out(body);
  out += '.';
  out += text.substr(body.size());
  return out;
}

}  // namespace vireth::sentence_marks
