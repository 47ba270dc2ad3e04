// The personal dictionary's steps at start-up and the settings command that adds custom words:
// the older settings' custom words moved into the dictionary, the stored heard forms tagged with
// the speech model in use, and the dictionary loaded into its manager and the name re-check.
//
// Thread rules: each function opens its own connection and may run on any thread; start-up runs
// them on the main thread before the dictation's threads start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"
#include "settings/store.h"

namespace vireth::shell {

// When the settings' `custom_words` is not empty: mirrors its words into the dictionary at
// `database`, keeps in the list only the words that could not be stored (all of them when the
// database cannot be opened) and saves the settings; logs "Personal dictionary: moved {} custom
// word(s) from the old list".
void move_custom_words_at_start(settings::SettingsStore& store, const std::filesystem::path& database);

// Tags the stored pairs without a heard model with `model_id`; "Dictionary: {} heard form(s)
// tagged with the speech model in use" when rows changed, a debug line when it fails. Without a
// selected model nothing is tagged (an empty id would name no model).
void tag_heard_forms_at_start(const std::filesystem::path& database, std::string_view model_id);

// Loads the dictionary at `database` into `manager` and its written forms, newest first, into
// the name re-check. When it cannot be read: "Personal dictionary unavailable for the name
// re-check: {}", and the name re-check gets no dictionary names.
void tag_heard_model(const std::filesystem::path& database, dictionary::DictionaryManager& manager);

// The custom-words settings command's effect: mirrors the words into the dictionary and loads it
// again. Failures are logged; the command goes on.
void add_custom_words(const std::filesystem::path& database, dictionary::DictionaryManager& manager,
                      const std::vector<std::string>& words);

}  // namespace vireth::shell
