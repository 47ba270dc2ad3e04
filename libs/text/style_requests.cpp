// Style, case and translation requests.
#include "text/style_requests.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "text/fold.h"
#include "text/phrase_lexicon.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::array<std::string_view, 5> kTranslationObjects = {"note", "notes", "email",
                                                                 "message", "document"};

using Words = std::vector<std::string>;

std::size_t letters_without_spaces(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const DecodedChar d = decode_char(s, i);
    i += d.len;
    if (d.ch != U' ') ++n;
  }
  return n;
}


StyleMatch match_of(const FormatMeaning& m) { return StyleMatch{m.group, m.kind}; }

// Kind 1 with the style when the rest names an added style other than clear formatting.
StyleMatch removed_style(StyleMatch rest) {
  if (rest.kind == StyleMatch::kAdd && rest.value != static_cast<std::uint8_t>(FormatStyle::ClearFormatting)) {
    return StyleMatch{StyleMatch::kRemove, rest.value};
  }
  return StyleMatch{};
}

StyleMatch removal_reading(std::span<const std::string> words, bool fuzzy) {
  const std::optional<Words> rest = removal_rest(words);
  if (!rest || rest->empty()) return StyleMatch{};
  StyleMatch m = removed_style(lookup_style(*rest));
  if (!m.found() && fuzzy) m = removed_style(lookup_style_fuzzy(*rest));
  return m;
}

bool allowed_prefix_word(const PhraseLexicon& lex, const std::string& w) {
  return lex.ignorable_words.contains(w) || lex.list_units.contains(w) ||
         lex.degree_words.contains(w) || lex.vague_nouns.contains(w) ||
         lex.translate_lead_words.contains(w) || lex.connector_words.contains(w) ||
         lex.articles.contains(w) || lex.translate_words.contains(w) ||
         std::find(kTranslationObjects.begin(), kTranslationObjects.end(), w) !=
             kTranslationObjects.end();
}

// The longest language that begins at `at`: its English name and word count.
std::optional<std::pair<std::string, std::size_t>> language_at(std::span<const std::string> words,
                                                               std::size_t at) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::size_t most = std::min(lex.language_phrase_words, words.size() - at);
  for (std::size_t n = most; n >= 1; --n) {
    const auto it = lex.language_targets.find(join_words(words.subspan(at, n)));
    if (it != lex.language_targets.end()) return std::make_pair(it->second, n);
  }
  return std::nullopt;
}

}  // namespace

// The rest of a removal phrasing: the words after a leading remove phrase, or before a trailing
// remove word ("take" dropped from the front); nothing when neither frames the words.
std::optional<std::vector<std::string>> removal_rest(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  if (const auto n = longest_phrase_at(words, 0, lex.negation_words)) {
    return Words(words.begin() + static_cast<std::ptrdiff_t>(*n), words.end());
  }
  if (const auto n = longest_phrase_at_end(words, words.size(), lex.trailing_removal_words)) {
    Words rest(words.begin(), words.end() - static_cast<std::ptrdiff_t>(*n));
    if (rest.size() > 1 && rest.front() == "take") rest.erase(rest.begin());
    return rest;
  }
  return std::nullopt;
}

StyleMatch lookup_style(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::string key = format_phrase_key(lex, words);
  if (key.empty()) return StyleMatch{};
  const auto it = lex.format_phrases.find(key);
  return it == lex.format_phrases.end() ? StyleMatch{} : match_of(it->second);
}

namespace {

// The format phrases a near miss may stand for (more than four letters, not a style adjective),
// with their lengths in characters, in the lexicon's own order; read once.
struct FuzzyPhrase {
  const std::string* phrase;
  const FormatMeaning* meaning;
  std::size_t length;
};
const std::vector<FuzzyPhrase>& fuzzy_phrases() {
  static const std::vector<FuzzyPhrase> phrases = [] {
    const PhraseLexicon& lex = phrase_lexicon();
    std::vector<FuzzyPhrase> out;
    for (const auto& [phrase, meaning] : lex.format_phrases) {
      if (letters_without_spaces(phrase) <= 4 || lex.style_adjectives.contains(phrase)) continue;
      out.push_back({&phrase, &meaning, char_count(phrase)});
    }
    return out;
  }();
  return phrases;
}

}  // namespace

StyleMatch lookup_style_fuzzy(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::string j = format_phrase_key(lex, words);
  if (letters_without_spaces(j) <= 3) return StyleMatch{};
  const std::size_t j_len = char_count(j);
  std::optional<StyleMatch> answer;
  for (const FuzzyPhrase& p : fuzzy_phrases()) {
    if ((p.length > j_len ? p.length - j_len : j_len - p.length) > 1) continue;
    if (edit_distance(j, *p.phrase) > 1) continue;
    const StyleMatch m = match_of(*p.meaning);
    if (answer && *answer != m) return StyleMatch{};
    answer = m;
  }
  return answer.value_or(StyleMatch{});
}

