// The user's own setup that a help answer about the app speaks of: the keys of the shortcuts, the
// selected speech language, whether the local AI editor's model is installed.
#pragma once

#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "text/about/help_texts.h"

namespace vireth::command::ask {

// The display name of a speech language setting ("fr-CA" gives "French"); empty for "auto" and
// any code not in the table.
std::string speech_language_name(std::string_view selected_language);

// Whether the local editor's model that the settings name is on this computer: the pinned model
// by its own check, any other by its manifest in the editor's store.
bool editor_model_on_computer(const app::AppHandle& app, const settings::AppSettings& settings);

// Read fresh from the settings for every help answer.
text::about::AboutContext about_context(const app::AppHandle& app);

}  // namespace vireth::command::ask
