// The identity rule of answer vetting.
#include "models/vetting/identity_answer.h"

#include <array>
#include <vector>

#include "core/strings/strings.h"
#include "text/fold.h"

namespace vireth::vetting {
namespace {

constexpr std::array<std::string_view, 9> kQuestions = {
    "who made you",   "who created you", "who built you",  "who trained you", "who owns you",
    "what model",     "which model",     "your name",      "who are you"};
constexpr std::array<std::string_view, 6> kMakerVerbs = {"made by", "created by", "built by", "trained by",
                                                         "developed by", "owned by"};
constexpr std::array<std::string_view, 10> kSelfWords = {"i was",         "i am",          "i'm",       "i've been",
                                                         "i have been",   "this assistant", "the assistant", "this model",
                                                         "the model",     "my creators"};
constexpr std::array<std::string_view, 6> kModelClaims = {"i am a language model", "i'm a language model",
                                                          "i am a large language model", "i'm a large language model",
                                                          "i am an ai", "i'm an ai"};

bool contains_phrase(const std::string& padded, std::string_view phrase) {
  return text::has_padded_phrase(padded, phrase);
}

bool asks_identity(std::string_view text) {
  const auto padded = text::pad_with_blanks(text::fold_accents_and_quotes(text));
  for (const auto q : kQuestions) {
    if (contains_phrase(padded, q)) return true;
  }
  return false;
}

bool claims_identity(std::string_view sentence) {
  const auto padded = text::pad_with_blanks(text::fold_accents_and_quotes(sentence));
  for (const auto claim : kModelClaims) {
    if (contains_phrase(padded, claim)) return true;
  }
  bool maker = false;
  for (const auto verb : kMakerVerbs) maker = maker || contains_phrase(padded, verb);
  if (!maker) return false;
  for (const auto self : kSelfWords) {
    if (contains_phrase(padded, self)) return true;
  }
  return false;
}

// Sentences end at ".", "!" or "?" followed by white space or the end; the white space stays
// with the sentence before it.
std::vector<std::string_view> sentences_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '.' || c == '!' || c == '?') && (i + 1 == line.size() || line[i + 1] == ' ')) {
      std::size_t end = i + 1;
      while (end < line.size() && line[end] == ' ') ++end;
      out.push_back(line.substr(from, end - from));
      from = end;
      i = end - 1;
    }
  }
  if (from < line.size()) out.push_back(line.substr(from));
  return out;
}


// A lead-in of at most three words that ends in a comma ("Sure, ..."), or empty.
std::string_view lead_in(std::string_view sentence) {
  const auto comma = sentence.find(',');
  if (comma == std::string_view::npos) return {};
  const auto head = sentence.substr(0, comma + 1);
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : head) {
    const bool space = c == ' ';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words <= 3 && !claims_identity(head) ? head : std::string_view();
}

}  // namespace

std::string identity_answer(std::string_view text, std::string_view source, std::string_view context) {
  if (asks_identity(source) || asks_identity(context)) return std::string(text);
  std::vector<std::string> lines;
  bool changed = false;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto at = text.find('\n', from);
    const auto line = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    std::string kept;
    bool dropped = false;
    for (const auto sentence : sentences_of(line)) {
      if (claims_identity(sentence)) {
        dropped = true;
        // A kept lead-in stands before the next sentence with a space, as its comma had one.
        if (const auto head = lead_in(sentence); !head.empty()) (kept += head) += ' ';
      } else {
        kept += sentence;
      }
    }
    if (!dropped) {
      lines.emplace_back(line);
    } else {
      changed = true;
      if (!strings::trim(kept).empty()) lines.emplace_back(strings::trim(kept));
    }
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (!changed) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // The text's own final line break is its last (empty) line, which stays in `lines`.
  return out;
}

}  // namespace vireth::vetting
