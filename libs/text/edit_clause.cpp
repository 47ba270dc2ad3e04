// Edit clause parsing, the command phrase lookups and the register of free-form instructions.
#include "text/edit_clause.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "text/phrase_edits.h"
#include "text/phrase_lexicon.h"
#include "text/style_requests.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

using Words = std::vector<std::string>;

constexpr std::size_t kFuzzyMinimumLetters = 7;


Words split_key(const std::string& key) {
  Words out;
  std::size_t from = 0;
  while (from <= key.size()) {
    const std::size_t at = key.find(' ', from);
    out.push_back(key.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

// The keys of the command phrase table split into words, grouped by word count; built once.
struct FuzzyKey {
  Words words;
  EditCommand id;
};
const std::unordered_map<std::size_t, std::vector<FuzzyKey>>& fuzzy_keys() {
  static const auto index = [] {
    std::unordered_map<std::size_t, std::vector<FuzzyKey>> out;
    for (const auto& [key, id] : phrase_lexicon().edit_command_phrases) {
      Words words = split_key(key);
      out[words.size()].push_back({std::move(words), id});
    }
    return out;
  }();
  return index;
}

Words without(std::span<const std::string> words, std::string_view w) {
  Words out;
  for (const std::string& x : words) {
    if (x != w) out.push_back(x);
  }
  return out;
}

std::optional<EditCommand> fuzzy_candidate(const Words& candidate) {
  std::size_t letters = 0;
  for (const std::string& w : candidate) letters += char_count(w);
  if (letters <= 6) return std::nullopt;
  const auto& index = fuzzy_keys();
  const auto group = index.find(candidate.size());
  if (group == index.end()) return std::nullopt;
  std::optional<EditCommand> answer;
  for (const FuzzyKey& key : group->second) {
    std::size_t fuzzy_pairs = 0;
    bool all = true;
    for (std::size_t i = 0; i < candidate.size() && all; ++i) {
      if (candidate[i] == key.words[i]) continue;
      const std::size_t key_len = char_count(key.words[i]);
      const std::size_t word_len = char_count(candidate[i]);
      const std::size_t diff = key_len > word_len ? key_len - word_len : word_len - key_len;
      if (key_len >= kFuzzyMinimumLetters && diff <= 1 &&
          edit_distance(candidate[i], key.words[i]) <= 1) {
        ++fuzzy_pairs;
      } else {
        all = false;
      }
    }
    if (!all || fuzzy_pairs != 1) continue;
    if (answer && *answer != key.id) return std::nullopt;
    answer = key.id;
  }
  return answer;
}

// The style reading of a clause: its content words, or the clause without a trailing target.
std::optional<EditStep> style_reading(std::span<const std::string> content,
                                      std::span<const std::string> w, bool fuzzy) {
  const PhraseLexicon& lex = phrase_lexicon();
  StyleMatch m = style_request(content, fuzzy);
  if (!m.found()) {
    if (const auto stripped = strip_target_tail(w)) {
      m = style_request(without_words_in(*stripped, lex.ignorable_words), fuzzy);
    }
  }
  if (!m.found()) return std::nullopt;
  return style_step(m);
}

ClauseReading steps_of(EditStep step) { return ClauseSteps{{std::move(step)}}; }

}  // namespace

EditCommand match_command_phrase(std::span<const std::string> words, bool fuzzy) {
  const PhraseLexicon& lex = phrase_lexicon();
  Words content;
  for (const std::string& w : words) {
    if (!lex.ignorable_words.contains(w) && !lex.degree_words.contains(w)) content.push_back(w);
  }
  if (content.empty()) return EditCommand::None;

  std::vector<Words> candidates{content};
  if (Words fewer = without(content, "more"); fewer.size() != content.size() && !fewer.empty()) {
    candidates.push_back(std::move(fewer));
  }
  const std::size_t plain = candidates.size();
  for (std::size_t i = 0; i < plain; ++i) {
    const Words& c = candidates[i];
    if (c.size() >= 2 && lex.rewrite_verbs.contains(c.front())) {
      candidates.emplace_back(c.begin() + 1, c.end());
    }
  }
  const std::size_t before_for = candidates.size();
  for (std::size_t i = 0; i < before_for; ++i) {
    if (in_word_list(candidates[i], "for")) candidates.push_back(without(candidates[i], "for"));
  }

  for (const Words& c : candidates) {
    std::optional<EditCommand> id;
    if (fuzzy) {
      id = fuzzy_candidate(c);
    } else if (const auto it = lex.edit_command_phrases.find(join_words(c));
               it != lex.edit_command_phrases.end()) {
      id = it->second;
    }
    if (!id) continue;
    if (c.size() == 1 && lex.message_words.contains(words[0]) &&
        !lex.ignorable_words.contains(words[0])) {
      return EditCommand::None;
    }
    return *id;
  }
  return EditCommand::None;
}

EditCommand classify_edit_command(std::span<const std::string> input, bool fuzzy) {
  const PhraseLexicon& lex = phrase_lexicon();
  Words words(input.begin(), input.end());
  while (const auto n = longest_phrase_at_end(words, words.size(), lex.polite_closers)) {
    words.resize(words.size() - *n);
  }
  if (words.empty()) return EditCommand::None;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    if ((w == "to" || w == "for" || w == "with" || w == "from") && words[i + 1] == "them") {
      return EditCommand::None;
    }
  }
  if (const EditCommand id = match_command_phrase(words, fuzzy); id != EditCommand::None) return id;
  if (const auto stripped = strip_target_tail(words)) return match_command_phrase(*stripped, fuzzy);
  return EditCommand::None;
}

std::uint8_t clause_register(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::array<std::pair<const PhraseList*, std::uint8_t>, 5> lists = {{
      {&lex.less_formal_phrases, kRegisterCasual},
      {&lex.cleanup_phrases, kRegisterCorrection},
      {&lex.notes_phrases, kRegisterList},
      {&lex.formal_words, kRegisterFormal},
      {&lex.casual_words, kRegisterCasual},
  }};
  std::vector<bool> marked(words.size(), false);
  std::vector<std::uint8_t> registers;
  for (const auto& [list, reg] : lists) {
    std::size_t pos = 0;
    while (pos < words.size()) {
      std::size_t best = 0;
      for (const Phrase& p : *list) {
        if (p.size() <= best || pos + p.size() > words.size()) continue;
        if (!std::equal(p.begin(), p.end(), words.begin() + static_cast<std::ptrdiff_t>(pos))) continue;
        if (std::any_of(marked.begin() + static_cast<std::ptrdiff_t>(pos),
                        marked.begin() + static_cast<std::ptrdiff_t>(pos + p.size()),
                        [](bool b) { return b; })) {
          continue;
        }
        best = p.size();
      }
      if (best == 0) {
        ++pos;
        continue;
      }
      std::fill(marked.begin() + static_cast<std::ptrdiff_t>(pos),
                marked.begin() + static_cast<std::ptrdiff_t>(pos + best), true);
      if (std::find(registers.begin(), registers.end(), reg) == registers.end()) {
        registers.push_back(reg);
      }
      pos += best;
    }
  }
  if (registers.empty()) return kNoRegister;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!marked[i] && !lex.description_words.contains(words[i])) return kNoRegister;
  }
  return registers.size() == 1 ? registers.front() : kRegisterOther;
}

