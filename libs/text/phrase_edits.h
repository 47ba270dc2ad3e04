// Recognition of edit commands that name a piece of the text or a count: delete the last two
// words, delete the word actually, replace Monday with Tuesday, use Tuesday instead of Monday,
// insert kindly before send, select the last sentence, bold the word urgent, capitalise paris.
// Quoted pieces keep the speaker's own capitals and accents. Pure functions over the lexicon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/edit_catalogue.h"
#include "text/fold.h"

namespace vireth::text {

// How a style verb acts on a phrase: add a style, remove it, or apply a transform kind.
enum class PhraseStyleMode : std::uint8_t { Add, Remove, Transform };

// The edit steps of a phrase or count edit request; nothing when the clause is none.
// `tokens` are tokens of `text`.
std::optional<std::vector<EditStep>> phrase_edit_request(std::span<const WordToken> tokens,
                                                         std::string_view text);

// The piece of text a command names, as spoken; nothing when the words point at the text as a
// whole, name a part of it, or (with refuse_styles) name a style.
std::optional<std::string> quoted_phrase(std::span<const WordToken> tokens, std::string_view text,
                                         bool refuse_styles);

// A count at word `at`: its value and the number of words it used.
std::optional<std::pair<std::uint64_t, std::size_t>> parse_count(std::span<const std::string> words,
                                                                 std::size_t at);

// "the last sentence" and its counterparts.
bool is_last_sentence(std::span<const std::string> words);

// A style (Add/Remove: FormatStyle value) or transform (TransformKind value) on the phrase the
// tokens quote, or on the last sentence.
std::optional<std::vector<EditStep>> style_on_phrase(std::span<const WordToken> tokens,
                                                     std::string_view text, std::uint8_t value,
                                                     PhraseStyleMode mode);

// The words without leading articles and "my".
std::vector<std::string> skip_articles(std::span<const std::string> words);

}  // namespace vireth::text
