// The language code actually handed to a speech model for the user's language setting.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vireth::decode_config {

// True when the model detects languages and lists, as a set, exactly the streaming model's
// catalogue languages.
bool matches_streaming_model_languages(std::span<const std::string_view> languages, bool detects_language);

std::string resolve_model_language(std::string_view setting, std::span<const std::string_view> languages,
                                   bool detects_language);

}  // namespace vireth::decode_config
