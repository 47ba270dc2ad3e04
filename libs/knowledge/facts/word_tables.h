// The fixed word tables of the facts engine: lead-in phrases, kind words, property cue words,
// filler and question words in the answer languages and a few others, the words that decide the
// answer's language, window edges, place qualifiers and the filler a plain name may carry. The
// entries are lower case in the `norm_key` form. Constants: any thread may read them.
#pragma once

#include <span>
#include <string_view>
#include <unordered_set>
#include <string>

namespace vireth::knowledge {

struct KindWord {
  std::string_view word;
  std::string_view kind;  // "country", "region", "city", "company" or "body"
};

struct PropertyCues {
  std::string_view property;
  std::span<const std::string_view> words;
};

struct LanguageWords {
  std::string_view lang;
  std::span<const std::string_view> words;
};

std::span<const std::string_view> lead_in_phrases();
std::span<const KindWord> kind_words();
std::span<const PropertyCues> property_cue_words();
std::span<const std::string_view> question_fillers();
std::span<const std::string_view> question_word_list();
std::span<const LanguageWords> language_question_words();
std::span<const std::string_view> strong_question_words();
std::span<const std::string_view> english_question_words();
std::span<const std::string_view> place_qualifiers();
std::span<const std::string_view> name_skip_words();

// Whether a window of two or more tokens may begin, or end, with the word.
bool may_begin_window(std::string_view word);
bool may_end_window(std::string_view word);

struct QuestionWordSets {
  std::unordered_set<std::string> fillers;
  std::unordered_set<std::string> question_words;
  std::unordered_set<std::string> name_skip;
};

// The three sets, built afresh on every call.
QuestionWordSets question_word_sets();

}  // namespace vireth::knowledge
