// Word-level rules of sentence marks: sentence ends, capitals, the English word lists (which
// words cannot end or open a sentence, which typically open one, the pronoun I), the final full
// stop and the rewriting of a text's words without touching its spacing.
//
// The English lists answer false while the process-wide English dictation flag is off. Pure
// functions otherwise; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vireth::sentence_marks {

// After trailing closing characters (" ' ) ]), the last character is '.', '!' or '?'.
bool ends_sentence(std::string_view text);

// The first letter is upper- / lower-case (A–Z or an upper-case letter from U+00C0; a–z or a
// lower-case letter from U+00AA).
bool starts_uppercase(std::string_view word);
bool starts_lowercase(std::string_view word);
// The first letter (an ASCII letter or a Unicode alphabetic character), if any.
std::optional<char32_t> first_letter(std::string_view word);
// At least two letters, all upper-case.
bool is_all_capitals(std::string_view word);
// The first letter upper- or lower-cased by the full mapping; everything else copied.
std::string set_first_letter_case(std::string_view word, bool upper);
// Upper-cases the first letter unless a later letter is already upper-case ("iPhone").
std::string capitalise_first(std::string_view word);
// Head up to and including the last letter or digit, and the characters after it.
std::pair<std::string_view, std::string_view> split_at_last_letter(std::string_view word);

// The English word lists, matched on the word key.
bool is_sentence_opener(std::string_view word);
bool is_pronoun_i(std::string_view word);
bool is_unending_word(std::string_view word);
bool is_unopening_word(std::string_view word);
// Abbreviations whose full stop is never settled (all languages); `core` is the word without
// its trailing marks.
bool is_abbreviation(std::string_view core);
// (first, second) is one of the fixed pairs "so that", "so as", "such that" (English only).
bool is_fixed_pair(std::string_view first, std::string_view second);

// The text with each run of non-white-space characters replaced by the next of `words`; white
// space is copied. Nothing when the counts differ.
std::optional<std::string> apply_sentence_marks(std::string_view text, std::span<const std::string> words);

// English only: a "." right after the last character before trailing white space when that
// character is a letter or a digit.
std::string add_final_full_stop(std::string_view text);

}  // namespace vireth::sentence_marks
