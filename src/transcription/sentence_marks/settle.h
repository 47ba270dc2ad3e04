// Settling the sentence ends and capitals of a transcript from its words and their timing:
// endings followed soon by a lower-case word are dropped, endings before a long pause stay,
// missing endings before a pause and a capitalised word are added, and runs of more than 60
// words without an ending are split at their most likely sentence boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vireth::sentence_marks {

struct MarkWord {
  std::string text;               // the word with its marks
  std::optional<std::string> alt; // the marks another rendering of the word put after it
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

struct MarkCounts {
  std::uint64_t kept_endings = 0;
  std::uint64_t dropped_endings = 0;
  std::uint64_t added_endings = 0;
  std::uint64_t split_runs = 0;
  bool any() const { return kept_endings || dropped_endings || added_endings || split_runs; }
  MarkCounts& operator+=(const MarkCounts& other);
  bool operator==(const MarkCounts&) const = default;
};

// "MarkCounts { kept_endings: 1, dropped_endings: 0, added_endings: 0, split_runs: 0 }".
std::string format_mark_counts(const MarkCounts& counts);

struct SplitRank {
  std::int64_t pause_ms = 0;
  bool opener = false;
  bool capital = false;
  bool not_and_or = false;
  std::uint64_t distance = 0;
  std::uint64_t index = 0;
};

struct ClauseFeatures {
  bool opener = false;
  bool capital = false;
  bool comma = false;
  std::uint64_t distance = 0;
  std::uint64_t index = 0;
};

// Rewrites the words' texts in place. `words_before`: words since the last sentence end before
// the first of `words`; `pause_filter` restricts split candidates to pauses of a second or more.
MarkCounts settle_sentence_marks(std::vector<MarkWord>& words, std::uint64_t words_before, bool pause_filter);

// The split helpers, with j a word index below words.size() − 1.
bool split_blocked(std::span<const MarkWord> words, std::size_t j, std::uint64_t words_before);
bool split_point_ok(std::span<const MarkWord> words, std::size_t j);
bool may_open_sentence(std::span<const MarkWord> words, std::size_t j);
SplitRank split_point_rank(std::span<const MarkWord> words, std::size_t run_start, std::size_t run_end, std::size_t j);

// Walks the places where a comma run may be split into sentences: `words` are being settled,
// `reference` (same length) holds the words as first rendered. Both must outlive the iterator.
struct SentenceWordIter {
  std::span<const MarkWord> words;
  std::span<const MarkWord> reference;
  std::size_t cursor = 0;
  std::size_t end = 0;  // at most words.size() − 1
};
std::optional<std::size_t> sentence_word_iter_next(SentenceWordIter& iter);
ClauseFeatures word_ends_clause(std::span<const MarkWord> words, std::span<const MarkWord> reference,
                                std::size_t run_start, std::size_t run_end, std::size_t i);

}  // namespace vireth::sentence_marks
