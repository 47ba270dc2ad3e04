// The meaning lookup over the idiom list, the system dictionary (a local DICT server on Linux) and
// the meaning lists (see dictionary_lookup.h).
#include "assistant/knowledge/mac_dict/dictionary_lookup.h"

#include <algorithm>
#include <vector>

#include "assistant/knowledge/mac_dict/dict_server.h"
#include "assistant/knowledge/tables.h"
#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using text::ask::MeaningEntry;
using text::ask::MeaningTable;

constexpr std::string_view kPartOfSpeechWords[] = {"noun",        "verb",         "adjective",
                                                   "adverb",      "pronoun",      "preposition",
                                                   "conjunction", "abbreviation", "plural noun"};
constexpr std::string_view kUsageLabels[] = {"informal",
                                             "British English",
                                             "North American English",
                                             "mainly British English",
                                             "mainly North American English",
                                             "dated",
                                             "humorous",
                                             "archaic",
                                             "formal",
                                             "literary",
                                             "vulgar slang",
                                             "derogatory",
                                             "proverb",
                                             "[usually in imperative]",
                                             "[as modifier]",
                                             "[with object]",
                                             "[no object]",
                                             "[usually as adjective]"};
constexpr std::string_view kUnsearchedWords[] = {
    "a",   "an",   "the", "to",   "of",   "in",    "on",    "at",       "up",    "out",   "off",
    "for", "with", "by",  "your", "my",   "his",   "her",   "their",    "our",   "someone's", "one's",
    "someone", "it", "is", "and", "or",  "be",    "over",  "down",     "into",  "as"};
constexpr std::string_view kSenseCutMarks[] = {": ", " \u2022 ", ". "};
constexpr std::size_t kMaxDictionaryTerm = 80;
constexpr std::size_t kMaxDictionaryCalls = 8;
constexpr std::uint8_t kDictionarySource = 3;

std::string_view trim_start(std::string_view text) { return text::trim_white_space_start(text); }

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t count_spaces(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')); }

std::optional<MeaningEntry> from_lists(std::span<const MeaningTable> lists, std::size_t index,
                                       const std::vector<std::string>& forms) {
  for (const std::string& form : forms)
    if (auto hit = text::ask::lookup_meaning(lists, index, form)) return hit;
  return std::nullopt;
}

MeaningEntry dictionary_answer(std::string term, std::string meaning) {
  MeaningEntry out;
  out.pos = term.find(' ') != std::string::npos ? "i" : "";
  out.term = std::move(term);
  out.glosses = {std::move(meaning)};
  out.tag = kDictionarySource;
  return out;
}

std::optional<MeaningEntry> one_word_definition(std::string_view term, const std::vector<std::string>& forms,
                                                const DefinitionSource& dictionary) {
  const auto definition = dictionary(term);
  if (!definition) return std::nullopt;
  const std::string_view def = *definition;
  const std::size_t bar = def.find(" | ");
  const std::string_view headword = text::trim_white_space(def.substr(0, bar));
  const std::string_view rest = bar == std::string_view::npos ? std::string_view{} : def.substr(bar + 3);
  const bool same = text::ascii_iequals(headword, term) ||
                    std::any_of(forms.begin(), forms.end(), [&](const std::string& f) { return text::ascii_iequals(headword, f); });
  if (!same) return std::nullopt;
  const std::size_t second = rest.find(" | ");
  std::string_view body = trim_start(second == std::string_view::npos ? rest : rest.substr(second + 3));
  for (std::string_view pos : kPartOfSpeechWords) {
    if (!body.starts_with(pos)) continue;
    body = trim_start(body.substr(pos.size()));
    break;
  }
  while (true) {
    body = trim_start(body);
    const char close = body.starts_with('[') ? ']' : body.starts_with('(') ? ')' : '\0';
    if (!close) break;
    const std::size_t end = body.find(close);
    if (end == std::string_view::npos) break;
    body = body.substr(end + 1);
  }
  while (body.starts_with("1 ")) body.remove_prefix(2);
  if (auto meaning = clean_sense(trim_start(body))) return dictionary_answer(std::string(headword), std::move(*meaning));
  return std::nullopt;
}

// The first counting occurrence of a phrase after the heading whose following text gives a meaning.
std::optional<std::string> phrase_sense(std::string_view definition, std::size_t from, std::string_view phrase) {
  const std::string lowered = text::ascii_lower(definition);
  for (std::size_t at = lowered.find(phrase, from); at != std::string::npos; at = lowered.find(phrase, at + 1)) {
    const std::size_t end = at + phrase.size();
    if (at > 0 && ascii_alnum(lowered[at - 1])) continue;
    if (end < lowered.size() && ascii_alnum(lowered[end])) continue;
    if (auto meaning = clean_sense(definition.substr(end))) return meaning;
  }
  return std::nullopt;
}

std::optional<MeaningEntry> phrase_definition(std::string_view term, const std::vector<std::string>& forms,
                                              const DefinitionSource& dictionary) {
  std::vector<std::string> phrases = {text::lowercase_full(term)};
  for (const std::string& form : forms)
    if (std::find(phrases.begin(), phrases.end(), form) == phrases.end()) phrases.push_back(form);
  std::vector<std::string> looked_up;
  for (const std::string& phrase : phrases) {
    for (std::string_view word : text::shape::split_words(phrase)) {
      word = text::trim_outside(word, text::is_letter_or_digit);
      if (word.size() < 2 || std::find(std::begin(kUnsearchedWords), std::end(kUnsearchedWords), word) != std::end(kUnsearchedWords) ||
          std::find(looked_up.begin(), looked_up.end(), word) != looked_up.end())
        continue;
      looked_up.emplace_back(word);
      if (looked_up.size() > kMaxDictionaryCalls) return std::nullopt;
      const auto definition = dictionary(word);
      if (!definition) continue;
      const std::string lowered = text::ascii_lower(*definition);
      std::size_t heading = lowered.find("phrases");
      if (heading == std::string::npos) heading = lowered.find("phrasal verbs");
      if (heading == std::string::npos) continue;
      for (const std::string& candidate : phrases) {
        if (text::shape::split_words(candidate).size() < 2) continue;
        if (auto meaning = phrase_sense(*definition, heading, candidate)) return dictionary_answer(candidate, std::move(*meaning));
      }
    }
  }
  return std::nullopt;
}

std::optional<MeaningEntry> tolerant_match(std::span<const MeaningTable> lists, const std::vector<std::string>& forms) {
  struct Best {
    std::size_t list;
    std::string key;
    std::size_t distance;
  };
  std::optional<Best> best;
  for (const std::string& form : forms) {
    if (form.find(' ') == std::string::npos) continue;
    const std::u32string form_chars = text::to_scalars(form);
    const std::size_t n = form_chars.size();
    const std::size_t allowance = std::max<std::size_t>(2, n / 5);
    const std::size_t spaces = count_spaces(form);
    const auto form_words = text::split_pieces(form, " ");
    for (std::size_t index = 0; index < lists.size(); ++index) {
      const MeaningTable& list = lists[index];
      for (std::size_t i = 0; i < list.line_starts.size(); ++i) {
        const std::string_view line = text::ask::meaning_table_line(list, i);
        const std::string_view key = line.substr(0, line.find('\t'));
        if (count_spaces(key) != spaces) continue;
        const std::u32string key_chars = text::to_scalars(key);
        const std::size_t length = key_chars.size();
        if ((length > n ? length - n : n - length) > allowance) continue;
        const std::size_t d = text::ask::char_edit_distance(form_chars, key_chars);
        if (d == 0 || d > allowance) continue;
        const auto key_words = text::split_pieces(key, " ");
        bool words_close = key_words.size() == form_words.size();
        for (std::size_t w = 0; words_close && w < form_words.size(); ++w) {
          const std::u32string a = text::to_scalars(form_words[w]);
          const std::u32string b = text::to_scalars(key_words[w]);
          const std::size_t limit = a.size() > 4 ? 2 : 1;
          words_close = !a.empty() && !b.empty() && a.front() == b.front() && text::ask::char_edit_distance(a, b) <= limit;
        }
        if (!words_close) continue;
        if (!best || d < best->distance || (d == best->distance && index < best->list))
          best = Best{index, std::string(key), d};
      }
    }
  }
  if (!best) return std::nullopt;
  return text::ask::lookup_meaning(lists, best->list, best->key);
}

}  // namespace

