// Edit-command recognition: word preparation, quick commands, styles in a row, compound commands
// and the whole-text command test.
#include "text/edit_command.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/edit_clause.h"
#include "text/phrase_lexicon.h"
#include "text/style_requests.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {
namespace {

using Words = std::vector<std::string>;
using Tokens = std::vector<WordToken>;
using Steps = std::vector<EditStep>;

constexpr std::size_t kQuickFuzzyPhraseLetters = 5;
constexpr std::size_t kQuickFuzzySpokenLetters = 4;
constexpr std::array<std::string_view, 6> kStyleTailPrepositions = {"on", "in", "to",
                                                                   "off", "for", "from"};

// The verb groups of the whole-text test, by tag.
constexpr std::uint8_t kGroupMake = 0;
constexpr std::uint8_t kGroupTurn = 1;
constexpr std::uint8_t kGroupTranslate = 2;
constexpr std::uint8_t kGroupSingle = 3;
constexpr std::uint8_t kGroupRewrite = 4;
constexpr std::uint8_t kGroupClean = 5;


bool equals_phrase(std::span<const std::string> words, const PhraseList& list) {
  return std::any_of(list.begin(), list.end(), [&](const Phrase& p) {
    return p.size() == words.size() && std::equal(p.begin(), p.end(), words.begin());
  });
}

Words drop_leading_articles(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  std::size_t i = 0;
  while (i < words.size() && lex.articles.contains(words[i])) ++i;
  return Words(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
}

bool names_style(std::span<const std::string> words) {
  const Words content = without_words_in(words, phrase_lexicon().ignorable_words);
  return !content.empty() && style_request(content, false).found();
}

// "into French": a language preposition, articles, then one of the language names.
bool into_language(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto n = longest_phrase_at(words, 0, lex.translate_into_words);
  if (!n) return false;
  return equals_phrase(drop_leading_articles(words.subspan(*n)), lex.language_names);
}

// "into bullet points", "as an email", "in French".
bool into_form_or_language(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto n = longest_phrase_at(words, 0, lex.into_words);
  if (!n) return false;
  std::span<const std::string> rest = words.subspan(*n);
  if (!rest.empty() && rest.back() == "um") rest = rest.first(rest.size() - 1);
  const Words object = drop_leading_articles(rest);
  return equals_phrase(object, lex.target_forms) || equals_phrase(object, lex.language_names) ||
         names_style(object);
}

bool make_object(std::span<const std::string> words) {
  const PhraseLexicon& lex = phrase_lexicon();
  std::size_t at = 0;
  while (at < words.size()) {
    if (const auto n = longest_phrase_at(words, at, lex.degree_phrases)) {
      at += *n;
    } else if (words[at] == "sound") {
      ++at;
    } else {
      break;
    }
  }
  const std::span<const std::string> rest = words.subspan(at);
  return equals_phrase(rest, lex.comparatives) || names_style(rest) || into_form_or_language(rest);
}

bool group_object(std::uint8_t tag, std::size_t verb_words, std::span<const std::string> rest) {
  const PhraseLexicon& lex = phrase_lexicon();
  switch (tag) {
    case kGroupClean:
      return verb_words == 2 ? rest.empty() : rest.size() == 1 && rest[0] == "up";
    case kGroupMake:
      return make_object(rest);
    case kGroupTurn:
      return into_form_or_language(rest);
    case kGroupTranslate:
      return into_language(rest);
    case kGroupSingle:
      return rest.empty() || equals_phrase(rest, lex.manner_phrases);
    case kGroupRewrite:
      return rest.empty() || equals_phrase(rest, lex.manner_adverbs) ||
             into_form_or_language(rest) || make_object(rest);
    default:
      return false;
  }
}

bool group_says_whole_edit(const VerbClass& group, std::span<const WordToken> tokens,
                           std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto verb = longest_phrase_at(w, 0, group.phrases);
  if (!verb || *verb >= w.size()) return false;
  std::size_t at = *verb;
  if (tokens[at].joined) {
    while (at < tokens.size() && tokens[at].joined) ++at;
  } else if (const auto target = longest_phrase_at(w, at, lex.object_phrases)) {
    at += *target;
  } else {
    return false;
  }
  const std::span<const std::string> rest = w.subspan(at);
  if (group_object(group.tag, *verb, rest)) return true;
  // The rest split at conjunctions: the first part an object, each later one an object or a
  // whole edit command of its own.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t start = at;
  for (std::size_t i = at; i <= w.size(); ++i) {
    if (i == w.size() || lex.conjunctions.contains(w[i])) {
      if (i == start) return false;
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (parts.size() < 2) return false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto [from, to] = parts[k];
    if (group_object(group.tag, *verb, w.subspan(from, to - from))) continue;
    if (k == 0 || !is_whole_edit_command(tokens.subspan(from, to - from))) return false;
  }
  return true;
}

std::optional<RecognitionQuickCommand> quick_command(std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  for (const InlineCommandPhrase& q : lex.inline_commands) {
    if (q.words.size() == w.size() && std::equal(w.begin(), w.end(), q.words.begin())) {
      return RecognitionQuickCommand{static_cast<std::uint8_t>(q.kind)};
    }
  }
  for (const InlineCommandPhrase& q : lex.inline_commands) {
    if (q.words.size() != w.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < w.size() && all; ++i) {
      all = w[i] == q.words[i] ||
            (char_count(q.words[i]) >= kQuickFuzzyPhraseLetters &&
             char_count(w[i]) >= kQuickFuzzySpokenLetters && edit_distance(w[i], q.words[i]) <= 1);
    }
    if (all) return RecognitionQuickCommand{static_cast<std::uint8_t>(q.kind)};
  }
  return std::nullopt;
}

// Several styles in a row: "bold italic", "remove the bold and underline from this".
std::optional<Steps> styles_in_a_row(std::span<const WordToken> tokens,
                                     std::span<const std::string> w) {
  const PhraseLexicon& lex = phrase_lexicon();
  auto skip_glue = [&](std::size_t p) {
    while (p < w.size() && lex.ignorable_words.contains(w[p])) ++p;
    return p;
  };
  std::size_t p = skip_glue(0);
  bool remove = false;
  if (const auto n = longest_phrase_at(w, p, lex.negation_words)) {
    remove = true;
    p = skip_glue(p + *n);
  }
  std::vector<std::uint8_t> styles;
  bool adjacent = false;
  bool after_style = false;
  for (; p < w.size(); ++p) {
    const StyleMatch m = lookup_style(std::span<const std::string>(&w[p], 1));
    if (m.kind == StyleMatch::kAdd && m.value <= 3) {
      if (std::find(styles.begin(), styles.end(), m.value) != styles.end()) return std::nullopt;
      if (after_style && !tokens[p].after_break) adjacent = true;
      styles.push_back(m.value);
      after_style = true;
      continue;
    }
    if (after_style && (lex.conjunctions.contains(w[p]) || w[p] == "the")) {
      after_style = false;
      continue;
    }
    break;
  }
  if (styles.size() < 2 || !(remove || adjacent)) return std::nullopt;
  std::span<const std::string> left = w.subspan(p);
  if (left.size() >= 2 && std::find(kStyleTailPrepositions.begin(), kStyleTailPrepositions.end(),
                                    left[0]) != kStyleTailPrepositions.end()) {
    left = left.subspan(1);
  }
  for (const std::string& x : left) {
    if (!lex.ignorable_words.contains(x)) return std::nullopt;
  }
  Steps steps;
  for (std::uint8_t s : styles) steps.emplace_back(FormatStep{remove, static_cast<FormatStyle>(s)});
  return steps;
}

struct Clause {
  std::size_t start;  // range in the prepared tokens
  std::size_t end;
};

std::vector<Clause> split_clauses(std::span<const WordToken> tokens, bool at_commas) {
  const PhraseLexicon& lex = phrase_lexicon();
  std::vector<Clause> clauses;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    const bool end = i == tokens.size();
    const bool conjunction = !end && lex.conjunctions.contains(tokens[i].text);
    const bool comma = !end && !conjunction && at_commas && tokens[i].after_break;
    if (!end && !conjunction && !comma) continue;
    if (i > start) clauses.push_back({start, i});
    start = conjunction ? i + 1 : i;
  }
  return clauses;
}

bool is_format_removal(const Steps& steps) {
  if (steps.empty()) return false;
  const auto* f = std::get_if<FormatStep>(&steps.back());
  return f && f->remove;
}

std::optional<EditRecognition> combine_clauses(std::span<const WordToken> all, std::string_view text,
                                               const std::vector<Clause>& clauses,
                                               const std::vector<ClauseReading>& readings) {
  const PhraseLexicon& lex = phrase_lexicon();
  const auto has = [&](auto pred) { return std::any_of(readings.begin(), readings.end(), pred); };
  if (has([](const ClauseReading& r) { return std::holds_alternative<ClauseQuickPhrase>(r); })) {
    if (!looks_like_edit_request(all)) return RecognitionNotEdit{};
    return RecognitionSteps{{InstructionStep{span_text(all, text), kRegisterOther}}};
  }
  if (has([](const ClauseReading& r) { return std::holds_alternative<ClauseFreeForm>(r); })) {
    std::vector<std::string> texts;
    std::vector<std::uint8_t> registers;
    Steps structured;
    for (std::size_t k = 0; k < clauses.size(); ++k) {
      if (const auto* f = std::get_if<ClauseFreeForm>(&readings[k])) {
        texts.push_back(f->label);
        registers.push_back(f->register_);
        continue;
      }
      const Steps& steps = std::get<ClauseSteps>(readings[k]).steps;
      const bool instructions = std::any_of(steps.begin(), steps.end(), [](const EditStep& s) {
        return std::holds_alternative<InstructionStep>(s);
      });
      if (instructions) {
        texts.push_back(span_text(all.subspan(clauses[k].start, clauses[k].end - clauses[k].start), text));
      }
      for (const EditStep& s : steps) {
        if (const auto* i = std::get_if<InstructionStep>(&s)) {
          registers.push_back(i->register_);
        } else {
          structured.push_back(s);
        }
      }
    }
    std::string label;
    if (structured.empty()) {
      label = span_text(all, text);
    } else {
      for (const std::string& t : texts) label += (label.empty() ? "" : ", ") + t;
    }
    std::uint8_t reg = registers.empty() ? kRegisterOther : registers.front();
    for (std::uint8_t r : registers) {
      if (r != reg) reg = kRegisterOther;
    }
    Steps steps{InstructionStep{std::move(label), reg}};
    steps.insert(steps.end(), structured.begin(), structured.end());
    return RecognitionSteps{std::move(steps)};
  }

  std::vector<Steps> per_clause;
  for (const ClauseReading& r : readings) per_clause.push_back(std::get<ClauseSteps>(r).steps);
  const Steps& last = per_clause.back();
  if (last.size() == 1) {
    const TextEdit* edit = std::get_if<TextEdit>(&last[0]);
    const std::string* phrase = nullptr;
    if (edit) {
      if (const auto* f = std::get_if<FormatPhrase>(edit)) phrase = &f->phrase;
      if (const auto* t = std::get_if<TransformPhrase>(edit)) phrase = &t->phrase;
    }
    bool earlier_styles = phrase != nullptr;
    for (std::size_t k = 0; k + 1 < per_clause.size() && earlier_styles; ++k) {
      const bool glue = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(clauses[k].start),
                                    all.begin() + static_cast<std::ptrdiff_t>(clauses[k].end),
                                    [&](const WordToken& t) { return lex.ignorable_words.contains(t.text); });
      const FormatStep* f = per_clause[k].size() == 1 ? std::get_if<FormatStep>(&per_clause[k][0]) : nullptr;
      earlier_styles = !glue && f && static_cast<std::uint8_t>(f->style) <= 3;
    }
    if (earlier_styles) {
      const std::string on = *phrase;
      for (std::size_t k = 0; k + 1 < per_clause.size(); ++k) {
        const FormatStep f = std::get<FormatStep>(per_clause[k][0]);
        per_clause[k][0] = TextEdit{FormatPhrase{on, f.remove, f.style}};
      }
    }
  }
  Steps steps;
  for (const Steps& clause_steps : per_clause) {
    for (const EditStep& s : clause_steps) {
      const bool seen = std::any_of(steps.begin(), steps.end(),
                                    [&](const EditStep& x) { return same_edit_step(x, s); });
      if (!seen) steps.push_back(s);
    }
  }
  return RecognitionSteps{std::move(steps)};
}

std::optional<EditRecognition> compound_command(std::span<const WordToken> tokens,
                                                std::string_view text, bool at_commas) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::vector<Clause> clauses = split_clauses(tokens, at_commas);
  if (clauses.size() < 2) return std::nullopt;
  Tokens prefix;
  std::vector<ClauseReading> readings;
  for (const Clause& c : clauses) {
    const std::span<const WordToken> clause = tokens.subspan(c.start, c.end - c.start);
    const Words w = token_texts(clause);
    const auto verb = longest_phrase_at(w, 0, lex.edit_verbs);
    if (verb) {
      std::size_t end = *verb;
      if (w.size() - *verb >= 2) {
        while (end + 1 < w.size() && lex.ignorable_words.contains(w[end])) ++end;
      }
      prefix.assign(clause.begin(), clause.begin() + static_cast<std::ptrdiff_t>(end));
    }
    ClauseReading reading = parse_edit_clause(clause, text);
    const bool after_conjunction = c.start > 0 && lex.conjunctions.contains(tokens[c.start - 1].text);
    if (!verb && after_conjunction) {
      auto* steps = std::get_if<ClauseSteps>(&reading);
      const auto* previous = readings.empty() ? nullptr : std::get_if<ClauseSteps>(&readings.back());
      if (steps && previous && is_format_removal(previous->steps) && steps->steps.size() == 1) {
        if (auto* f = std::get_if<FormatStep>(&steps->steps[0]);
            f && f->style != FormatStyle::ClearFormatting) {
          f->remove = true;
        }
      }
      if (std::holds_alternative<ClauseNotEdit>(reading) && !prefix.empty()) {
        Tokens joined = prefix;
        joined.insert(joined.end(), clause.begin(), clause.end());
        ClauseReading again = parse_edit_clause(joined, text);
        if (std::holds_alternative<ClauseSteps>(again)) reading = std::move(again);
      }
    }
    if (std::holds_alternative<ClauseNotEdit>(reading)) return std::nullopt;
    readings.push_back(std::move(reading));
  }
  return combine_clauses(tokens, text, clauses, readings);
}

}  // namespace

