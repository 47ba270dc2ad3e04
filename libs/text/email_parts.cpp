// Greetings, sign-offs, placeholders and names of e-mail text.
#include "text/email_parts.h"

#include <algorithm>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text {

const std::array<std::string_view, 19> kClosingPhrases = {
    "best",        "thanks",       "cheers",       "warmly",         "regards",     "thank you",  "sincerely",
    "take care",   "best wishes",  "many thanks",  "yours truly",    "best regards", "kind regards",
    "warm regards", "thanks again", "all the best", "thanks so much", "yours sincerely", "yours faithfully"};

namespace {

constexpr std::array<std::string_view, 7> kEmailGreetingWords = {"hi",           "hello",          "dear",        "hey",
                                                            "good morning", "good afternoon", "good evening"};
constexpr std::array<std::string_view, 16> kAddresseeSkipWords = {
    "mr", "ms", "dr", "mrs", "sir", "all", "miss", "prof", "engr", "team", "madam", "chief", "there", "pastor",
    "everyone", "professor"};
constexpr std::array<std::string_view, 6> kPlaceholderOpenings = {"your ", "insert", "name", "date", "time", "recipient"};

// The greeting word that a lower-cased text starts with.
std::optional<std::string_view> greeting_word(std::string_view lower) {
  for (std::string_view w : kEmailGreetingWords)
    if (starts_with_word(lower, w)) return w;
  return std::nullopt;
}

// The byte offset after the first `count` characters of `text`.
std::size_t after_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += decode_char(text, i).len;
  return i;
}

}  // namespace

bool starts_with_word(std::string_view text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  return text.size() == word.size() || !is_letter_or_digit(decode_char(text, word.size()).ch);
}

std::optional<std::pair<std::string_view, std::string>> leading_greeting(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  const auto w = greeting_word(lowercase_full(t));
  if (!w) return std::nullopt;
  std::string_view rest = trim_white_space(t.substr(after_chars(t, w->size())));
  while (!rest.empty() && std::string_view(",.!:;").find(rest.back()) != std::string_view::npos)
    rest = trim_white_space(rest.substr(0, rest.size() - 1));
  return std::make_pair(*w, std::string(rest));
}

void split_greeting_line(std::vector<std::string>& lines, std::size_t index) {
  if (index >= lines.size()) return;
  const std::string t(trim_white_space(lines[index]));
  const auto w = greeting_word(lowercase_full(t));
  if (!w) return;
  const std::size_t greeting_end = after_chars(t, w->size());
  const std::size_t mark = t.find_first_of(":;,!", greeting_end);
  if (mark == std::string::npos) return;
  const std::string_view head = trim_white_space(std::string_view(t).substr(greeting_end, mark - greeting_end));
  const std::string_view tail = trim_white_space(std::string_view(t).substr(mark + 1));
  if (white_space_word_count(tail) < 2 || white_space_word_count(head) > 3) return;
  const std::size_t comma = tail.find(',');
  if (comma != std::string_view::npos && white_space_word_count(tail.substr(0, comma)) < 4) return;
  const std::string_view g = std::string_view(t).substr(0, greeting_end);
  std::string greeting = head.empty() ? std::string(g) + "," : std::string(g) + " " + std::string(head) + ",";
  std::string tail_line = capitalise_text(tail);
  lines[index] = std::move(greeting);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, {std::string(), std::move(tail_line)});
}

std::string keep_words_lower(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (is_letter_or_digit(d.ch) || is_white_space(d.ch)) kept += text.substr(i, d.len);
    i += d.len;
  }
  return lowercase_full(kept);
}

std::vector<std::string> addressee_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : shape::split_words(text))
    if (!in_word_list(kAddresseeSkipWords, w)) out.emplace_back(w);
  return out;
}

bool find_sign_off(std::string_view line) {
  const std::string kept = keep_words_lower(line);
  return in_word_list(kClosingPhrases, trim_white_space(kept));
}

bool has_placeholder(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = text.find('[', from);
    if (open == std::string_view::npos) return false;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view content = trim_white_space(text.substr(open + 1, close - open - 1));
    const bool plain = !content.empty() && char_count(content) <= 30 &&
                       content.find_first_of("0123456789/:[]") == std::string_view::npos;
    if (plain) {
      if (is_upper_letter(decode_char(content, 0).ch)) return true;
      const std::string lower = lowercase_full(content);
      if (std::any_of(kPlaceholderOpenings.begin(), kPlaceholderOpenings.end(),
                      [&](std::string_view o) { return lower.starts_with(o); }))
        return true;
    }
    from = close + 1;
  }
}

std::vector<std::string_view> cut_sentences(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    const DecodedChar d = decode_char(line, i);
    i += d.len;
    if ((d.ch == '.' || d.ch == '!' || d.ch == '?') && i < line.size() && is_white_space(decode_char(line, i).ch)) {
      out.push_back(line.substr(start, i - start));
      start = i;
    }
  }
  out.push_back(line.substr(start));
  return out;
}

std::string drop_placeholder_sentences(std::string_view line) {
  if (!has_placeholder(line)) return std::string(line);
  std::string out;
  for (std::string_view sentence : cut_sentences(line)) {
    if (has_placeholder(sentence)) continue;
    const std::string_view kept = trim_white_space(sentence);
    if (kept.empty()) continue;
    if (!out.empty()) out += ' ';
    out += kept;
  }
  return out;
}

std::optional<std::string> short_name_text(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::string_view t = trim_white_space(*name);
  const std::u32string chars = to_scalars(t);
  if (chars.empty() || chars.size() > 40) return std::nullopt;
  const bool allowed = std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return is_alphabetic(c) || c == U' ' || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'.';
  });
  if (!allowed) return std::nullopt;
  return std::string(t);
}

std::string capitalise_text(std::string_view text) {
  if (text.empty()) return {};
  const DecodedChar first = decode_char(text, 0);
  return shape::capitalise_first_char(uppercase_char(first.ch), text.substr(first.len));
}

std::vector<std::string> split_lines_crlf(std::string_view text) {
  std::vector<std::string> lines = shape::collect_lines(text);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (!lines[i].empty() && lines[i].back() == '\r') lines[i].pop_back();
  return lines;
}

}  // namespace vireth::text
