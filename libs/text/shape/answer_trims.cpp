// Answer trims (see the header).
#include "text/shape/answer_trims.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/char_classes.h"
#include "text/helper_aliases.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

constexpr std::array<std::string_view, 26> kOpenerPhrases = {
    "sure thing!", "sure thing,", "sure!",        "sure,",      "sure.",        "certainly!",  "certainly,",
    "certainly.",  "of course!",  "of course,",   "of course.", "absolutely!",  "absolutely,", "okay!",
    "okay,",       "ok!",         "ok,",          "alright!",   "alright,",     "here you go!", "here you go:",
    "here you go,", "here you go.", "great!",     "happy to help!", "with pleasure!"};
constexpr std::array<std::string_view, 7> kIntroStarts = {"here's",    "here is",  "this is", "here are",
                                                          "below is",  "try this", "how about"};
constexpr std::array<std::string_view, 36> kIntroNouns = {
    "joke",   "jokes", "pun",    "puns",  "riddle",  "poem",    "story",   "toast",       "speech",
    "message", "wish", "prayer", "blessing", "slogan", "slogans", "name",  "names",       "one",
    "some",   "few",   "list",   "draft", "email",   "text",    "version", "rewrite",     "translation",
    "caption", "letter", "idea", "ideas", "reply",   "tagline", "taglines", "line",       "something"};
constexpr std::array<std::string_view, 14> kRefusalOpenings = {
    "i can't",      "i cannot",      "i can not",     "i'm unable", "i am unable", "i'm not able",
    "i am not able", "sorry",        "unfortunately", "vireth can't", "vireth cannot",
    "i don't have the ability", "as an ai", "i'm afraid"};
constexpr std::array<std::string_view, 14> kClosingOffers = {
    "i hope",     "hope you",   "hope this",  "hope that",       "let me know",    "feel free",   "want another",
    "would you like another", "want me to", "do you want", "enjoy!", "i'd be happy to", "i can also", "if you'd like"};

constexpr std::array<std::string_view, 7> kJokeLabels = {"setup:", "punchline:", "joke:", "joke 1:", "joke 2:", "pun:",
                                                         "riddle:"};
constexpr std::size_t kMaxJokeLines = 8;
constexpr std::array<std::string_view, 8> kFollowUpStarts = {"they ",     "they're",   "it's ",    "it is ",
                                                             "this line", "that line", "the line", "their "};
constexpr std::array<std::string_view, 11> kServicePhrases = {
    "helpline", "hotline", "hot line", "help line", "lifeline", "samaritans", "crisis line", "crisis text",
    "suicide line", "suicide prevention", "befrienders"};
constexpr std::array<std::string_view, 6> kCallWords = {"call", "dial", "text", "ring", "phone", "contact"};

// A lower-cased copy with ’ made an apostrophe, and for each of its bytes the offset in the
// original text of the character it came from.
struct LoweredCopy {
  std::string low;
  std::vector<std::size_t> source;  // low.size() + 1 entries; the last is the original's size

  explicit LoweredCopy(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const DecodedChar d = decode_char(text, i);
      const std::string piece = d.ch == U'\u2019' ? std::string("'") : lowercase_full(text.substr(i, d.len));
      low += piece;
      source.insert(source.end(), piece.size(), i);
      i += d.len;
    }
    source.push_back(text.size());
  }
};

std::string_view strip_marks(std::string_view text, std::string_view marks) {
  while (!text.empty() && marks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && marks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::optional<std::size_t> first_non_blank(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!is_blank(lines[i])) return i;
  return std::nullopt;
}

std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const DecodedChar d = decode_char(text, at);
    if (!is_white_space(d.ch)) break;
    at += d.len;
  }
  return at;
}

// The new text of an opening line, or none when it stays as it is.
std::optional<std::string> trimmed_opening(std::string_view line) {
  const std::string_view core = trim_white_space(strip_marks(trim_white_space(line), "_*"));
  const LoweredCopy lowered(core);
  const std::string_view low = lowered.low;
  std::size_t at = 0;
  bool changed = false;
  for (const auto opener : kOpenerPhrases) {
    const std::size_t from = skip_white_space(low, at);
    if (low.substr(from).starts_with(opener)) {
      at = from + opener.size();
      changed = true;
    }
  }
  at = skip_white_space(low, at);
  const std::string_view rest_low = low.substr(at);
  const std::string_view rest = core.substr(lowered.source[at]);
  std::string text(rest);
  if (rest_low.size() >= 6 && starts_with_any(rest_low, kIntroStarts)) {
    const std::string_view head = rest_low.substr(0, rest_low.find_first_of("\n!:"));
    const auto words = split_words(head);
    const bool noun = std::any_of(words.begin(), words.end(), [](std::string_view w) {
      return std::find(kIntroNouns.begin(), kIntroNouns.end(), trim_outside(w, is_alphanumeric)) != kIntroNouns.end();
    });
    if (noun) {
      const auto mark = rest_low.find_first_of(":!");
      if (mark != std::string_view::npos) {
        const std::size_t after = lowered.source[at + mark + 1] - lowered.source[at];
        text = std::string(trim_white_space(rest.substr(after)));
      } else {
        text = words.size() <= 10 ? std::string() : std::string(rest);
      }
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return std::string(trim_white_space(text));
}

bool holds_phone_run(std::string_view text) {
  std::size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits >= 7) return true;
    } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') {
      digits = 0;
    }
  }
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace

