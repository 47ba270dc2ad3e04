// The clean-up of a window's text (see screen_clean.h).
#include "text/screen_intent/screen_clean.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::screen_intent {
namespace {

constexpr std::array<std::string_view, 49> kNoiseLines = {
    "home",        "menu",         "search",          "sign in",        "log in",        "sign up",      "subscribe",
    "share",       "share this",   "reply",           "forward",        "like",          "comment",      "comments",
    "follow",      "skip to content", "skip to main content", "advertisement", "sponsored", "related articles", "related",
    "read more",   "more",         "next",            "previous",       "back to top",   "privacy policy", "terms",
    "terms of use", "cookie settings", "accept all",  "accept cookies", "reject all",    "contact us",   "about us",
    "newsletter",  "print",        "email",           "copy link",      "tweet",         "facebook",     "linkedin",
    "whatsapp",    "x",            "all rights reserved", "loading",    "close",         "open menu",    "main menu"};
constexpr std::size_t kReserveCap = 12064;
constexpr std::size_t kShortFurnitureWords = 5;
constexpr std::size_t kFooterWords = 10;

// Lower case, only letters, digits and blanks, single blanks; and its number of words.
std::pair<std::string, std::size_t> line_key(std::string_view line) {
  const std::string lower = lowercase_full(line);
  std::string kept;
  for (std::size_t p = 0; p < lower.size();) {
    const auto d = decode_char(lower, p);
    if (is_alphanumeric(d.ch) || d.ch == U' ') kept.append(lower, p, d.len);
    p += d.len;
  }
  std::string key;
  std::size_t words = 0;
  for (const auto w : shape::split_words(kept)) {
    if (words++) key += ' ';
    key += w;
  }
  return {key, words};
}

}  // namespace

std::string clean_screen_text(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kReserveCap));
  std::unordered_set<std::string> seen;
  bool pending = false;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view line = trim_white_space(text.substr(from, lf - from));
    from = lf + 1;
    if (line.empty()) {
      pending = pending || !out.empty();
      continue;
    }
    const auto [key, n] = line_key(line);
    const bool digit = std::ranges::any_of(line, [](char c) { return c >= '0' && c <= '9'; });
    if (n < kShortFurnitureWords && !digit &&
        (std::ranges::find(kNoiseLines, key) != kNoiseLines.end() || key.find("cookie") != std::string::npos))
      continue;
    if (n <= kFooterWords && (line.starts_with("\u00A9") || key.starts_with("copyright"))) continue;
    if (!key.empty() && !seen.insert(key).second) continue;
    if (line.size() + out.size() + 1 + (pending ? 1 : 0) > kCleanScreenTextLimit) break;
    if (!out.empty()) out += pending ? "\n\n" : "\n";
    out += line;
    pending = false;
  }
  return out;
}

}  // namespace vireth::text::screen_intent