std::vector<WordToken> command_tokens(std::string_view text, std::uint8_t wake, bool long_tail) {
  const PhraseLexicon& lex = phrase_lexicon();
  Tokens tokens;
  bool pending_break = false;
  for (WordToken& t : tokenise_words(text)) {
    if (lex.hesitations.contains(t.text)) {
      pending_break = pending_break || t.after_break;
      continue;
    }
    t.after_break = t.after_break || pending_break;
    pending_break = false;
    tokens.push_back(std::move(t));
  }
  auto texts = [&] { return token_texts(tokens); };
  auto drop_front = [&](std::size_t n) {
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(n));
  };
  while (wake != kWakeNone && !tokens.empty()) {
    if (wake == kWakeName1 && tokens[0].text == kWakeName) {
      drop_front(1);
    } else if (wake == kWakeName1 && tokens.size() >= 2 && tokens[0].text == "hey" &&
               tokens[1].text == kWakeName) {
      drop_front(2);
    } else if (wake == kWakeAny && lex.attention_words.contains(tokens[0].text)) {
      drop_front(1);
    } else if (const auto n = longest_phrase_at(texts(), 0, lex.polite_openers)) {
      drop_front(*n);
    } else {
      break;
    }
  }
  const PhraseList& trailing = long_tail ? lex.polite_closers : lex.please_words;
  while (true) {
    const Words w = texts();
    const auto n = longest_phrase_at_end(w, w.size(), trailing);
    if (!n) break;
    tokens.resize(tokens.size() - *n);
  }
  return tokens;
}

