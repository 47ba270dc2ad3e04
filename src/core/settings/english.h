// Whether the user dictates in English: derived from the settings record and kept, for the
// record most recently read, written or loaded through the store, in one process-wide flag.
#pragma once

#include <string>

#include "core/settings/app_settings.h"

namespace vireth::settings {

// The language a dictation is in: the selected language passed through the selected speech
// model's language rule. Pure: reads the record and the model catalogue.
std::string effective_language(const AppSettings& settings);

// Pure: reads the record and the model catalogue.
bool is_english_dictation(const AppSettings& settings);

// The flag: false until the first settings read. Any thread; relaxed ordering is enough.
bool english_dictation();
// Set by the settings store only.
void set_english_dictation(bool english);

}  // namespace vireth::settings
