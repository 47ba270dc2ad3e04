// Builds the phrase lexicon from its constant word lists and tables, and holds the once-built
// shared record.
#include "text/phrase_lexicon.h"

#include <algorithm>

#include "text/phrase_lexicon_tables.h"
#include "text/phrase_lexicon_words.h"

namespace vireth::text {
namespace {

namespace w = lexicon_words;
namespace t = lexicon_tables;

Phrase phrase_of(std::string_view source) { return token_texts(tokenise_words(source)); }

// A phrase list in source order; phrases that yield no word are left out.
PhraseList phrase_list(std::span<const std::string_view> sources) {
  PhraseList list = phrases_from(sources);
  std::erase_if(list, [](const Phrase& p) { return p.empty(); });
  return list;
}

void add_words(WordSet& set, std::span<const std::string_view> sources) {
  for (std::string_view s : sources) set.insert(fold_accents_trimmed(s));
}

WordSet word_set(std::span<const std::string_view> sources) {
  WordSet set;
  add_words(set, sources);
  return set;
}

void append(PhraseList& to, const PhraseList& from) { to.insert(to.end(), from.begin(), from.end()); }

void append_words(PhraseList& to, std::span<const std::string_view> sources) {
  append(to, phrase_list(sources));
}

std::string key_without(std::span<const std::string> words, const WordSet& drop,
                        const WordSet* also_drop) {
  std::string key;
  for (const std::string& word : words) {
    if (drop.contains(word) || (also_drop && also_drop->contains(word))) continue;
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

// Enters a key unless it is empty or already present: the first phrase in source order wins.
template <typename V>
bool enter(PhraseMap<V>& map, std::string key, V value) {
  if (key.empty()) return false;
  return map.try_emplace(std::move(key), std::move(value)).second;
}

void build_count_words(PhraseLexicon& lex) {
  auto put = [&lex](std::string_view word, unsigned value) {
    lex.count_words.try_emplace(fold_accents_trimmed(word), value);
  };
  for (std::span<const std::string_view> numbers :
       {std::span<const std::string_view>(w::numbers_english),
        std::span<const std::string_view>(w::numbers_french),
        std::span<const std::string_view>(w::numbers_spanish),
        std::span<const std::string_view>(w::numbers_portuguese),
        std::span<const std::string_view>(w::numbers_german)}) {
    for (std::size_t i = 0; i < numbers.size(); ++i) put(numbers[i], static_cast<unsigned>(i));
  }
  for (const w::NumberSource& n : w::numbers_extra) put(n.word, n.value);
  for (std::string_view word : w::numbers_pair) put(word, 2);
}

void build_phrase_lists(PhraseLexicon& lex) {
  lex.polite_openers = phrase_list(w::polite_openers);
  lex.polite_closers = phrase_list(w::polite_closers);
  lex.please_words = phrase_list(w::please_words);
  for (const w::TaggedSource& s : w::inline_commands) {
    Phrase words = phrase_of(s.phrase);
    if (!words.empty()) {
      lex.inline_commands.push_back({std::move(words), static_cast<InlineCommandKind>(s.tag)});
    }
  }
  for (const w::TaggedSource& s : w::scratch_commands) {
    Phrase words = phrase_of(s.phrase);
    if (!words.empty()) lex.scratch_commands.push_back({std::move(words), s.tag});
  }
  lex.negation_words = phrase_list(w::negation_words);
  lex.trailing_removal_words = phrase_list(w::trailing_removal_words);
  lex.less_formal_phrases = phrase_list(w::less_formal_phrases);
  lex.formal_words = phrase_list(w::formal_words);
  lex.casual_words = phrase_list(w::casual_words);
  lex.cleanup_phrases = phrase_list(w::cleanup_phrases);
  lex.notes_phrases = phrase_list(w::notes_phrases);
  lex.edit_verbs = phrase_list(w::edit_verbs);
  lex.short_objects = phrase_list(w::short_objects);
  lex.object_phrases = phrase_list(w::object_phrases);
  for (const w::TaggedSource& s : w::verb_classes) {
    if (lex.verb_classes.empty() || lex.verb_classes.back().tag != s.tag) {
      lex.verb_classes.push_back({s.tag, {}});
    }
    Phrase words = phrase_of(s.phrase);
    if (!words.empty()) lex.verb_classes.back().phrases.push_back(std::move(words));
  }
  lex.translate_verbs = phrase_list(w::translate_verbs);
  lex.manner_phrases = phrase_list(w::manner_phrases);
  lex.degree_phrases = phrase_list(w::degree_phrases);
  lex.comparatives = phrase_list(w::comparatives);
  lex.manner_adverbs = phrase_list(w::manner_adverbs);
  lex.into_words = phrase_list(w::into_words);
  lex.translate_into_words = phrase_list(w::translate_into_words);
  lex.target_forms = phrase_list(w::target_forms);
  lex.language_names = phrase_list(w::language_names);
  lex.fix_phrases = phrase_list(w::fix_phrases);
  for (const w::PairSource& s : w::compound_joins) {
    lex.compound_joins.push_back({phrase_of(s.first), fold_accents_trimmed(s.second)});
  }
  lex.delete_verbs = phrase_list(w::delete_verbs);
  for (const w::PairSource& s : w::replace_pairs) {
    lex.replace_pairs.push_back({phrase_of(s.first), phrase_of(s.second)});
  }
  lex.instead_of_phrases = phrase_list(w::instead_of_phrases);
  lex.insert_verbs = phrase_list(w::insert_verbs);
  lex.before_words = phrase_list(w::before_words);
  lex.after_words = phrase_list(w::after_words);
  lex.select_verbs = phrase_list(w::select_verbs);
  for (const w::StyleVerbSource& s : w::style_verbs) {
    lex.style_verbs.push_back({phrase_of(s.phrase), s.style, s.off});
  }
  for (const w::TaggedSource& s : w::case_verbs) {
    lex.case_verbs.push_back({phrase_of(s.phrase), s.tag});
  }
  lex.word_nouns = phrase_list(w::word_nouns);
  lex.question_openers = phrase_list(w::question_openers);
}

void build_word_sets(PhraseLexicon& lex) {
  lex.style_adjectives = word_set(w::style_adjectives);
  lex.degree_words = word_set(w::degree_words);
  lex.rewrite_verbs = word_set(w::rewrite_verbs);
  lex.message_words = word_set(w::message_words);
  lex.for_words = word_set(w::for_words);
  lex.translate_words = word_set(w::translate_words);
  lex.translate_lead_words = word_set(w::translate_lead_words);
  for (const Phrase& p : lex.translate_into_words) lex.connector_words.insert(p.begin(), p.end());
  lex.from_words = word_set(w::from_words);
  lex.language_nouns = word_set(w::language_nouns);
  lex.use_verbs = word_set(w::use_verbs);
  lex.make_verbs = word_set(w::make_verbs);
  lex.last_words = word_set(w::last_words);
  lex.word_words = word_set(w::word_words);
  lex.sentence_words = word_set(w::sentence_words);
  lex.paragraph_words = word_set(w::paragraph_words);
  lex.unit_words = word_set(w::unit_words);
  lex.demonstratives = word_set(w::demonstratives);
  lex.stop_words = word_set(w::stop_words);
  lex.vague_nouns = word_set(w::vague_nouns);
  build_count_words(lex);
  lex.tone_lead_words = word_set(w::tone_lead_words);
  lex.edit_verb_words = word_set(w::edit_verb_words);
  lex.summary_verbs = word_set(w::summary_verbs);
  lex.hesitations = word_set(w::hesitations);
  lex.attention_words = word_set(w::attention_words);
  lex.ignorable_words = word_set(w::ignorable_words);
  lex.list_units = word_set(w::list_units);
  lex.conjunctions = word_set(w::conjunctions);
  lex.description_words = word_set(w::description_words);
  lex.description_words.insert(lex.ignorable_words.begin(), lex.ignorable_words.end());
  lex.place_prepositions = word_set(w::place_prepositions);
  lex.add_verbs = word_set(w::add_verbs);
  lex.articles = word_set(w::articles);
}

void build_command_starts(PhraseLexicon& lex) {
  PhraseList& starts = lex.command_starts;
  append(starts, lex.edit_verbs);
  append(starts, lex.negation_words);
  append(starts, lex.delete_verbs);
  append_words(starts, w::translate_words);
  append_words(starts, w::make_verbs);
  append_words(starts, w::rewrite_verbs);
  append(starts, lex.insert_verbs);
  append(starts, lex.select_verbs);
  for (const StyleVerb& v : lex.style_verbs) starts.push_back(v.words);
  for (const CaseVerb& v : lex.case_verbs) starts.push_back(v.words);
  for (const ReplacePair& p : lex.replace_pairs) starts.push_back(p.verb);
}

// The maps read ignorable_words and degree_words, so the word sets are built first.
void build_phrase_maps(PhraseLexicon& lex) {
  for (const t::EditCommandSource& s : t::edit_command_phrases) {
    for (const std::string_view phrase : s.phrases) {
      enter(lex.edit_command_phrases, edit_command_key(lex, phrase_of(phrase)), s.command);
    }
  }
  for (const t::FormatSource& s : t::format_phrases) {
    enter(lex.format_phrases, format_phrase_key(lex, phrase_of(s.phrase)),
          FormatMeaning{s.group, s.kind});
  }
  for (const t::LanguageSource& s : t::language_targets) {
    const Phrase words = phrase_of(s.spoken);
    if (enter(lex.language_targets, join_words(words), std::string(s.name))) {
      lex.language_phrase_words = std::max(lex.language_phrase_words, words.size());
    }
  }
}

}  // namespace

std::string join_words(std::span<const std::string> words) {
  std::string key;
  for (const std::string& word : words) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

std::string edit_command_key(const PhraseLexicon& lexicon, std::span<const std::string> words) {
  return key_without(words, lexicon.ignorable_words, &lexicon.degree_words);
}

std::string format_phrase_key(const PhraseLexicon& lexicon, std::span<const std::string> words) {
  return key_without(words, lexicon.ignorable_words, nullptr);
}

PhraseLexicon build_phrase_lexicon() {
  PhraseLexicon lex;
  build_phrase_lists(lex);
  build_word_sets(lex);
  build_command_starts(lex);
  build_phrase_maps(lex);
  return lex;
}

const PhraseLexicon& phrase_lexicon() {
  static const PhraseLexicon lexicon = build_phrase_lexicon();
  return lexicon;
}

}  // namespace vireth::text
