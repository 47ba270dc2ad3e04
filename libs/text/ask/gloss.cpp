// Gloss and example helpers (see the header).
#include "text/ask/gloss.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

// Forms that count as one word.
// Unused places are empty (no word is empty).
constexpr std::array<std::array<std::string_view, 5>, 46> kIrregularForms = {{
    {"see", "saw", "seen", "sees", "seeing"}, {"bite", "bit", "bitten"}, {"go", "went", "gone", "goes"},
    {"take", "took", "taken"}, {"make", "made"}, {"break", "broke", "broken"}, {"give", "gave", "given"},
    {"get", "got", "gotten"}, {"come", "came"}, {"run", "ran"}, {"keep", "kept"}, {"sell", "sold"},
    {"draw", "drew", "drawn"}, {"throw", "threw", "thrown"}, {"fall", "fell", "fallen"}, {"hold", "held"},
    {"stick", "stuck"}, {"catch", "caught"}, {"bring", "brought"}, {"burn", "burnt", "burned"}, {"find", "found"},
    {"eat", "ate", "eaten"}, {"speak", "spoke", "spoken"}, {"steal", "stole", "stolen"}, {"pay", "paid"},
    {"lose", "lost"}, {"leave", "left"}, {"beat", "beaten"}, {"wear", "wore", "worn"}, {"tell", "told"},
    {"sit", "sat"}, {"stand", "stood"}, {"spill", "spilt", "spilled"}, {"buy", "bought"}, {"blow", "blew", "blown"},
    {"fly", "flew", "flown"}, {"grow", "grew", "grown"}, {"drive", "drove", "driven"}, {"write", "wrote", "written"},
    {"shake", "shook", "shaken"}, {"feed", "fed"}, {"lead", "led"}, {"hit", "hits", "hitting"},
    {"cut", "cuts", "cutting"}, {"put", "puts", "putting"}, {"let", "lets", "letting"},
}};

constexpr std::array<std::string_view, 22> kTermFunctionWords = {
    "a",    "an",  "my",   "to",   "of",    "in",     "on",    "at",      "by",        "the",      "his",
    "her",  "our", "for",  "your", "with",  "one's",  "their", "oneself", "someone",   "someone's", "something"};

bool gloss_word_char(char32_t c) { return c == U'\'' || is_alphanumeric(c); }

std::vector<std::u32string> gloss_words(std::string_view text) {
  const std::string lower = lowercase_full(text);
  std::vector<std::u32string> words;
  for (const auto run : char_runs(lower, gloss_word_char)) words.push_back(to_scalars(run));
  return words;
}

bool same_irregular_row(std::string_view a, std::string_view b) {
  return std::any_of(kIrregularForms.begin(), kIrregularForms.end(), [&](const auto& row) {
    return std::find(row.begin(), row.end(), a) != row.end() && std::find(row.begin(), row.end(), b) != row.end();
  });
}

bool words_match(const std::u32string& a, const std::u32string& b) {
  if (a == b) return true;
  if (same_irregular_row(from_scalars(a), from_scalars(b))) return true;
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  const std::size_t shorter = std::min(a.size(), b.size());
  return prefix > 2 && 4 * prefix >= 3 * shorter;
}

std::string_view trim_chars(std::string_view text, char c, bool front, bool back) {
  while (front && !text.empty() && text.front() == c) text.remove_prefix(1);
  while (back && !text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace

GlossParts split_gloss(std::string_view gloss) {
  constexpr std::string_view kSeparator = "; \"";
  GlossParts parts;
  std::size_t at = 0;
  bool first = true;
  while (true) {
    const auto end = gloss.find(kSeparator, at);
    const std::string_view piece = gloss.substr(at, end == std::string_view::npos ? end : end - at);
    if (first) {
      parts.definition = std::string(trim_white_space(piece));
      first = false;
    } else {
      std::string_view example = trim_white_space(trim_chars(trim_white_space(piece), ';', false, true));
      example = trim_chars(example, '"', true, true);
      if (!example.empty()) parts.examples.emplace_back(example);
    }
    if (end == std::string_view::npos) break;
    at = end + kSeparator.size();
  }
  return parts;
}

bool example_uses_term(std::string_view example, std::string_view term) {
  std::vector<std::u32string> term_words;
  for (auto& word : gloss_words(term))
    if (std::find(kTermFunctionWords.begin(), kTermFunctionWords.end(), from_scalars(word)) == kTermFunctionWords.end())
      term_words.push_back(std::move(word));
  if (term_words.empty()) return true;
  std::vector<std::u32string> example_words = gloss_words(example);
  for (auto& word : example_words)
    while (word.ends_with(U"'s")) word.resize(word.size() - 2);
  return std::all_of(term_words.begin(), term_words.end(), [&](const std::u32string& t) {
    return std::any_of(example_words.begin(), example_words.end(), [&](const std::u32string& e) { return words_match(t, e); });
  });
}

bool ends_with_sentence_mark(std::string_view text) {
  std::u32string chars = to_scalars(trim_white_space_end(text));
  while (!chars.empty() && (chars.back() == U'"' || chars.back() == U'*' || chars.back() == U')' ||
                            chars.back() == U'_' || chars.back() == U'\u201D'))
    chars.pop_back();
  if (chars.empty()) return false;
  const char32_t last = chars.back();
  return last == U'.' || last == U'!' || last == U'?' || last == U';' || last == U':' || last == U',';
}

}  // namespace vireth::text::ask
