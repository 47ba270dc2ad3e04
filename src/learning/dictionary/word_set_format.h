// The layout of a built-in word set: a minimal acyclic automaton over the bytes of its words,
// written by the word-set build tool and searched in place by WordSet.
//
// A blob is a 24-byte head followed by the nodes:
//   head: "VWS1", root offset (u32), node bytes (u32), word count (u32), FNV-1a 64 of the nodes
//   node: flags (u8, bit 0: a word ends here), arc count (u8), then per arc in ascending label
//         order the label byte and the target node's offset (u24)
// Offsets count from the first node byte; all numbers are little-endian. Children are written
// before their parents, so every target offset is smaller than the offset of its node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vireth::dictionary::word_set_format {

inline constexpr std::string_view kMagic = "VWS1";
inline constexpr std::size_t kHeadBytes = 24;
inline constexpr std::size_t kArcBytes = 4;
inline constexpr std::size_t kNodeHeadBytes = 2;
inline constexpr std::uint8_t kFinal = 1;
inline constexpr std::uint32_t kMaxOffset = 0xFFFFFF;

inline std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace vireth::dictionary::word_set_format
