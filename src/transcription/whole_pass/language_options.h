// The language hint and translation target of a speech-engine decode, from the user's language
// choice, the translate switch and what the loaded model declares. Pure.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace vireth::whole_pass {

struct LanguageOptions {
  std::optional<std::string> language;      // absent: the engine detects the language
  std::optional<std::string> translate_to;  // only ever "en"
  bool translating = false;
  bool operator==(const LanguageOptions&) const = default;
};

LanguageOptions engine_language_options(bool translate_to_english, const std::string& language,
                                        std::span<const std::string> model_languages, bool model_translates);

}  // namespace vireth::whole_pass
