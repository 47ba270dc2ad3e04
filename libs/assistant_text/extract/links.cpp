// The link recogniser: words with a web scheme, "www." words and bare domains with a known
// top-level label, without the punctuation that surrounds links in prose.
#include <algorithm>
#include <array>

#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr std::array<std::string_view, 43> kTopLabels = {
    "com", "org", "net", "io", "co", "ai", "app", "dev",  "edu", "gov", "ng", "uk", "us", "ca", "de",
    "fr",  "ke",  "gh",  "za", "in", "me", "info", "biz", "tv",  "ly",  "xyz", "so", "gg", "eu", "es",
    "it",  "nl",  "au",  "be", "ch", "se", "no",  "ie",   "pt",  "br",  "mx", "jp", "cn"};

bool is_opening(char32_t c) {
  return c == U'(' || c == U'[' || c == U'{' || c == U'<' || c == U'"' || c == U'\'' || c == U'\u2018' || c == U'\u201C';
}
bool is_closing(char32_t c) {
  return c == U'!' || c == U'"' || c == U'\'' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?' ||
         c == U'\u2019' || c == U'\u201D';
}

std::string_view trim_link_end(std::string_view w) {
  while (true) {
    const std::string_view before = w;
    while (!w.empty() && is_closing(char_before(w, w.size()))) w = w.substr(0, previous_char_start(w, w.size()));
    if (!w.empty() && (w.back() == '>' || w.back() == ']' || w.back() == '}')) {
      w.remove_suffix(1);
    } else if (w.ends_with(')') && std::ranges::count(w, ')') > std::ranges::count(w, '(')) {
      w.remove_suffix(1);
    }
    if (w == before) return w;
  }
}

bool label_ok(std::string_view label) {
  return !label.empty() && std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool bare_domain(std::string_view w) {
  if (w.find('@') != std::string_view::npos) return false;
  const std::string_view host = w.substr(0, w.find('/'));
  if (host.find('.') == std::string_view::npos) return false;
  std::vector<std::string_view> labels;
  for (std::size_t p = 0;;) {
    const std::size_t q = host.find('.', p);
    labels.push_back(host.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  if (!std::ranges::all_of(labels, label_ok)) return false;
  if (std::ranges::find(kTopLabels, lowercase_full(labels.back())) == kTopLabels.end()) return false;
  if (labels.front().size() < 2) return false;
  const std::string_view second_last = labels[labels.size() - 2];
  if (std::ranges::all_of(second_last, [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto capital = [](std::string_view l) { return l.front() >= 'A' && l.front() <= 'Z'; };
  const bool some_capital = std::ranges::any_of(labels, capital);
  if (some_capital && w.find('/') == std::string_view::npos && labels.size() == 2 && capital(labels.back())) return false;
  return true;
}

}  // namespace

std::vector<std::string> find_links(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& word : words_with_spans(text)) {
    std::string_view w = word.text;
    while (!w.empty() && is_opening(decode_char(w, 0).ch)) w.remove_prefix(decode_char(w, 0).len);
    const std::string lower = lowercase_full(w);
    const bool scheme = lower.starts_with("http://") || lower.starts_with("https://");
    const bool www = lower.starts_with("www.");
    w = trim_link_end(w);
    const bool taken = scheme ? w.size() > 8 : www ? w.size() > 4 : bare_domain(w);
    if (taken) out.emplace_back(w);
  }
  return out;
}

}  // namespace vireth::text::extract
