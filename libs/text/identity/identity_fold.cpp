// The padded fold with contractions expanded and mis-heard spellings of the name corrected, and
// the whole-word phrase tests, the word count and the addressed-to-the-assistant test on it.
#include "text/identity/identity_fold.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "text/fold.h"
#include "text/wake_forms.h"

namespace vireth::text::identity {
namespace {

// The mis-heard spellings the question fold corrects (a chosen part of the wake-word table).
constexpr std::array<std::string_view, 18> kNameSpellings = {
    "vireth",  "vereth",  "viruth",  "vyreth",  "fireth", "vireff", "veereth", "vireath", "virreth",
    "viereth", "virith",  "vireeth", "verith",  "vyrith", "fyreth", "virath",  "wireth",  "vireith"};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
}

std::string pad_words(std::string_view text, bool fix_spelling) {
  std::string out = " ";
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    if (j > i) {
      const std::string_view word = text.substr(i, j - i);
      out += fix_spelling ? fix_product_name_spelling(word) : std::string(word);
      out += ' ';
    }
    i = j;
  }
  if (out.size() == 1) out += ' ';
  return out;
}

}  // namespace

std::string fix_product_name_spelling(std::string_view word) {
  if (std::find(kNameSpellings.begin(), kNameSpellings.end(), word) != kNameSpellings.end())
    return std::string(kWakeName);
  return std::string(word);
}

std::string expand_question_contractions(std::string_view text) {
  std::string quoted(text);
  replace_all(quoted, "\u2019", "'");
  replace_all(quoted, "\u2018", "'");
  std::replace(quoted.begin(), quoted.end(), '`', '\'');
  std::string folded = fold_accents_and_quotes(quoted);
  for (char& c : folded)
    if (c == '\'' || c == '-' || c == '_') c = ' ';
  std::string padded = pad_words(folded, false);
  static constexpr std::pair<std::string_view, std::string_view> kExpansions[] = {
      {" what s ", " what is "}, {" whats ", " what is "},        {" who s ", " who is "},
      {" whos ", " who is "},    {" you re ", " you are "},       {" youre ", " you are "},
      {" u r ", " you are "},    {" r u ", " are you "},          {" whomade ", " who made "},
      {" whocreated ", " who created "}, {" whobuilt ", " who built "}, {" rau ", " are you "},
      {" ur ", " your "},        {" yur ", " your "},             {" yor ", " your "},
      {" u ", " you "},          {" i m ", " i am "},             {" im ", " i am "},
      {" it s ", " it is "}};
  for (const auto& [from, to] : kExpansions) replace_all(padded, from, to);
  return pad_words(padded, true);
}

bool mentions_any_phrase(std::string_view padded, PhraseList phrases) {
  for (std::string_view phrase : phrases) {
    while (!phrase.empty() && phrase.front() == ' ') phrase.remove_prefix(1);
    while (!phrase.empty() && phrase.back() == ' ') phrase.remove_suffix(1);
    // The phrase with a blank on each side, found without building that text.
    for (auto at = padded.find(phrase, 1); at != std::string_view::npos; at = padded.find(phrase, at + 1)) {
      const std::size_t end = at + phrase.size();
      if (padded[at - 1] == ' ' && end < padded.size() && padded[end] == ' ') return true;
    }
  }
  return false;
}

bool mentions_any_phrase(std::string_view padded, std::initializer_list<std::string_view> phrases) {
  return mentions_any_phrase(padded, PhraseList(phrases.begin(), phrases.size()));
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::size_t padded_word_count(std::string_view padded) {
  std::size_t words = 0;
  bool in_word = false;
  for (char c : padded) {
    if (c != ' ' && !in_word) ++words;
    in_word = c != ' ';
  }
  return words;
}

bool addresses_assistant(std::string_view padded) {
  if (mentions_any_phrase(padded, {"you", "your", "yours", "yourself", "vireth", "this app", "this assistant",
                                   "this ai", "this software", "this program", "this thing", "the app"}))
    return true;
  static constexpr std::string_view kCommon[] = {"the", "and",  "is", "my",   "i",    "to", "what", "how", "can",
                                                 "me",  "for",  "of", "a",    "it",   "that", "this", "with", "are",
                                                 "was", "do",   "in", "on",   "be",   "have", "so",  "like", "just"};
  std::size_t common = 0;
  std::istringstream words{std::string(padded)};
  for (std::string word; words >> word;)
    if (std::find(std::begin(kCommon), std::end(kCommon), word) != std::end(kCommon)) ++common;
  if (common <= 1 && mentions_any_phrase(padded, {"tu", "te", "toi", "vous", "votre", "ton", "tes", "eres", "usted",
                                                  "voce", "seu", "teu", "du", "dich", "dein", "deine", "gi", "gị",
                                                  "ka", "ki", "e", "o", "re", "ti", "wako", "kamu"}))
    return true;
  return contains_any(padded, {"你", "您", "انت", "أنت", "تو", "आप", "तुम", "あなた", "너", "당신"});
}

}  // namespace vireth::text::identity
