// The built-in word sets (see word_set.h): the automaton search and the embedded blobs.
#include "learning/dictionary/word_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "learning/dictionary/word_set_format.h"

namespace vireth::dictionary {

namespace format = word_set_format;

// The embedded blobs (word_set_blobs.cpp).
extern "C" const std::uint8_t vireth_common_words[], vireth_common_words_end[];
extern "C" const std::uint8_t vireth_large_words[], vireth_large_words_end[];
extern "C" const std::uint8_t vireth_name_words[], vireth_name_words_end[];

namespace {

[[noreturn]] void invalid() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kInvalidWordSet.size()), kInvalidWordSet.data());
  std::abort();
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::span<const std::uint8_t> blob(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

WordSet WordSet::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < format::kHeadBytes || std::memcmp(bytes.data(), format::kMagic.data(), 4) != 0) invalid();
  const std::uint32_t root = read_u32(bytes.data() + 4);
  const std::uint32_t node_bytes = read_u32(bytes.data() + 8);
  const std::uint32_t count = read_u32(bytes.data() + 12);
  if (node_bytes != bytes.size() - format::kHeadBytes || root >= node_bytes) invalid();
  std::uint64_t sum = 0;
  for (int i = 0; i < 8; ++i) sum |= std::uint64_t(bytes[16 + i]) << (8 * i);
  const std::uint8_t* nodes = bytes.data() + format::kHeadBytes;
  if (format::fnv1a(nodes, node_bytes) != sum) invalid();
  return WordSet(nodes, node_bytes, root, count);
}

bool WordSet::contains(std::string_view word) const {
  std::uint32_t node = root_;
  for (const char ch : word) {
    const auto label = static_cast<std::uint8_t>(ch);
    if (node + format::kNodeHeadBytes > node_bytes_) invalid();
    const std::uint32_t arcs = nodes_[node + 1];
    const std::uint8_t* first = nodes_ + node + format::kNodeHeadBytes;
    if (node + format::kNodeHeadBytes + arcs * format::kArcBytes > node_bytes_) invalid();
    std::uint32_t lo = 0, hi = arcs;
    while (lo < hi) {  // arcs are in ascending label order
      const std::uint32_t mid = (lo + hi) / 2;
      if (first[mid * format::kArcBytes] < label) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == arcs || first[lo * format::kArcBytes] != label) return false;
    const std::uint8_t* arc = first + lo * format::kArcBytes;
    const std::uint32_t target = std::uint32_t(arc[1]) | std::uint32_t(arc[2]) << 8 | std::uint32_t(arc[3]) << 16;
    if (target >= node) invalid();  // children always precede their parents
    node = target;
  }
  if (node + format::kNodeHeadBytes > node_bytes_) invalid();
  return (nodes_[node] & format::kFinal) != 0;
}

const WordSet& common_word_set() {
  static const WordSet set = WordSet::open(blob(vireth_common_words, vireth_common_words_end));
  return set;
}

const WordSet& large_word_set() {
  static const WordSet set = WordSet::open(blob(vireth_large_words, vireth_large_words_end));
  return set;
}

const WordSet& name_word_set() {
  static const WordSet set = WordSet::open(blob(vireth_name_words, vireth_name_words_end));
  return set;
}

}  // namespace vireth::dictionary
