// Phrase and count edit requests.
#include "text/phrase_edits.h"

#include <algorithm>
#include <limits>

#include "text/phrase_lexicon.h"
#include "text/style_requests.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

using Words = std::vector<std::string>;
using Steps = std::vector<EditStep>;

constexpr std::uint64_t kMaxCount = 100;
constexpr std::uint8_t kStrikethrough = 3;

bool starts_with_at(std::span<const std::string> words, std::size_t at, const Phrase& phrase) {
  return !phrase.empty() && at + phrase.size() <= words.size() &&
         std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<std::ptrdiff_t>(at));
}

// The first position from `from` at which a phrase of the list begins, with its length.
std::optional<std::pair<std::size_t, std::size_t>> first_phrase_from(
    std::span<const std::string> words, std::size_t from, const PhraseList& phrases) {
  for (std::size_t p = from; p < words.size(); ++p) {
    if (const auto n = longest_phrase_at(words, p, phrases)) return std::make_pair(p, *n);
  }
  return std::nullopt;
}

Steps one_edit(TextEdit edit) { return Steps{EditStep{std::move(edit)}}; }

std::optional<Steps> delete_reading(std::span<const WordToken> tokens, std::string_view text,
                                    std::span<const std::string> w, std::size_t verb) {
  const PhraseLexicon& lex = phrase_lexicon();
  const Words r = skip_articles(w.subspan(verb));
  std::size_t at = 0;
  std::optional<std::uint64_t> count;
  if (const auto c = parse_count(r, 0)) {
    count = c->first;
    at = c->second;
  }
  if (at < r.size() && lex.last_words.contains(r[at])) {
    ++at;
    if (!count) {
      if (const auto c = parse_count(r, at)) {
        count = c->first;
        at += c->second;
      }
    }
    if (at < r.size() && r[at] == "of") ++at;
    if (at + 1 != r.size()) return std::nullopt;
    const std::uint64_t n = count.value_or(1);
    if (n < 1 || n > kMaxCount) return std::nullopt;
    const std::string& unit = r[at];
    if (lex.word_words.contains(unit)) return one_edit(DeleteLastWords{static_cast<std::size_t>(n)});
    if (lex.sentence_words.contains(unit)) {
      return one_edit(DeleteLastSentences{static_cast<std::size_t>(n)});
    }
    if (lex.paragraph_words.contains(unit) && n == 1) return one_edit(DeleteLastParagraph{});
    return std::nullopt;
  }
  if (const auto phrase = quoted_phrase(tokens.subspan(verb), text, true)) {
    return one_edit(DeletePhrase{*phrase});
  }
  return std::nullopt;
}

std::optional<Steps> replace_reading(std::span<const WordToken> tokens, std::string_view text,
                                     std::span<const std::string> w) {
  for (const ReplacePair& pair : phrase_lexicon().replace_pairs) {
    if (!starts_with_at(w, 0, pair.verb) || pair.verb.size() >= w.size()) continue;
    const std::size_t v = pair.verb.size();
    for (std::size_t p = v + 1; p < w.size(); ++p) {
      if (!starts_with_at(w, p, pair.connector) || p + pair.connector.size() >= w.size()) continue;
      const auto phrase = quoted_phrase(tokens.subspan(v, p - v), text, false);
      const auto replacement = quoted_phrase(tokens.subspan(p + pair.connector.size()), text, false);
      if (phrase && replacement) return one_edit(ReplacePhrase{*phrase, *replacement});
      break;
    }
  }
  return std::nullopt;
}

std::optional<Steps> instead_reading(std::span<const WordToken> tokens, std::string_view text,
                                     std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  if (w.size() <= 3 || !lex.use_verbs.contains(w[0])) return std::nullopt;
  const auto at = first_phrase_from(w, 2, lex.instead_of_phrases);
  if (!at) return std::nullopt;
  const auto replacement = quoted_phrase(tokens.subspan(1, at->first - 1), text, false);
  const auto phrase = quoted_phrase(tokens.subspan(at->first + at->second), text, false);
  if (phrase && replacement) return one_edit(ReplacePhrase{*phrase, *replacement});
  return std::nullopt;
}

