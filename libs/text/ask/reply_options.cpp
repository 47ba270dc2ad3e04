// Reply options (see the header).
#include "text/ask/reply_options.h"

#include <algorithm>
#include <array>

#include "text/ask/ask_prompts.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/transform_prompt.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::array<std::string_view, 19> kToneWords = {
    "warm",   "brief",  "formal", "casual",  "friendly", "short",   "polite",  "professional", "direct", "firm",
    "gentle", "enthusiastic", "simple", "detailed", "concise", "option", "neutral", "apologetic", "cheerful"};
constexpr std::array<std::string_view, 4> kOptionWords = {" one", "option", "reply", "version"};
constexpr std::array<std::string_view, 4> kBeforeOptionDigit = {"one", "reply", "option", "number"};

std::string without_bold(std::string_view text) { return shape::replace_all(text, "**", ""); }

std::string_view trim_stars(std::string_view text) {
  while (!text.empty() && text.front() == '*') text.remove_prefix(1);
  while (!text.empty() && text.back() == '*') text.remove_suffix(1);
  return text;
}

// A leading tone label ("Warm: ", "(Brief) — ") taken off the option.
std::string without_tone_label(std::string option) {
  std::size_t at = std::string::npos;
  std::size_t length = 0;
  for (const std::string_view sep : {": ", " \u2014 ", " - "}) {
    const auto found = option.find(sep);
    if (found < at) {
      at = found;
      length = sep.size();
    }
  }
  if (at == std::string::npos) return option;
  std::string_view label = std::string_view(option).substr(0, at);
  const auto label_mark = [](char c) { return c == '(' || c == '*' || c == ' ' || c == ')'; };
  while (!label.empty() && label_mark(label.front())) label.remove_prefix(1);
  while (!label.empty() && label_mark(label.back())) label.remove_suffix(1);
  const std::string lower = lowercase_full(label);
  const bool tone = std::any_of(kToneWords.begin(), kToneWords.end(),
                                [&](std::string_view w) { return lower.find(w) != std::string::npos; });
  if (shape::split_words(lower).size() > 3 || !tone) return option;
  return std::string(trim_white_space(std::string_view(option).substr(at + length)));
}

std::string without_outer_quotes(std::string_view text) {
  text = trim_white_space(text);
  constexpr std::string_view open = "\u201C";
  constexpr std::string_view close = "\u201D";
  if (text.starts_with(open) && text.ends_with(close) && text.size() > open.size() + close.size())
    return std::string(text.substr(open.size(), text.size() - open.size() - close.size()));
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::string cleaned_option(std::string_view raw) {
  std::string text(trim_white_space(trim_stars(trim_white_space(without_bold(raw)))));
  text = without_tone_label(std::move(text));
  text = without_outer_quotes(text);
  return std::string(trim_white_space(without_bold(text)));
}

// The text of a line that opens an option ("2) text"), or none.
std::optional<std::string_view> opened_option(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '#' || line.front() == '*')) line.remove_prefix(1);
  if (line.size() >= 7 && line.starts_with("Option ")) line.remove_prefix(7);
  if (line.size() < 2 || line[0] < '0' || line[0] > '9' || (line[1] != '.' && line[1] != ')' && line[1] != ':'))
    return std::nullopt;
  line.remove_prefix(2);
  while (!line.empty() && (line.front() == '*' || line.front() == ' ')) line.remove_prefix(1);
  return trim_white_space(line);
}

std::string collapsed_quotes(std::string_view message) {
  std::string out;
  std::size_t run = 0;
  for (const char c : message) {
    run = c == '"' ? run + 1 : 0;
    if (run <= 2) out += c;
  }
  return out;
}

}  // namespace

std::string reply_options_prompt(bool american, const std::optional<std::string>& name) {
  std::string out(ask_prompt_piece("reply_intro"));
  if (name) {
    const std::string_view trimmed = trim_white_space(*name);
    if (!trimmed.empty()) out += shape::replace_all(ask_prompt_piece("reply_name"), "{}", trimmed);
  }
  return out + std::string(ask_prompt_piece("reply_rules")) + " " + writing_standard_block(american);
}

std::string quoted_reply_context(std::string_view request, const std::optional<std::string>& message,
                                 std::size_t count) {
  const std::string ask = std::string(trim_white_space(request)) + " Give me " + std::to_string(count) + " options.";
  if (!message || is_blank(*message)) return ask;
  return "The message I'm replying to:\n\"\"\"\n" + collapsed_quotes(trim_white_space(*message)) + "\n\"\"\"\n\n" + ask;
}

std::vector<std::string> parse_reply_options(std::string_view output, std::size_t count) {
  std::vector<std::string> raw;
  std::optional<std::string> open;
  for (auto line : shape::collect_lines(output)) {
    if (line.ends_with('\r')) line.pop_back();
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) continue;
    if (const auto text = opened_option(trimmed)) {
      if (open) raw.push_back(std::move(*open));
      open = std::string(*text);
    } else if (open) {
      *open += "\n" + std::string(trimmed);
    }
  }
  if (open) raw.push_back(std::move(*open));
  if (raw.empty()) {
    std::size_t at = 0;
    while (at <= output.size()) {
      const auto end = output.find("\n\n", at);
      const std::string_view piece = trim_white_space(output.substr(at, end == std::string_view::npos ? end : end - at));
      if (!piece.empty()) raw.emplace_back(piece);
      if (end == std::string_view::npos) break;
      at = end + 2;
    }
  }
  const std::size_t wanted = std::clamp<std::size_t>(count, 1, 3);
  std::vector<std::string> kept;
  for (const auto& option : raw) {
    if (kept.size() == wanted) break;
    std::string cleaned = cleaned_option(option);
    if (!cleaned.empty()) kept.push_back(std::move(cleaned));
  }
  return kept;
}

std::optional<std::size_t> referenced_option(std::string_view follow_up) {
  const std::string text = shape::normalise_text(follow_up);
  if (std::none_of(kOptionWords.begin(), kOptionWords.end(),
                   [&](std::string_view w) { return text.find(w) != std::string::npos; }))
    return std::nullopt;
  const auto words = char_runs(text, is_alphanumeric);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "1st" || w == "first") return 0;
    if (w == "2nd" || w == "second") return 1;
    if (w == "3rd" || w == "third" || w == "last") return 2;
    if ((w == "1" || w == "2" || w == "3") && i > 0 &&
        std::find(kBeforeOptionDigit.begin(), kBeforeOptionDigit.end(), words[i - 1]) != kBeforeOptionDigit.end())
      return static_cast<std::size_t>(w[0] - '1');
  }
  return std::nullopt;
}

std::string reply_options_header(const std::vector<std::string>& options, std::size_t index,
                                 std::string_view instruction) {
  std::string out = "Here are the reply options:\n";
  for (std::size_t i = 0; i < options.size(); ++i) out += std::to_string(i + 1) + ". " + options[i] + "\n";
  return out + "\n" + std::string(trim_white_space(instruction)) + " Change only option " + std::to_string(index + 1) +
         "; repeat the others exactly. Output all " + std::to_string(options.size()) + " options, numbered.";
}

}  // namespace vireth::text::ask