std::optional<std::string> dictionary_definition(std::string_view text) { return dict_server_definition(text); }

std::optional<std::string> clean_sense(std::string_view text) {
  std::string_view s = trim_start(text);
  if (s.starts_with('|')) {
    const std::size_t second = s.find('|', 1);
    s = second == std::string_view::npos ? s.substr(1) : s.substr(second + 1);
    s = trim_start(s);
  }
  if (s.starts_with("(also")) {
    const std::size_t close = s.find(')');
    if (close != std::string_view::npos) s = s.substr(close + 1);
    s = trim_start(s);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view label : kUsageLabels) {
      if (!s.starts_with(label)) continue;
      s.remove_prefix(label.size());
      while (!s.empty() && (s.front() == ',' || s.front() == ' ')) s.remove_prefix(1);
      s = trim_start(s);
      changed = true;
    }
  }
  std::size_t cut = s.size();
  for (std::string_view mark : kSenseCutMarks) cut = std::min(cut, s.find(mark) == std::string_view::npos ? s.size() : s.find(mark));
  s = text::trim_white_space(s.substr(0, cut));
  while (!s.empty() && (s.back() == ':' || s.back() == '.')) s.remove_suffix(1);
  s = text::trim_white_space(s);
  if (s.size() < 3 || s.size() > 300) return std::nullopt;
  return std::string(s);
}

std::optional<MeaningEntry> mac_dictionary_lookup(std::string_view term, std::span<const MeaningTable> lists,
                                                  const DefinitionSource& dictionary) {
  const std::vector<std::string> forms = text::ask::english_word_forms(term);
  if (auto hit = from_lists(lists, 0, forms)) return hit;
  const std::string_view trimmed = text::trim_white_space(term);
  if (dictionary && !trimmed.empty() && trimmed.size() <= kMaxDictionaryTerm) {
    const bool one_word = std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }) &&
                          text::shape::split_words(trimmed).size() == 1;
    auto found = one_word ? one_word_definition(trimmed, forms, dictionary) : phrase_definition(trimmed, forms, dictionary);
    if (found) return found;
  }
  for (std::size_t index = 0; index < lists.size(); ++index)
    if (auto hit = from_lists(lists, index, forms)) return hit;
  return tolerant_match(lists, forms);
}

std::optional<MeaningEntry> mac_dictionary_lookup(std::string_view term) {
  auto& tables = knowledge_tables();
  return mac_dictionary_lookup(term, tables.meaning_lists(), tables.system_dictionary());
}

}  // namespace vireth::knowledge
