// The three built-in word sets (common English words with possessives, a large English word list,
// personal names), each a minimal acyclic automaton embedded in the program and searched in place.
//
// Thread rules: each set is opened once on first use and then shared read-only by every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vireth::dictionary {

// A view of one word set's bytes; the bytes must outlive it.
class WordSet {
 public:
  // Checks the head and the checksum; bytes that are not a valid set stop the program with
  // "a bundled word set is a valid FST" (the sets are part of the program: a build fault).
  static WordSet open(std::span<const std::uint8_t> bytes);

  // Exact byte-string membership.
  bool contains(std::string_view word) const;
  std::size_t size() const { return count_; }

 private:
  WordSet(const std::uint8_t* nodes, std::uint32_t node_bytes, std::uint32_t root, std::uint32_t count)
      : nodes_(nodes), node_bytes_(node_bytes), root_(root), count_(count) {}

  const std::uint8_t* nodes_;
  std::uint32_t node_bytes_;
  std::uint32_t root_;
  std::uint32_t count_;
};

// The message a damaged set stops the program with.
inline constexpr std::string_view kInvalidWordSet = "a bundled word set is a valid FST";

const WordSet& common_word_set();
const WordSet& large_word_set();
const WordSet& name_word_set();

}  // namespace vireth::dictionary
