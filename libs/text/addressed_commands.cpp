// Minimal form of the addressed-command rules, over the shared wake-word forms.
#include "text/addressed_commands.h"

#include <array>
#include <vector>

#include "text/dictation_text.h"
#include "text/edit_command.h"
#include "text/fold.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 4> kGreetings = {"hey", "ok", "okay", "hello"};

bool is_sentence_end(char c) { return c == '.' || c == '!' || c == '?'; }

}  // namespace

std::optional<AddressedCommand> parse_addressed_command(std::string_view text) {
  const auto spans = dictation_word_spans(text);
  std::vector<std::string> words;
  for (const auto& [s, e] : spans) words.push_back(normalise_word(text.substr(s, e - s)));
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::size_t last = k;
    if (!is_wake_word(words[k])) {
      if (k + 1 >= words.size() || !is_wake_pair(words[k], words[k + 1])) {
        continue;
      }
      last = k + 1;
    }
    std::size_t body_end = spans[k].first;
    if (k > 0 && in_word_list(kGreetings, words[k - 1])) body_end = spans[k - 1].first;
    std::size_t from = spans[last].second;
    while (from < text.size()) {
      const DecodedChar d = decode_char(text, from);
      if (is_alphanumeric(d.ch)) break;
      from += d.len;
    }
    return AddressedCommand{std::string(text.substr(0, body_end)), std::string(text.substr(from))};
  }
  return std::nullopt;
}

std::pair<std::string, std::string> addressed_command_tail(std::string_view command) {
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < command.size(); ++i) {
    if (is_sentence_end(command[i]) && is_white_space(decode_char(command, i + 1).ch)) {
      sentences.push_back(command.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  sentences.push_back(command.substr(start));
  std::size_t taken = 1;
  while (taken < sentences.size() && is_edit_command(sentences[taken])) ++taken;
  std::string head;
  for (std::size_t i = 0; i < taken; ++i) head += sentences[i];
  std::string rest;
  for (std::size_t i = taken; i < sentences.size(); ++i) rest += sentences[i];
  return {std::string(trim_white_space(head)), std::string(trim_white_space(rest))};
}

std::optional<AddressedCommand> find_addressed_command(std::string_view text) {
  auto found = parse_addressed_command(text);
  if (!found || is_blank(found->command)) return std::nullopt;
  return found;
}

}  // namespace vireth::text