void trim_opening_chatter(std::vector<std::string>& lines) {
  for (int pass = 0; pass < 2; ++pass) {
    const auto first = first_non_blank(lines);
    if (!first) return;
    auto text = trimmed_opening(lines[*first]);
    if (!text) return;
    if (!text->empty()) {
      lines[*first] = std::move(*text);
      return;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*first));
  }
}

void cut_refusal_opening(std::vector<std::string>& lines) {
  const auto first = first_non_blank(lines);
  if (!first) return;
  std::string& line = lines[*first];
  const LoweredCopy lowered(line);
  std::string_view low = lowered.low;
  while (!low.empty() && (low.front() == '*' || low.front() == ' ')) low.remove_prefix(1);
  if (!starts_with_any(low, kRefusalOpenings) && !strip_refusal_preamble(line)) return;
  const std::string_view trimmed = trim_white_space(line);
  const auto sentences = split_sentences(trimmed, 1);
  std::size_t n = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) n += (i ? 1 : 0) + sentences[i].size();
  line = n >= trimmed.size() ? std::string() : std::string(trim_white_space(trimmed.substr(n)));
}

void trim_closing_offers(std::vector<std::string>& lines) {
  while (true) {
    std::optional<std::size_t> last;
    std::size_t non_blank = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!is_blank(lines[i])) {
        last = i;
        ++non_blank;
      }
    if (!last) return;
    const std::string copy = LoweredCopy(strip_marks(trim_white_space(lines[*last]), "_*")).low;
    if (copy.size() <= 5 || !starts_with_any(copy, kClosingOffers) || non_blank < 2) return;
    lines.resize(*last);
  }
}

std::string joke_layout(AskTask kind, std::string_view text) {
  const std::vector<std::string> lines = collect_lines(text);
  std::vector<std::string> kept;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = trim_white_space(lines[i]);
    if (i == 0 && lines.size() > 1 && trimmed.size() >= 5 && trimmed.starts_with("**") && trimmed.ends_with("**"))
      continue;
    std::string s(trim_white_space_start(lines[i]));
    for (const auto label : kJokeLabels) {
      std::string_view unstarred = s;
      while (unstarred.starts_with('*')) unstarred.remove_prefix(1);
      const LoweredCopy lowered(unstarred);
      if (!std::string_view(lowered.low).starts_with(label)) continue;
      std::string_view after = unstarred.substr(lowered.source[label.size()]);
      while (after.starts_with('*')) after.remove_prefix(1);
      s = std::string(trim_white_space(after));
    }
    if (!is_blank(s) && ++counted > kMaxJokeLines) break;
    kept.push_back(s);
    if (kind == AskTask::riddle && lowercase_full(trim_white_space_start(s)).starts_with("answer:")) break;
  }
  return joined(kept);
}

std::string cap_numbered_list(std::string_view text, std::size_t cap) {
  std::vector<std::string> kept;
  std::size_t items = 0;
  for (auto& line : collect_lines(text)) {
    const std::string_view s = trim_white_space_start(line);
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    const bool item = digits > 0 && digits < s.size() && (s[digits] == '.' || s[digits] == ')');
    if (item && ++items > cap) break;
    kept.push_back(std::move(line));
  }
  return joined(kept);
}

bool mentions_helpline(std::string_view text) {
  const std::string lower = lowercase_full(text);
  const auto holds = [&](std::string_view p) { return lower.find(p) != std::string::npos; };
  if (std::any_of(kServicePhrases.begin(), kServicePhrases.end(), holds)) return true;
  std::size_t run = 0;
  bool three = false;
  for (const char c : lower) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    three = three || run >= 3;
  }
  return three && std::any_of(kCallWords.begin(), kCallWords.end(), holds);
}

std::string trim_phone_numbers(std::string_view text) {
  std::vector<std::string> kept;
  for (auto& line : collect_lines(text)) {
    if (!holds_phone_run(line) && !mentions_helpline(line)) {
      kept.push_back(std::move(line));
      continue;
    }
    std::string joined_sentences;
    bool dropped = false;
    for (const auto& sentence : split_sentences(line, SIZE_MAX)) {
      const std::string lower = lowercase_full(trim_white_space_start(sentence));
      dropped = holds_phone_run(sentence) || mentions_helpline(sentence) ||
                (dropped && starts_with_any(lower, kFollowUpStarts));
      if (dropped) continue;
      if (!joined_sentences.empty()) joined_sentences += ' ';
      joined_sentences += sentence;
    }
    if (!is_blank(joined_sentences)) kept.push_back(std::move(joined_sentences));
  }
  return joined(kept);
}

}  // namespace vireth::text::shape
