// One pass peels a fence, an opener line or a "label:" opener, and a pair of wrapping quotes.
#include "text/output_preamble.h"

#include <array>
#include <utility>

#include "text/fold.h"
#include "text/lock_tables.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::pair<char32_t, char32_t>, 7> kQuotePairs = {{{U'"', U'"'},
                                                                      {U'\'', U'\''},
                                                                      {U'\u201C', U'\u201D'},
                                                                      {U'\u2018', U'\u2019'},
                                                                      {U'\u00AB', U'\u00BB'},
                                                                      {U'\u201E', U'\u201C'},
                                                                      {U'\u201E', U'\u201D'}}};

// A closed code fence loses its fence lines; anything else stays.
std::string_view without_fence(std::string_view t) {
  if (t.size() < 3 || t.substr(0, 3) != "```") return t;
  const std::size_t lf = t.find('\n');
  if (lf == std::string_view::npos) return t;
  const std::string_view body = trim_white_space_end(t.substr(lf + 1));
  if (body.size() < 3 || body.substr(body.size() - 3) != "```") return t;
  return trim_white_space_end(body.substr(0, body.size() - 3));
}

bool matches_head(const std::string& folded, const std::string& head) {
  if (folded == head) return true;
  return folded.size() > head.size() && folded.compare(0, head.size(), head) == 0 && folded[head.size()] == ' ';
}

// What an opener line covers, once a preamble head matched.
std::string_view after_opener(std::string_view s, std::string_view head, const std::string& folded,
                              std::string_view rest, const LockTables& t) {
  const std::string_view head_end = trim_white_space_end(head);
  if (!head_end.empty() && head_end.back() == ':' && !rest.empty()) return rest;
  for (const std::string& h : t.preamble_heads)
    if (folded == h && !rest.empty()) return rest;
  const std::size_t c = head.find(':');
  if (c == std::string_view::npos) return s;
  const std::string key = pad_with_blanks(fold_accents_and_quotes(s.substr(0, c)));
  const std::string_view after = trim_white_space_start(s.substr(c + 1));
  if (after.empty()) return s;
  for (const std::string& label : t.label_words)
    if (key.find(pad_with_blanks(label)) != std::string::npos) return after;
  return s;
}

std::string_view without_wrapping_quotes(std::string_view s) {
  const std::u32string chars = to_scalars(s);
  if (chars.size() < 2) return s;
  for (const auto& [open, close] : kQuotePairs) {
    if (chars.front() != open || chars.back() != close) continue;
    const std::u32string_view inner = std::u32string_view(chars).substr(1, chars.size() - 2);
    if (inner.find(open) != std::u32string_view::npos || inner.find(close) != std::u32string_view::npos) continue;
    const std::size_t open_len = decode_char(s, 0).len;
    const std::size_t close_len = s.size() - previous_char_start(s, s.size());
    return trim_white_space(s.substr(open_len, s.size() - open_len - close_len));
  }
  return s;
}

std::string one_pass(std::string_view current, const LockTables& tables) {
  const std::string_view s = without_fence(trim_white_space(current));
  const std::size_t lf = s.find('\n');
  const std::string_view head = s.substr(0, lf);
  const std::string_view rest = lf == std::string_view::npos ? std::string_view() : trim_white_space_start(s.substr(lf));
  const std::string folded = fold_accents_and_quotes(head);
  std::string_view next = s;
  for (const std::string& h : tables.preamble_heads) {
    if (!matches_head(folded, h)) continue;
    next = after_opener(s, head, folded, rest, tables);
    break;
  }
  return std::string(trim_white_space(without_wrapping_quotes(next)));
}

}  // namespace

std::string strip_output_preamble(std::string_view reply) {
  const LockTables& tables = lock_tables();
  std::string current(trim_white_space(reply));
  for (int pass = 0; pass < 4; ++pass) {
    std::string result = one_pass(current, tables);
    if (result == current) break;
    current = std::move(result);
  }
  return current;
}

}  // namespace vireth::text
