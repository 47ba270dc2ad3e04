// Reading text preparation: turns what a page, an answer or a History row holds (markdown, links,
// URLs, code blocks) into plain lines, cuts them into reading pieces the voice speaks one by one,
// and tells whether the text is English. Pure functions of their input, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::voice {

// The longest reading piece, in characters (Unicode scalar values).
inline constexpr std::size_t kReadingPieceChars = 240;
// The longest cleaned text, in bytes.
inline constexpr std::size_t kCleanedTextBytes = 50'000;

// Markdown and URLs turned into plain lines joined by line feeds (at most 50,000 bytes).
std::string prepare_reading_text(std::string_view text);

// The reading pieces of a cleaned text: its sentences, each trimmed and cut to 240 characters;
// sentences without a letter or digit give none.
std::vector<std::string> split_reading_pieces(std::string_view cleaned);

// Appends one sentence to `pieces`, cut into pieces of at most 240 characters at the last "; ",
// ", " or space that fits; nothing when it holds no letter or digit.
void push_reading_piece(std::vector<std::string>& pieces, std::string_view sentence);

// Whether a cleaned text reads as English: first by its scripts, then by the words it uses.
bool text_is_english(std::string_view cleaned);

}  // namespace vireth::voice
