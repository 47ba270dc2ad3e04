// Minimal form of the voice commands' reading of the user's name from the settings; the voice
// commands will replace it in place.
#pragma once

#include <optional>
#include <string>

#include "core/settings/app_settings.h"

namespace vireth::command {

// The first name that the set_first_name command stored, reduced to a usable first name
// (first_name_guess); none when no name is set or none remains.
std::optional<std::string> user_first_name(const settings::AppSettings& settings);

}  // namespace vireth::command
