// The personal dictionary's records and its matcher: entries as stored, the index built from
// them, and the pass that rewrites a transcript with it (exact pairs, sound-alike written forms,
// canonical capitals), reporting each change as an AppliedChange.
//
// Thread rules: a DictionaryIndex is immutable once built and shared between threads;
// apply_dictionary and count_word_run are pure.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "learning/dictionary/sound.h"
#include "learning/dictionary/words.h"

namespace vireth::dictionary {

// One change the dictionary made to a dictation's text.
struct AppliedChange {
  std::int64_t entry_id = 0;
  std::string heard;  // the words replaced, as written
  std::string wrote;
  bool fuzzy = false;  // a right-only entry's sound-alike match
  bool operator==(const AppliedChange&) const = default;
};

enum class EntrySource { fix, added, learned, migrated };
std::string_view source_text(EntrySource source);
// The four names; anything else is none.
std::optional<EntrySource> source_from_text(std::string_view text);

// One row of "personal_dictionary" without its heard-model tag.
struct DictionaryEntry {
  std::int64_t id = 0;
  std::optional<std::string> wrong;  // the heard form, lower case; none for a right-only entry
  std::string right;
  std::optional<std::string> language;
  EntrySource source = EntrySource::added;
  std::int64_t created_at = 0;
  std::int64_t times_applied = 0;
  std::optional<std::int64_t> last_applied_at;
  bool operator==(const DictionaryEntry&) const = default;
};

struct NeverEntry {
  std::string heard;
  std::int64_t created_at = 0;
};

// A deleted entry kept for its Undo, with the heard forms of its exceptions.
struct DeletedEntry {
  DictionaryEntry entry;
  std::vector<std::string> never;
};

struct PairCandidate {
  std::vector<std::string> heard_words;
  std::string right;
  std::optional<std::string> language;
  std::int64_t entry_id = 0;
};

struct SoundTarget {
  std::string right;
  SoundKey sound;
  std::optional<std::string> language;
  std::set<std::string> never;
  std::int64_t entry_id = 0;
};

// Integers of a target's key that refuse most non-matching targets without comparing texts.
struct SoundFilter {
  std::uint64_t code_hash = 0;
  std::uint32_t code_sum = 0;
  std::uint32_t code_length = 0;
  int initial_vowel = -1;
  char last_code = 0;
};
SoundFilter sound_filter(const SoundKey& key);

struct DictionaryIndex {
  std::vector<PairCandidate> editor_only_pairs;
  std::vector<SoundTarget> sound_targets;
  std::vector<SoundFilter> sound_filters;  // one per sound target
  SoundAlikeRules sound_rules = standard_sound_rules;
  std::unordered_map<std::string, std::vector<PairCandidate>> pair_candidates;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> target_buckets;
  std::unordered_map<std::string, std::string> canonical_capitals;
  std::size_t entry_count = 0;
};

struct DictionaryResult {
  std::string text;
  std::vector<AppliedChange> changes;
};

// The forms an entry gives sound targets and capitals: none for a pair whose written form is
// only common words; the whole written form under four words; each uncommon word core of a
// written form of two or more words.
std::vector<std::string> entry_forms(const DictionaryEntry& entry);
std::map<std::string, std::string> build_canonical_capitals(const std::vector<DictionaryEntry>& entries);
std::vector<DictionaryEntry> respell_entries(const std::vector<DictionaryEntry>& entries);

// `entries` newest first, as list_entries gives them; `never` as (entry id, heard).
DictionaryIndex build_dictionary_index(const std::vector<DictionaryEntry>& entries,
                                       const std::vector<std::pair<std::int64_t, std::string>>& never);
DictionaryResult apply_dictionary(const DictionaryIndex& index, std::string_view text, const MatchOptions& options,
                                  bool exact_only);
std::size_t count_word_run(std::string_view haystack, std::string_view needle);

}  // namespace vireth::dictionary
