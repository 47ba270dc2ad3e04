// The first clean-up of every transcript a speech engine produces for a dictation: the user's
// custom words, then filler words and stutters, then spoken numbers as digits (English only).
// A pure function of the text, the settings record and one flag.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "core/settings/app_settings.h"

namespace vireth::actions {

// Set at the start of a command-line run and never cleared; numbers then stay words.
extern std::atomic<bool> CLI_RUN_ACTIVE;

// `prompted_with_custom_words`: the custom words were already the speech model's initial prompt.
std::string filter_transcript(std::string_view text, const settings::AppSettings& settings,
                              bool prompted_with_custom_words);

}  // namespace vireth::actions
