// The personal dictionary's steps at start-up and the settings command that adds custom words:
// the older settings' custom words moved into the dictionary, the stored heard forms tagged with
// the speech model in use, and the name re-check's known-word test and word lists.
//
// Thread rules: each function opens its own connection and may run on any thread; start-up runs
// them on the main thread before the dictation's threads start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "learning/dictionary/store.h"
#include "core/settings/store.h"

namespace vireth::shell {

// When the settings' `custom_words` is not empty: moves its words into the dictionary, keeps in
// the list only the words the database could not store (all of them when it cannot be opened;
// words the validation refuses are dropped) and saves the settings; logs "Personal dictionary:
// moved {} custom word(s) from the old list".
void move_custom_words_at_start(settings::SettingsStore& store, dictionary::DictionaryManager& manager);

// Tags the stored pairs without a heard model with `model_id`; "Dictionary: {} heard form(s)
// tagged with the speech model in use" when rows changed, a debug line when it fails. Without a
// selected model nothing is tagged (an empty id would name no model).
void tag_heard_forms_at_start(dictionary::DictionaryManager& manager, std::string_view model_id);

// Hands the name re-check the dictionary's names of `database`, prepared, with the assistant's
// own name. When it cannot be read: "Personal dictionary unavailable for the name re-check: {}",
// and the re-check knows only the assistant's name.
void refresh_name_check_words(const std::filesystem::path& database);

// The custom-words settings command's effect: moves the words into the dictionary.
void add_custom_words(dictionary::DictionaryManager& manager, const std::vector<std::string>& words);

}  // namespace vireth::shell
