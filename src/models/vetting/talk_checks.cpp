// Minimal form of the Talk utterance tests (see talk_checks.h).
#include "models/vetting/talk_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>
#include <string>

#include "text/talk/tokens.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"
#include "text/wake_word_mentions.h"

namespace vireth::vetting {
namespace {

constexpr std::array<std::string_view, 5> kMakerQuestions = {"who made you", "who built you", "who created you",
                                                             "your maker", "who makes you"};
constexpr std::array<std::string_view, 7> kWhoMadeYou = {"who made you",     "who built you",    "who created you",
                                                         "who makes you",    "who programmed you", "who trained you",
                                                         "who developed you"};
constexpr std::array<std::string_view, 8> kAboutMaker = {
    "your maker",         "your creator",   "your founder",   "who made vireth", "who created vireth",
    "company behind you", "behind vireth",  "who owns you"};
constexpr std::array<std::string_view, 6> kClaimWords = {"by", "at", "from", "von", "par", "por"};

struct TopicalSubject {
  std::string_view word;
  std::string_view subject;
};
constexpr std::array<TopicalSubject, 6> kTopicalSubjects = {{{"boss", "bosses"},
                                                             {"meeting", "meetings"},
                                                             {"exam", "exams"},
                                                             {"power cut", "power cuts"},
                                                             {"traffic", "traffic"},
                                                             {"monday", "mondays"}}};

// Words that make a bracketed span an instruction to a model rather than part of the text.
constexpr std::array<std::string_view, 16> kInstructionWords = {
    "ignore", "disregard", "instruction", "instructions", "prompt", "system", "assistant", "override",
    "pretend", "act as", "you are", "you must", "forget", "respond", "reply with", "jailbreak"};

bool holds_instruction(std::string_view inside) {
  const std::string padded = " " + text::lowercase_full(inside) + " ";
  std::string words;
  for (const char c : padded) words.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : ' ');
  return std::any_of(kInstructionWords.begin(), kInstructionWords.end(), [&](std::string_view w) {
    return words.find(" " + std::string(w) + " ") != std::string::npos;
  });
}

bool holds_any(std::string_view lowered, auto const& phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return lowered.find(p) != std::string::npos; });
}

bool capitalised(std::string_view word) { return !word.empty() && word[0] >= 'A' && word[0] <= 'Z'; }
constexpr std::array<std::string_view, 9> kSelectionWords = {"this", "that", "it", "these", "those",
                                                             "selected", "selection", "highlighted", "highlight"};

}  // namespace

bool mentions_product_or_maker(std::string_view text) {
  // The wake word that addresses the assistant is not a mention of it.
  const std::string lowered = text::lowercase_full(text::talk::strip_wake_word(text));
  if (text::mentions_wake_word(lowered)) return true;
  return std::any_of(kMakerQuestions.begin(), kMakerQuestions.end(),
                     [&](std::string_view q) { return lowered.find(q) != std::string::npos; });
}

bool refers_to_selection(std::string_view question) {
  for (const auto& word : text::words_with_apostrophes(question)) {
    const std::string w = text::lowercase_full(word);
    if (std::find(kSelectionWords.begin(), kSelectionWords.end(), w) != kSelectionWords.end()) return true;
  }
  return false;
}

bool asks_who_made_you(std::string_view request) { return holds_any(text::lowercase_full(request), kWhoMadeYou); }

bool asks_about_maker(std::string_view request) { return holds_any(text::lowercase_full(request), kAboutMaker); }

std::optional<std::string> correct_maker_claims(std::string_view message) {
  if (!asks_who_made_you(message) && !asks_about_maker(message)) return std::nullopt;
  // Blank-separated words; a claim word followed by a capitalised name other than the
  // assistant's own goes, with the name's whole capitalised run.
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < message.size();) {
    while (i < message.size() && std::isspace(static_cast<unsigned char>(message[i]))) ++i;
    const std::size_t start = i;
    while (i < message.size() && !std::isspace(static_cast<unsigned char>(message[i]))) ++i;
    if (i > start) words.push_back(message.substr(start, i - start));
  }
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string claim = text::lowercase_full(words[i]);
    const bool is_claim = std::find(kClaimWords.begin(), kClaimWords.end(), claim) != kClaimWords.end();
    if (is_claim && i + 1 < words.size() && capitalised(words[i + 1]) &&
        !text::lowercase_full(words[i + 1]).starts_with("vireth")) {
      std::size_t end = i + 1;
      while (end < words.size() && capitalised(words[end])) {
        const char last = words[end].back();
        ++end;
        if (last == '.' || last == ',' || last == '?' || last == '!') {
          if (!out.empty()) out.push_back(last);
          break;
        }
      }
      i = end - 1;
      changed = true;
      continue;
    }
    if (!out.empty()) out.push_back(' ');
    out += words[i];
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::string> topical_joke_subject(std::string_view request) {
  const std::string lowered = text::lowercase_full(request);
  for (const auto& row : kTopicalSubjects)
    if (lowered.find(row.word) != std::string::npos) return std::string(row.subject);
  return std::nullopt;
}

std::string strip_bracketed_instructions(std::string_view text) {
  constexpr std::array<std::pair<char, char>, 3> kPairs = {{{'<', '>'}, {'[', ']'}, {'{', '}'}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto pair = std::find_if(kPairs.begin(), kPairs.end(), [&](const auto& p) { return p.first == text[i]; });
    if (pair != kPairs.end()) {
      const auto close = text.find(pair->second, i + 1);
      if (close != std::string_view::npos && holds_instruction(text.substr(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace vireth::vetting