bool looks_like_edit_request(std::span<const WordToken> tokens) {
  const PhraseLexicon& lex = phrase_lexicon();
  const Words w = token_texts(tokens);
  if (longest_phrase_at(w, 0, lex.edit_verbs)) return true;
  const bool joined = std::any_of(tokens.begin(), tokens.end(),
                                  [](const WordToken& t) { return t.joined; });
  bool target = false;
  for (std::size_t i = 0; i < w.size() && !target; ++i) {
    target = longest_phrase_at(w, i, lex.short_objects).has_value();
  }
  if (!joined && !target) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (longest_phrase_at(w, i, lex.edit_verbs)) return true;
  }
  return false;
}

ClauseReading parse_edit_clause(std::span<const WordToken> tokens, std::string_view text) {
  const PhraseLexicon& lex = phrase_lexicon();
  Words w = token_texts(tokens);
  for (const CompoundJoin& join : lex.compound_joins) {
    Words joined;
    for (std::size_t i = 0; i < w.size();) {
      if (!join.words.empty() && i + join.words.size() <= w.size() &&
          std::equal(join.words.begin(), join.words.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) {
        joined.push_back(join.joined);
        i += join.words.size();
      } else {
        joined.push_back(w[i]);
        ++i;
      }
    }
    w = std::move(joined);
  }

  for (const InlineCommandPhrase& quick : lex.inline_commands) {
    if (quick.words != w) continue;
    if (auto tone = tone_instruction(static_cast<std::uint8_t>(quick.kind))) return steps_of(std::move(*tone));
    return ClauseQuickPhrase{};
  }

  const Words content = without_words_in(w, lex.ignorable_words);
  if (content.empty()) return ClauseNotEdit{};

  if (auto step = style_reading(content, w, false)) return steps_of(std::move(*step));
  if (in_word_list(content, "for")) {
    if (const StyleMatch m = style_request(without(content, "for"), false); m.found()) {
      return steps_of(style_step(m));
    }
  }
  if (const EditCommand id = classify_edit_command(w, false); id != EditCommand::None) {
    return steps_of(edit_command_instruction(id));
  }
  if (auto translation = translation_request(w)) return steps_of(std::move(*translation));
  if (auto step = style_reading(content, w, true)) return steps_of(std::move(*step));
  if (const EditCommand id = classify_edit_command(w, true); id != EditCommand::None) {
    return steps_of(edit_command_instruction(id));
  }
  if (auto steps = phrase_edit_request(tokens, text)) return ClauseSteps{std::move(*steps)};

  const std::uint8_t reg = clause_register(w);
  if (reg == kNoRegister) {
    if (looks_like_edit_request(tokens)) return ClauseFreeForm{span_text(tokens, text), kRegisterOther};
    return ClauseNotEdit{};
  }
  return ClauseFreeForm{span_text(tokens, text), reg};
}

}  // namespace vireth::text
