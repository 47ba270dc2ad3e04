// The smallest form of the personal dictionary that the dictation pass uses: an index of entries
// (a written form and the words it may be heard as), the context of one dictation, the pass that
// rewrites heard words into written forms, and the manager that holds the loaded index and
// records which entries were used. The personal dictionary subsystem replaces this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::dictionary {

// One fix the personal dictionary made to a transcript.
struct AppliedChange {
  std::int64_t entry_id = 0;
  std::string heard;
  std::string wrote;
  bool fuzzy = false;
  bool operator==(const AppliedChange&) const = default;
};

struct DictionaryEntry {
  std::int64_t id = 0;
  std::string written;                  // the form to write
  std::vector<std::string> heard;       // the words the speech model writes instead
  std::optional<std::string> language;  // none: every language
};

// Read-only once built; shared between the manager and the passes that hold it.
struct DictionaryIndex {
  std::vector<DictionaryEntry> entries;
};

// What one dictation brings to the dictionary: its language and whether sound-alike matching
// is allowed for it.
struct DictionaryContext {
  std::string language;
  bool sound_alike = false;
};

struct DictionaryResult {
  std::string text;
  std::vector<AppliedChange> changes;
};

// The folded form two spellings of a dictionary text compare by (case and accents removed).
std::string fold_dictionary_text(std::string_view text);

// True when the word (any case) is a written form or a heard word of an entry of the language.
bool is_known_word(const DictionaryIndex& index, const DictionaryContext& context, std::string_view word);

// Rewrites every whole-word run of an entry's heard words (compared folded) into its written
// form, the longest run first, left to right; a run already written exactly so is no change.
// `after_editor` marks the pass over the AI editor's output, which this form treats like the first.
DictionaryResult apply_dictionary(const DictionaryIndex& index, std::string_view text,
                                  const DictionaryContext& context, bool after_editor);

// Holds the loaded index. Every member may be called from any thread.
class DictionaryManager {
 public:
  DictionaryManager() = default;
  DictionaryManager(const DictionaryManager&) = delete;
  DictionaryManager& operator=(const DictionaryManager&) = delete;

  std::shared_ptr<const DictionaryIndex> index() const;
  void set_index(DictionaryIndex index);

  // The context of a dictation in `language` with the speech model `model_id`; none when the
  // language is empty. Sound-alike matching is allowed for English dictations only.
  std::optional<DictionaryContext> context_for(std::string_view model_id, std::string_view language) const;

  // Adds one use (times applied and the time of the last) to each entry id.
  void record_use(const std::vector<std::int64_t>& entry_ids);

  struct Use {
    std::uint64_t times_applied = 0;
    std::int64_t last_applied_ms = 0;
  };
  std::optional<Use> use_of(std::int64_t entry_id) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const DictionaryIndex> index_ = std::make_shared<const DictionaryIndex>();
  std::vector<std::pair<std::int64_t, Use>> uses_;
};

}  // namespace vireth::dictionary
