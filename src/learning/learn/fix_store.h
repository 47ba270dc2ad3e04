// Saving a word fix as one dictionary entry and taking it back: the fix is narrowed to the words
// that differ (with context for a single everyday word and stored names in their spelling), an
// opposite entry is replaced, the entry is stored and tagged with the speech model, and the
// FixSaved says what was done so that Undo can reverse it.
//
// Thread rules: saves and undos of one FixStore are serialised by its lock, so two fixes saved at
// the same moment never both insert an entry; every operation opens its own connections.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learning/dictionary/store.h"
#include "core/events/events.h"
#include "learning/learn/word_fixes.h"

namespace vireth::learn {

inline constexpr std::string_view kDictionaryCommandsTarget = "vireth_app_lib::commands::dictionary";

// What the settings say when a fix is saved: the language of dictation (normalised; none for
// automatic) and the selected speech model.
struct FixSettings {
  std::optional<std::string> language;
  std::string model;
};

// The ids, in list order, of the pair entries that write `heard` where `written` was heard.
std::vector<std::int64_t> find_opposite_entries(const std::vector<dictionary::DictionaryEntry>& entries,
                                                std::string_view heard, std::string_view written);

class FixStore {
 public:
  FixStore(dictionary::DictionaryManager& dict, events::EventBus& events, std::function<FixSettings()> settings)
      : dict_(dict), events_(events), settings_(std::move(settings)) {}

  std::expected<FixSaved, std::string> store_word_fix(std::string_view heard, std::string_view written,
                                                      bool sentence_start, dictionary::EntrySource source);
  std::expected<void, std::string> undo_saved_fix(const FixSaved& saved);

  dictionary::DictionaryManager& dictionary() { return dict_; }

 private:
  dictionary::DictionaryManager& dict_;
  events::EventBus& events_;
  std::function<FixSettings()> settings_;  // the constructor's, given by learn::Learning
  std::mutex mutex_;
};

}  // namespace vireth::learn
