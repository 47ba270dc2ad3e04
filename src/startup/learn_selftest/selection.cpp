// The learn self-test selection's words and their kinds (see selection.h).
#include "startup/learn_selftest/selection.h"

#include <array>
#include <charconv>

#include "text/utf8_chars.h"

namespace vireth::learn_selftest {
namespace {

constexpr std::array<std::string_view, 16> kTestWords = {
    "card",      "chips",     "ask60",      "answers",    "askpage",     "convs",         "convs-headless", "identity",
    "bench",     "replay",    "shortcuts",  "talkstart",  "readstop",    "email-text",    "email-subject",  "lists-front"};
constexpr std::array<std::string_view, 4> kCommandWords = {"commands", "commands-word", "commands-plain", "commands-wordpad"};
constexpr std::array<std::string_view, 6> kHandsOffWords = {"bench", "replay", "email-text", "convs-headless", "answers",
                                                            "identity"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  for (const auto w : words)
    if (w == word) return true;
  return false;
}

}  // namespace

std::vector<std::string> selection_words(std::string_view selection) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= selection.size()) {
    auto end = selection.find(',', start);
    if (end == std::string_view::npos) end = selection.size();
    const auto word = text::trim_white_space(selection.substr(start, end - start));
    if (!word.empty()) words.emplace_back(word);
    start = end + 1;
  }
  return words;
}

bool is_test_word(std::string_view word) {
  return word.starts_with("docsreal") || listed(kTestWords, word) || listed(kCommandWords, word);
}

bool is_hands_off_word(std::string_view word) { return listed(kHandsOffWords, word); }

bool is_application_word(std::string_view word) {
  if (listed(kTestWords, word)) return true;
  return word.size() >= 8 && (word.starts_with("docsreal") || word.starts_with("commands"));
}

bool needs_application(std::string_view selection) {
  for (const auto& word : selection_words(selection))
    if (is_application_word(word)) return true;
  return false;
}

TargetWord parse_target_word(std::string_view word) {
  TargetWord target;
  target.front = word.size() >= 5 && word.starts_with("front");
  target.name = target.front ? std::string("front") : std::string(word);
  target.chat = word.find("chat") != std::string_view::npos;
  if (const auto at = word.rfind('@'); at != std::string_view::npos) {
    auto digits = word.substr(at + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t pid = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, pid);
    const bool signed_twice = word.substr(at + 1).starts_with("+-") || word.substr(at + 1).starts_with("++");
    if (!digits.empty() && ec == std::errc() && ptr == end && !signed_twice) target.pid = pid;
  }
  return target;
}

}  // namespace vireth::learn_selftest