EditRecognition recognise_edit_command(std::string_view text) {
  const PhraseLexicon& lex = phrase_lexicon();
  Tokens tokens = command_tokens(text, kWakeAny, true);
  std::size_t lead = 0;
  while (lead < tokens.size() && lex.conjunctions.contains(tokens[lead].text)) ++lead;
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(lead));
  if (tokens.empty()) return RecognitionEmpty{};
  const Words w = token_texts(tokens);

  if (const auto quick = quick_command(w)) return *quick;
  if (auto steps = styles_in_a_row(tokens, w)) return RecognitionSteps{std::move(*steps)};
  const bool conjunction = std::any_of(w.begin(), w.end(), [&](const std::string& x) {
    return lex.conjunctions.contains(x);
  });
  if (conjunction) {
    if (const EditCommand id = classify_edit_command(w, false); id != EditCommand::None) {
      return RecognitionSteps{{edit_command_instruction(id)}};
    }
  }
  for (const bool at_commas : {true, false}) {
    if (auto result = compound_command(tokens, text, at_commas)) return std::move(*result);
  }
  ClauseReading single = parse_edit_clause(tokens, text);
  if (auto* steps = std::get_if<ClauseSteps>(&single)) return RecognitionSteps{std::move(steps->steps)};
  if (auto* free = std::get_if<ClauseFreeForm>(&single)) {
    return RecognitionSteps{{InstructionStep{std::move(free->label), free->register_}}};
  }
  return RecognitionNotEdit{};
}

