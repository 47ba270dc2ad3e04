// Word fixes from a user's edit of a pasted dictation: the word-by-word comparison of the text
// as typed with the text as the user left it (small word-for-word places, or a rewrite), the
// proposal of a heard form and a written form for each place, and the matching of proposals
// against the fixes stored in a learn session.
//
// Thread rules: pure functions of their arguments, except the learn probe, which is process-wide
// behind its own mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "learning/dictionary/words.h"

namespace vireth::learn {

struct WordPair {
  std::string typed;
  std::string edited;
  bool operator==(const WordPair&) const = default;
};

struct ChangedPlace {
  std::string typed;
  std::string edited;
  std::optional<WordPair> before;
  std::optional<WordPair> after;
  bool sentence_start = false;
  bool operator==(const ChangedPlace&) const = default;
};

struct NoChange {
  bool operator==(const NoChange&) const = default;
};
struct Changed {
  std::vector<ChangedPlace> places;
  std::uint32_t other_changes = 0;
  bool operator==(const Changed&) const = default;
};
struct Rewrite {
  bool operator==(const Rewrite&) const = default;
};
using EditDiff = std::variant<NoChange, Changed, Rewrite>;

struct WordFixProposal {
  std::string heard;
  std::string written;
  bool sentence_start = false;
  bool operator==(const WordFixProposal&) const = default;
};

// What store_word_fix did, so that it can be shown and undone.
struct FixSaved {
  std::string word;
  std::optional<std::string> previous_word;
  std::int64_t dictionary_id = 0;
  bool editor_only = false;
  bool created = false;
  bool operator==(const FixSaved&) const = default;
};

// One fix stored during a learn session.
struct StoredFix {
  std::string heard;
  std::string written;
  FixSaved saved;
  bool operator==(const StoredFix&) const = default;
};

// Word products above this are refused as a rewrite before any table is made.
inline constexpr std::uint64_t kMaxCompareCells = 4'000'000;

EditDiff derive_word_fixes(std::string_view typed, std::string_view edited);
std::optional<WordFixProposal> propose_word_fix(const ChangedPlace& place, const dictionary::MatchOptions& options);
bool is_sound_alike_edit(std::string_view typed, std::string_view edited, const dictionary::MatchOptions& options);
bool is_name_edit(std::string_view typed, std::string_view edited, const dictionary::MatchOptions& options);
std::pair<std::string, std::string> widen_with_neighbour(std::string_view heard, std::string_view written,
                                                         const std::optional<WordPair>& before,
                                                         const std::optional<WordPair>& after,
                                                         std::span<const dictionary::WordSet* const> sets);
std::vector<FixSaved> saved_fixes_for(std::span<const WordFixProposal> proposals, std::span<const StoredFix> stored);

// Helpers of the comparison.
std::vector<std::string> core_words(std::string_view text);
std::string join_words(std::span<const std::string_view> words, std::size_t n);
bool starts_with_word_char(std::string_view text);
std::string letters_lower_concat(std::span<const std::string_view> words);
double word_list_distance(std::span<const std::string_view> a, std::span<const std::string_view> b);
std::string skeleton_concat(std::span<const std::string_view> words);
std::string digit_code(std::string_view text);
std::string name_form(std::string_view text);
bool pair_is_name_pair(std::string_view heard, std::string_view written);
// NFD, then only the alphanumeric characters, each lower-cased with the full mapping.
std::string alnum_fold(std::string_view text);


}  // namespace vireth::learn