std::optional<Steps> insert_reading(std::span<const WordToken> tokens, std::string_view text,
                                    std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto verb = longest_phrase_at(w, 0, lex.insert_verbs);
  if (!verb) return std::nullopt;
  for (std::size_t p = *verb + 1; p < w.size(); ++p) {
    const auto before = longest_phrase_at(w, p, lex.before_words);
    const auto after = before ? std::nullopt : longest_phrase_at(w, p, lex.after_words);
    if (!before && !after) continue;
    const std::size_t len = before ? *before : *after;
    const auto inserted = quoted_phrase(tokens.subspan(*verb, p - *verb), text, false);
    const auto anchor = quoted_phrase(tokens.subspan(p + len), text, false);
    if (inserted && anchor) return one_edit(InsertText{*inserted, *anchor, before.has_value()});
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Steps> select_reading(std::span<const WordToken> tokens, std::string_view text,
                                    std::span<const std::string> w) {
  const auto verb = longest_phrase_at(w, 0, phrase_lexicon().select_verbs);
  if (!verb) return std::nullopt;
  if (is_last_sentence(w.subspan(*verb))) return one_edit(SelectLastSentence{});
  if (const auto phrase = quoted_phrase(tokens.subspan(*verb), text, true)) {
    return one_edit(SelectPhrase{*phrase});
  }
  return std::nullopt;
}

std::optional<Steps> style_verb_reading(std::span<const WordToken> tokens, std::string_view text,
                                        std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  const StyleVerb* style = nullptr;
  for (const StyleVerb& v : lex.style_verbs) {
    if (starts_with_at(w, 0, v.words) && (!style || v.words.size() > style->words.size())) style = &v;
  }
  if (style) {
    std::span<const WordToken> phrase = tokens.subspan(style->words.size());
    if (style->style == kStrikethrough) {
      while (!phrase.empty() && (phrase.back().text == "out" || phrase.back().text == "off" ||
                                 phrase.back().text == "through")) {
        phrase = phrase.first(phrase.size() - 1);
      }
    }
    return style_on_phrase(phrase, text, style->style,
                           style->off ? PhraseStyleMode::Remove : PhraseStyleMode::Add);
  }
  const CaseVerb* case_verb = nullptr;
  for (const CaseVerb& v : lex.case_verbs) {
    if (starts_with_at(w, 0, v.words) && (!case_verb || v.words.size() > case_verb->words.size())) {
      case_verb = &v;
    }
  }
  if (!case_verb) return std::nullopt;
  return style_on_phrase(tokens.subspan(case_verb->words.size()), text, case_verb->kind,
                         PhraseStyleMode::Transform);
}

// A removal phrasing (remove bold, take bold off) that names an added style 0–3.
std::optional<std::uint8_t> removed_basic_style(std::span<const std::string> words) {
  const std::optional<Words> rest = removal_rest(words);
  if (!rest) return std::nullopt;
  const StyleMatch m = lookup_style(*rest);
  if (m.kind == StyleMatch::kAdd && m.value <= kStrikethrough) return m.value;
  return std::nullopt;
}

std::optional<Steps> make_reading(std::span<const WordToken> tokens, std::string_view text,
                                  std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  if (w.size() <= 2 || !lex.make_verbs.contains(w[0]) || w[1] == "sure") return std::nullopt;
  for (std::size_t k = 2; k < w.size(); ++k) {
    const Words style_words = without_words_in(w.subspan(k), lex.ignorable_words);
    if (style_words.empty()) continue;
    const std::span<const WordToken> phrase = tokens.subspan(1, k - 1);
    const StyleMatch m = lookup_style(style_words);
    if (m.kind == StyleMatch::kAdd || m.kind == StyleMatch::kRemove) {
      if (m.value > kStrikethrough) return std::nullopt;
      return style_on_phrase(phrase, text, m.value,
                             m.kind == StyleMatch::kAdd ? PhraseStyleMode::Add
                                                        : PhraseStyleMode::Remove);
    }
    if (m.kind == StyleMatch::kTransform) {
      if (m.value > static_cast<std::uint8_t>(TransformKind::CapitaliseFirst)) return std::nullopt;
      return style_on_phrase(phrase, text, m.value, PhraseStyleMode::Transform);
    }
    if (const auto removed = removed_basic_style(style_words)) {
      return style_on_phrase(phrase, text, *removed, PhraseStyleMode::Remove);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> skip_articles(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  std::size_t i = 0;
  while (i < words.size() && (lex.articles.contains(words[i]) || words[i] == "my")) ++i;
  return Words(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
}

bool is_last_sentence(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const Words rest = skip_articles(words);
  return rest.size() == 2 && lex.last_words.contains(rest[0]) && lex.sentence_words.contains(rest[1]);
}

std::optional<std::pair<std::uint64_t, std::size_t>> parse_count(std::span<const std::string> words,
                                                                 std::size_t at) {
  if (at >= words.size()) return std::nullopt;
  std::string_view digits = words[at];
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t value = 0;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
      value = value * 10 + d;
    }
    return std::make_pair(value, std::size_t{1});
  }
  if (words[at] == "a" && at + 1 < words.size() && words[at + 1] == "couple") {
    return std::make_pair(std::uint64_t{2}, std::size_t{2});
  }
  const PhraseLexicon& lex = phrase_lexicon();
  if (const auto it = lex.count_words.find(words[at]); it != lex.count_words.end()) {
    return std::make_pair(std::uint64_t{it->second}, std::size_t{1});
  }
  return std::nullopt;
}

std::optional<std::string> quoted_phrase(std::span<const WordToken> tokens, std::string_view text,
                                         bool refuse_styles) {
  const PhraseLexicon& lex = phrase_lexicon();
  const Words all = token_texts(tokens);
  const auto marker = longest_phrase_at(all, 0, lex.word_nouns);
  const std::span<const WordToken> rest = tokens.subspan(marker.value_or(0));
  if (rest.empty()) return std::nullopt;
  if (!marker) {
    const Words w = token_texts(rest);
    if (lex.demonstratives.contains(w[0]) || lex.stop_words.contains(w[0])) return std::nullopt;
    const bool all_empty = std::all_of(w.begin(), w.end(), [&](const std::string& x) {
      return lex.ignorable_words.contains(x) || lex.list_units.contains(x) ||
             lex.vague_nouns.contains(x);
    });
    if (all_empty) return std::nullopt;
    const bool names_part = std::any_of(w.begin(), w.end(), [&](const std::string& x) {
      return lex.unit_words.contains(x) || lex.last_words.contains(x);
    });
    if (names_part) return std::nullopt;
    if (refuse_styles && style_request(without_words_in(w, lex.ignorable_words), false).found()) {
      return std::nullopt;
    }
  }
  std::string phrase = span_text(rest, text);
  if (is_blank(phrase)) return std::nullopt;
  return phrase;
}

std::optional<std::vector<EditStep>> style_on_phrase(std::span<const WordToken> tokens,
                                                     std::string_view text, std::uint8_t value,
                                                     PhraseStyleMode mode) {
  if (tokens.empty()) return std::nullopt;
  const bool remove = mode == PhraseStyleMode::Remove;
  if (is_last_sentence(token_texts(tokens))) {
    Steps steps{EditStep{TextEdit{SelectLastSentence{}}}};
    if (mode == PhraseStyleMode::Transform) {
      steps.emplace_back(TransformStep{static_cast<TransformKind>(value)});
    } else {
      steps.emplace_back(FormatStep{remove, static_cast<FormatStyle>(value)});
    }
    return steps;
  }
  const auto phrase = quoted_phrase(tokens, text, true);
  if (!phrase) return std::nullopt;
  if (mode == PhraseStyleMode::Transform) {
    return one_edit(TransformPhrase{*phrase, static_cast<TransformKind>(value)});
  }
  return one_edit(FormatPhrase{*phrase, remove, static_cast<FormatStyle>(value)});
}

std::optional<std::vector<EditStep>> phrase_edit_request(std::span<const WordToken> tokens,
                                                         std::string_view text) {
  const Words w = token_texts(tokens);
  if (const auto verb = longest_phrase_at(w, 0, phrase_lexicon().delete_verbs)) {
    if (auto steps = delete_reading(tokens, text, w, *verb)) return steps;
  }
  if (auto steps = replace_reading(tokens, text, w)) return steps;
  if (auto steps = instead_reading(tokens, text, w)) return steps;
  if (auto steps = insert_reading(tokens, text, w)) return steps;
  if (auto steps = select_reading(tokens, text, w)) return steps;
  if (auto steps = style_verb_reading(tokens, text, w)) return steps;
  return make_reading(tokens, text, w);
}

}  // namespace vireth::text
