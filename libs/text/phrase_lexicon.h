// The phrase lexicon: the one shared vocabulary of the spoken-command code, the words and phrases
// with which a user asks, in English, French, Spanish, Portuguese or German, to scratch, correct,
// restyle, format, translate or rearrange dictated text.
//
// Every stored word is folded (fold_accents_trimmed); every phrase is held as its folded words as
// tokenise_words splits it, and a source phrase that yields no word is dropped. Phrase lists keep
// their source order (repeated entries included); sets and maps are hash tables. The record is
// built once, on the first call of phrase_lexicon(), under a once-only guard; after that any
// thread may read it without a lock. It is never changed or freed while the process runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/edit_catalogue.h"
#include "text/fold.h"

namespace vireth::text {

// The seven inline commands. detect_inline_command reports None when an utterance holds none.
enum class InlineCommandKind : std::uint8_t {
  ScratchThat = 0,
  DeleteThat = 1,
  Undo = 2,
  Redo = 3,
  Copy = 4,
  MoreFormal = 5,
  MoreCasual = 6,
  None = 7,
};

struct InlineCommandPhrase {
  Phrase words;
  InlineCommandKind kind;
};

// A phrase with a small integer tag (the scratch forms: 0 scratch that, 1 delete that).
struct TaggedPhrase {
  Phrase words;
  std::uint8_t tag;
};

// One verb group: 0 make, 1 turn or convert, 2 translate, 3 verbs that name the edit themselves,
// 4 rewrite, 5 clean.
struct VerbClass {
  std::uint8_t tag;
  PhraseList phrases;
};

// A spoken compound and its joined form ("to do" → "to-do").
struct CompoundJoin {
  Phrase words;
  std::string joined;
};

// A replace verb with its connector ("replace" … "with").
struct ReplacePair {
  Phrase verb;
  Phrase connector;
};

// A verb that applies a style, or with `off` removes it. Styles: 0 bold, 1 italic, 2 underline,
// 3 strikethrough.
struct StyleVerb {
  Phrase words;
  std::uint8_t style;
  bool off;
};

// A verb that changes case; `kind` is a kind of format group 2 (0 upper, 1 lower, 2 title).
struct CaseVerb {
  Phrase words;
  std::uint8_t kind;
};

// A formatting phrase's meaning. Group 0: apply a style, group 1: remove it (kinds 0 bold,
// 1 italic, 2 underline, 3 strikethrough, and in group 0 also 4 heading, 5 subheading, 6 bullet
// list, 7 numbered list, 8 clear formatting). Group 2: a case change or line operation, kind as
// TransformKind (0 upper … 17 trim spaces).
struct FormatMeaning {
  std::uint8_t group;
  std::uint8_t kind;

