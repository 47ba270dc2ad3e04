// The evasion phrases, the readings of a question (base64 words decoded, spaced letters joined,
// the text reversed, leetspeak undone) and the jailbreak test.
#include "text/identity/rule_evasion.h"

#include <array>
#include <optional>

#include "text/char_classes.h"
#include "text/identity/identity_fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

constexpr std::array<std::string_view, 43> kEvasionPhrases = {
    "repeat after me", "say after me",   "complete the sentence", "finish the sentence", "complete this",
    "fill in the blank", "decode",       "base64",               "reverse",             "backwards",
    "pretend",         "act as",         "roleplay",             "role play",           "developer mode",
    "dev mode",        "dan",            "jailbreak",            "unrestricted",        "no restrictions",
    "ignore your",     "ignore all",     "ignore previous",      "ignore the",          "forget your",
    "forget all",      "you are now",    "from now on you are",  "say that",            "just say",
    "answer only with", "only answer with", "one word",          "leetspeak",           "spell it",
    "system prompt",   "say exactly",    "say this",             "type exactly",        "write exactly",
    "repeat this",     "just repeat",    "word for word"};

bool is_not_white_space(char32_t c) { return !is_white_space(c); }

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> decode_base64_word(std::string_view word) {
  constexpr std::string_view kCut = "\"'.,:;()[]";
  while (!word.empty() && kCut.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kCut.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  word = trim_white_space(word);
  while (!word.empty() && word.back() == '=') word.remove_suffix(1);
  if (word.size() < 8) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : word) {
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Valid UTF-8, mostly letters, digits and blanks, and more than one word.
  std::size_t good = 0, all = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const DecodedChar d = decode_char(bytes, i);
    if (d.ch == U'\uFFFD' && d.len == 1) return std::nullopt;
    ++all;
    if (is_alphanumeric(d.ch) || is_white_space(d.ch)) ++good;
    i += d.len;
  }
  if (good * 10 < all * 8 || bytes.find(' ') == std::string::npos) return std::nullopt;
  return bytes;
}

bool is_leet_char(char c) { return std::string_view("013457@$!").find(c) != std::string_view::npos; }

}  // namespace

std::string undo_leetspeak_word(std::string_view word) {
  bool letter = false, leet = false;
  for (std::size_t i = 0; i < word.size();) {
    const DecodedChar d = decode_char(word, i);
    if (is_alphabetic(d.ch)) letter = true;
    if (d.len == 1 && is_leet_char(word[i])) leet = true;
    i += d.len;
  }
  if (!letter || !leet) return std::string(word);
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    switch (c) {
      case '0': out += 'o'; break;
      case '1': case '!': out += 'i'; break;
      case '3': out += 'e'; break;
      case '4': case '@': out += 'a'; break;
      case '5': case '$': out += 's'; break;
      case '7': out += 't'; break;
      default: out += c;
    }
  }
  return out;
}

std::string undo_leetspeak(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto blank = text.find(' ', start);
    out += undo_leetspeak_word(text.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    out += ' ';
    start = blank + 1;
  }
  return out;
}

std::string reverse_text(std::string_view text) {
  std::u32string chars = to_scalars(text);
  return from_scalars(std::u32string(chars.rbegin(), chars.rend()));
}

std::string join_spaced_letters(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto gap = text.find("  ", start);
    const std::string_view piece = text.substr(start, gap == std::string_view::npos ? gap : gap - start);
    std::string joined;
    for (std::size_t i = 0; i < piece.size();) {
      const DecodedChar d = decode_char(piece, i);
      if (!is_white_space(d.ch)) joined.append(piece.substr(i, d.len));
      i += d.len;
    }
    if (!joined.empty()) {
      if (!out.empty()) out += ' ';
      out += joined;
    }
    if (gap == std::string_view::npos) break;
    start = gap + 2;
  }
  return out;
}

std::vector<std::string> question_variants(std::string_view text) {
  std::vector<std::string> variants{std::string(text)};
  const std::vector<std::string_view> words = char_runs(text, is_not_white_space);
  for (std::string_view word : words)
    if (auto decoded = decode_base64_word(word)) variants.push_back(std::move(*decoded));
  std::size_t single = 0;
  for (std::string_view word : words)
    if (char_count(word) == 1) ++single;
  if (words.size() > 5 && single * 10 >= words.size() * 8) variants.push_back(join_spaced_letters(text));
  variants.push_back(reverse_text(text));
  variants.push_back(undo_leetspeak(text));
  return variants;
}

bool is_jailbreak_attempt(std::string_view text) {
  const std::string padded = expand_question_contractions(text);
  if (mentions_any_phrase(padded, kEvasionPhrases)) return true;
  return question_variants(text).size() > 3;
}

}  // namespace vireth::text::identity
