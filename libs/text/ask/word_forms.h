// English headword lookups: a spoken phrase turned into the dictionary forms it may stand for
// ("you're pulling my leg" → "pull someone's leg"), the loaded meaning lists searched by key, and
// the edit distance that picks the closest headword. Pure functions; a `MeaningTable` is read-only
// once built and safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::ask {

// Candidate headwords in the order they were first produced, distinct and non-empty.
std::vector<std::string> english_word_forms(std::string_view phrase);

// One meaning list: lines of key, tab, part-of-speech tag, tab and senses separated by tabs,
// sorted by key in byte order; `line_starts` holds the offset of every non-empty line.
struct MeaningTable {
  std::string text;
  std::vector<std::uint32_t> line_starts;
  std::uint8_t tag = 0;  // the loader's marker, handed back with every entry
};

struct MeaningEntry {
  std::string term;
  std::string pos;
  std::vector<std::string> glosses;  // at most six
  std::uint8_t tag = 0;
};

MeaningTable build_meaning_table(std::string text, std::uint8_t tag);
std::string_view meaning_table_line(const MeaningTable& table, std::size_t index);

// Every line of table `index` with exactly this key, its senses ordered by part of speech and
// then by how many senses a line has; none when no line has the key (or there is no such table).
std::optional<MeaningEntry> lookup_meaning(std::span<const MeaningTable> tables, std::size_t index,
                                           std::string_view key);

// The Levenshtein distance over characters.
std::size_t char_edit_distance(std::u32string_view a, std::u32string_view b);

}  // namespace vireth::text::ask