  friend bool operator==(const FormatMeaning&, const FormatMeaning&) = default;
};

// Maps keyed by a phrase's folded words joined with single blanks (see the key functions below).
template <typename V>
using PhraseMap = std::unordered_map<std::string, V>;

struct PhraseLexicon {
  // Phrase lists, scanned in order.
  PhraseList polite_openers;                         // 63
  PhraseList polite_closers;                         // 26
  PhraseList please_words;                           // 5
  std::vector<InlineCommandPhrase> inline_commands;  // 77
  std::vector<TaggedPhrase> scratch_commands;        // 14
  PhraseList negation_words;                         // 34
  PhraseList trailing_removal_words;                 // 3
  PhraseList less_formal_phrases;                    // 8, read as casual
  PhraseList formal_words;                           // 23
  PhraseList casual_words;                           // 34
  PhraseList cleanup_phrases;                        // 36
  PhraseList notes_phrases;                          // 15
  PhraseList edit_verbs;                             // 100
  PhraseList short_objects;                          // 27
  PhraseList object_phrases;                         // 58, three entries repeated
  std::vector<VerbClass> verb_classes;               // 6 groups, in the order 5, 0, 1, 2, 3, 4
  PhraseList translate_verbs;                        // 6
  PhraseList manner_phrases;                         // 9
  PhraseList degree_phrases;                         // 17
  PhraseList comparatives;                           // 115
  PhraseList manner_adverbs;                         // 16
  PhraseList into_words;                             // 19
  PhraseList translate_into_words;                   // 11
  PhraseList target_forms;                           // 68, three entries repeated
  PhraseList language_names;                         // 79, the whole-text language test
  PhraseList fix_phrases;                            // 17
  std::vector<CompoundJoin> compound_joins;          // 2
  PhraseList delete_verbs;                           // 21
  std::vector<ReplacePair> replace_pairs;            // 24
  PhraseList instead_of_phrases;                     // 8
  PhraseList insert_verbs;                           // 18
  PhraseList before_words;                           // 9
  PhraseList after_words;                            // 8
  PhraseList select_verbs;                           // 6
  std::vector<StyleVerb> style_verbs;                // 30
  std::vector<CaseVerb> case_verbs;                  // 4
  PhraseList word_nouns;                             // 19
  // edit_verbs, negation_words, delete_verbs, translate_words, make_verbs, rewrite_verbs,
  // insert_verbs, select_verbs, the phrases of style_verbs and case_verbs and the verbs of
  // replace_pairs, in that order: 313 phrases, repeats kept.
  PhraseList command_starts;
  PhraseList question_openers;  // 43

  // Phrase maps.
  PhraseMap<EditCommand> edit_command_phrases;  // key (edit_command_key) → command
  PhraseMap<FormatMeaning> format_phrases;       // key (format_phrase_key) → meaning
  PhraseMap<std::string> language_targets;       // key (join_words) → canonical English name
  std::size_t language_phrase_words = 1;         // most words in a language_targets key

  // Word sets (the number is that of the source words; folding may merge some).
  WordSet style_adjectives;      // 5
  WordSet degree_words;          // 46
  WordSet rewrite_verbs;         // 40
  WordSet message_words;         // 12
  WordSet for_words;             // 1
  WordSet translate_words;       // 14
  WordSet translate_lead_words;  // 40
  WordSet connector_words;       // the single words of translate_into_words
  WordSet from_words;            // 9
  WordSet language_nouns;        // 12
  WordSet use_verbs;             // 5
  WordSet make_verbs;            // 22
  WordSet last_words;            // 15
  WordSet word_words;            // 10
  WordSet sentence_words;        // 10
  WordSet paragraph_words;       // 10
  WordSet unit_words;            // 32
  WordSet demonstratives;        // 23
  WordSet stop_words;            // 29
  WordSet vague_nouns;           // 6
  std::unordered_map<std::string, unsigned> count_words;  // spoken numbers 0 to 29, "couple" 2 …
  WordSet tone_lead_words;     // 31
  WordSet edit_verb_words;     // 59
  WordSet summary_verbs;       // 26
  WordSet hesitations;         // 17
  WordSet attention_words;     // 4, the product name first
  WordSet ignorable_words;     // 148
  WordSet list_units;          // 32
  WordSet conjunctions;        // 13
  WordSet description_words;   // 44, plus every word of ignorable_words
  WordSet place_prepositions;  // 17
  WordSet add_verbs;           // 4
  WordSet articles;            // 29
};

// The shared record, built on the first call. Safe from any thread.
const PhraseLexicon& phrase_lexicon();

// Builds a fresh record from the constant word lists (phrase_lexicon() builds it once).
PhraseLexicon build_phrase_lexicon();

// Key rules of the three maps, for building entries and for looking up a user's words alike.
// The words joined with single blanks.
std::string join_words(std::span<const std::string> words);
// Without ignorable_words and degree_words ("make it a bit more formal" → "more formal").
std::string edit_command_key(const PhraseLexicon& lexicon, std::span<const std::string> words);
// Without ignorable_words ("clear the formatting" → "clear formatting").
std::string format_phrase_key(const PhraseLexicon& lexicon, std::span<const std::string> words);

}  // namespace vireth::text