bool is_edit_command(std::string_view text) {
  const EditRecognition r = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionQuickCommand>(r)) return true;
  const auto* steps = std::get_if<RecognitionSteps>(&r);
  if (!steps) return false;
  return std::all_of(steps->steps.begin(), steps->steps.end(), [](const EditStep& s) {
    if (std::holds_alternative<KindUnlisted>(edit_command_from_label(s))) return false;
    const std::uint8_t code = edit_step_code(s);
    return code <= 2 || code == 7 || code >= 10;
  });
}

std::vector<std::string> command_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(lowercase_full(word));
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (d.ch == U'\'' || d.ch == U'\u2019') {
      word += '\'';
    } else if (is_alphanumeric(d.ch)) {
      word.append(text.substr(i, d.len));
    } else {
      flush();
    }
    i += d.len;
  }
  flush();
  return out;
}

bool is_whole_edit_command(std::span<const WordToken> tokens) {
  if (tokens.size() <= 1) return false;
  const PhraseLexicon& lex = phrase_lexicon();
  const Words w = token_texts(tokens);
  if (equals_phrase(w, lex.fix_phrases)) return true;
  if (const auto n = longest_phrase_at(w, 0, lex.translate_verbs);
      n && into_language(std::span<const std::string>(w).subspan(*n))) {
    return true;
  }
  for (const VerbClass& group : lex.verb_classes) {
    if (group_says_whole_edit(group, tokens, w)) return true;
  }
  const auto stripped = strip_target_tail(w);
  if (!stripped || stripped->empty()) return false;
  if (equals_phrase(*stripped, lex.fix_phrases) || equals_phrase(*stripped, lex.cleanup_phrases)) {
    return true;
  }
  if (const auto n = longest_phrase_at(*stripped, 0, lex.translate_verbs);
      n && into_language(std::span<const std::string>(*stripped).subspan(*n))) {
    return true;
  }
  return names_style(*stripped);
}

}  // namespace vireth::text
