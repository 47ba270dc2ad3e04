// Header lines, addresses and display names of a quoted message.
#include "text/other_party.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 21> kHeaderWords = {
    "me",      "to",       "cc",       "you",        "bcc",         "via",    "from",
    "sent",    "date",     "to me",    "reply",      "inbox",       "forward", "subject",
    "noreply", "no-reply", "no reply", "reply all",  "donotreply",  "unsubscribe", "do not reply"};
constexpr std::array<std::string_view, 13> kPartyTitles = {"mr",   "ms",   "dr",    "mrs",   "sir",    "the",      "miss",
                                                      "prof", "engr", "madam", "chief", "pastor", "professor"};

bool is_address_char(char32_t c) {
  return is_alphabetic(c) || is_numeric(c) || c == U'%' || c == U'+' || c == U'-' || c == U'.' || c == U'_';
}

// `text` cut before the first occurrence of `sep`, found without regard to ASCII case.
std::string_view cut_at(std::string_view text, std::string_view sep) {
  const std::string lower = ascii_lower(text);
  const std::size_t at = lower.find(sep);
  return at == std::string::npos ? text : text.substr(0, at);
}

std::string_view strip_chars(std::string_view s, std::u32string_view set) {
  while (!s.empty() && set.find(decode_char(s, 0).ch) != std::u32string_view::npos) s.remove_prefix(decode_char(s, 0).len);
  while (!s.empty()) {
    const std::size_t last = previous_char_start(s, s.size());
    if (set.find(decode_char(s, last).ch) == std::u32string_view::npos) break;
    s = s.substr(0, last);
  }
  return s;
}

// The name part of a taken header text: what stands before its address, or all of it.
std::optional<std::string> header_name(std::string_view taken) {
  const auto address = find_email_address(taken);
  return clean_sender_name(address ? taken.substr(0, address->first) : taken);
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_email_address(std::string_view line) {
  const std::size_t at = line.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::size_t start = at;
  while (start > 0) {
    const std::size_t prev = previous_char_start(line, start);
    if (!is_address_char(decode_char(line, prev).ch)) break;
    start = prev;
  }
  if (start == at) return std::nullopt;
  std::size_t end = at + 1;
  while (end < line.size() && is_address_char(decode_char(line, end).ch)) end += decode_char(line, end).len;
  if (end == at + 1 || line.substr(at + 1, end - at - 1).find('.') == std::string_view::npos) return std::nullopt;
  if (start > 0 && line[start - 1] == '<') --start;
  if (end < line.size() && line[end] == '>') ++end;
  return std::make_pair(start, end);
}

std::optional<std::string> clean_sender_name(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (!t.empty() && (t.front() == ':' || t.front() == '-')) t.remove_prefix(1);
  t = trim_white_space(strip_chars(trim_white_space(t), U"\"'(),<>\u201C\u201D"));
  t = trim_white_space(cut_at(t, " via "));
  t = trim_white_space(cut_at(t, " on behalf of "));
  t = trim_white_space(cut_at(t, " | "));
  if (t.empty() || shape::split_words(t).size() > 5 || char_count(t) > 48 || t.find('@') != std::string_view::npos) return std::nullopt;
  const char32_t last = decode_char(t, previous_char_start(t, t.size())).ch;
  if (last == U'!' || last == U'.' || last == U':' || last == U'?') return std::nullopt;
  if (!is_alphabetic(decode_char(t, 0).ch)) return std::nullopt;
  if (std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) > 2) return std::nullopt;
  if (in_word_list(kHeaderWords, lowercase_full(t))) return std::nullopt;
  return std::string(t);
}

std::string drop_avatar_initial(std::string_view name) {
  const std::vector<std::string_view> words = shape::split_words(name);
  if (words.size() >= 2 && char_count(words[0]) == 1 && is_upper_letter(decode_char(words[0], 0).ch) &&
      words[1].starts_with(words[0]))
    return std::string(trim_white_space(name.substr(static_cast<std::size_t>(words[0].end() - name.begin()))));
  return std::string(name);
}

bool is_own_name(UserName user_name, std::string_view name) {
  const std::string n = lowercase_full(name);
  if (n == "me") return true;
  if (!user_name) return false;
  const std::string u = lowercase_full(trim_white_space(*user_name));
  if (u.empty()) return false;
  const std::vector<std::string_view> words = shape::split_words(n);
  return n == u || (!words.empty() && words.front() == u);
}

std::vector<std::string> name_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : shape::split_words(text)) {
    std::size_t start = 0;
    std::size_t end = w.size();
    auto kept = [](char32_t c) { return is_alphabetic(c) || is_numeric(c) || c == U'-' || c == U'\''; };
    while (start < end && !kept(decode_char(w, start).ch)) start += decode_char(w, start).len;
    while (end > start && !kept(decode_char(w, previous_char_start(w, end)).ch)) end = previous_char_start(w, end);
    if (end > start) out.emplace_back(w.substr(start, end - start));
  }
  return out;
}

std::optional<std::pair<std::size_t, std::string>> find_other_party(std::string_view message, UserName user_name) {
  const std::vector<std::string> lines = split_lines_crlf(message);
  std::optional<std::pair<std::size_t, std::string>> from_slot;
  std::optional<std::pair<std::size_t, std::string>> to_slot;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim_white_space(lines[i]);
    const std::string l = lowercase_full(line);
    if (l.find(" wrote:") != std::string::npos || l.starts_with(">") || l.starts_with("cc:")) continue;
    std::optional<std::string> name;
    bool to = false;
    if (l.starts_with("to:")) {
      name = header_name(line.substr(3));
      to = true;
    } else if (l.starts_with("from:") || l.starts_with("from ")) {
      name = header_name(line.substr(5));
    } else if (const auto address = find_email_address(line)) {
      const std::string_view before = line.substr(0, address->first);
      name = clean_sender_name(before);
      if (!name && trim_white_space(before).empty()) {
        for (std::size_t j = i; j-- > 0;) {
          if (trim_white_space(lines[j]).empty()) continue;
          name = clean_sender_name(lines[j]);
          break;
        }
      }
    }
    if (!name) continue;
    std::string cleaned = drop_avatar_initial(*name);
    if (is_own_name(user_name, cleaned)) continue;
    (to ? to_slot : from_slot) = std::make_pair(i, std::move(cleaned));
  }
  return from_slot ? from_slot : to_slot;
}

std::optional<OtherParty> other_party_names(std::string_view message, UserName user_name) {
  const auto found = find_other_party(message, user_name);
  if (!found) return std::nullopt;
  for (const std::string& w : name_words(found->second)) {
    if (in_word_list(kPartyTitles, lowercase_full(w))) continue;
    if (!is_alphabetic(decode_char(w, 0).ch)) return std::nullopt;
    return OtherParty{found->second, w};
  }
  return std::nullopt;
}

std::string text_after_sender_line(std::string_view message, UserName user_name) {
  const auto found = find_other_party(message, user_name);
  if (!found) return std::string(message);
  const std::vector<std::string> lines = split_lines_crlf(message);
  if (lowercase_full(trim_white_space(lines[found->first])).starts_with("to:")) return std::string(message);
  std::string out;
  for (std::size_t i = found->first + 1; i < lines.size(); ++i) out += (i > found->first + 1 ? "\n" : "") + lines[i];
  return out;
}

}  // namespace vireth::text