StyleMatch style_request(std::span<const std::string> words, bool fuzzy) {
  if (words.empty()) return StyleMatch{};
  const Words u = without_words_in(words, phrase_lexicon().list_units);
  if (const StyleMatch m = lookup_style(words); m.found()) return m;
  if (const StyleMatch m = lookup_style(u); m.found()) return m;
  if (const StyleMatch m = removal_reading(words, false); m.found()) return m;
  if (const StyleMatch m = removal_reading(u, false); m.found()) return m;
  if (!fuzzy) return StyleMatch{};
  if (const StyleMatch m = lookup_style_fuzzy(words); m.found()) return m;
  if (const StyleMatch m = lookup_style_fuzzy(u); m.found()) return m;
  if (const StyleMatch m = removal_reading(words, true); m.found()) return m;
  return removal_reading(u, true);
}

std::optional<std::vector<std::string>> strip_target_tail(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto k = longest_phrase_at_end(words, words.size(), lex.object_phrases);
  if (!k || words.size() < *k + 2) return std::nullopt;
  const std::size_t preposition = words.size() - *k - 1;
  if (!lex.place_prepositions.contains(words[preposition])) return std::nullopt;
  Words out(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(preposition));
  if (out.size() >= 2 && lex.add_verbs.contains(out.front())) out.erase(out.begin());
  return out;
}

std::optional<std::string> language_at_end(std::span<const std::string> words, std::size_t n) {
  if (n == 0 || n > words.size()) return std::nullopt;
  const PhraseLexicon& lex = phrase_lexicon();
  const auto it = lex.language_targets.find(join_words(words.subspan(words.size() - n)));
  if (it == lex.language_targets.end()) return std::nullopt;
  return it->second;
}

std::optional<EditStep> translation_request(std::span<const std::string> input) {
  const PhraseLexicon& lex = phrase_lexicon();
  Words words(input.begin(), input.end());
  while (const auto n = longest_phrase_at_end(words, words.size(), lex.polite_closers)) {
    words.resize(words.size() - *n);
  }
  bool dropped_verb = false;
  bool dropped_language_word = false;
  if (words.size() >= 2) {
    while (words.size() > 1 && lex.translate_words.contains(words.back())) {
      words.pop_back();
      dropped_verb = true;
    }
    if (words.size() >= 2 && lex.language_nouns.contains(words.back())) {
      words.pop_back();
      dropped_language_word = true;
    }
  }
  std::optional<std::string> language;
  std::size_t language_words = 0;
  for (std::size_t n = std::min(lex.language_phrase_words, words.size()); n >= 1 && !language; --n) {
    language = language_at_end(words, n);
    language_words = n;
  }
  if (!language) return std::nullopt;

  Words prefix(words.begin(), words.end() - static_cast<std::ptrdiff_t>(language_words));
  while (!prefix.empty() && lex.articles.contains(prefix.back())) prefix.pop_back();
  if (!prefix.empty() && lex.from_words.contains(prefix.back())) {
    prefix.pop_back();
    return translation_request(prefix);
  }
  const bool into_cue = !prefix.empty() && lex.connector_words.contains(prefix.back());

  Words kept;
  for (std::size_t i = 0; i < prefix.size();) {
    if (lex.from_words.contains(prefix[i])) {
      std::size_t j = i + 1;
      while (j < prefix.size() && lex.articles.contains(prefix[j])) ++j;
      if (j < prefix.size()) {
        if (const auto source = language_at(prefix, j)) {
          i = j + source->second;
          continue;
        }
      }
    }
    kept.push_back(prefix[i]);
    ++i;
  }
  const bool has_verb = std::any_of(kept.begin(), kept.end(), [&](const std::string& w) {
    return lex.translate_words.contains(w);
  });
  if (!has_verb && !into_cue && !dropped_verb && !dropped_language_word) return std::nullopt;
  for (const std::string& w : kept) {
    if (!allowed_prefix_word(lex, w)) return std::nullopt;
  }
  if (*language == "British English") return edit_command_instruction(EditCommand::BritishSpelling);
  if (*language == "American English") return edit_command_instruction(EditCommand::AmericanSpelling);
  return InstructionStep{translation_label(trim_white_space(*language)), kRegisterOther};
}

EditStep style_step(StyleMatch m) {
  if (m.kind == StyleMatch::kTransform) return TransformStep{static_cast<TransformKind>(m.value)};
  return FormatStep{m.kind == StyleMatch::kRemove, static_cast<FormatStyle>(m.value)};
}

}  // namespace vireth::text
