// The language values of the settings commands, as data.
#include "pages/commands/general/languages.h"

#include <algorithm>
#include <array>

namespace vireth::commands {
namespace {

// The dictation language table of the pages' language list (web/src/main/onboarding/languageList.ts).
constexpr std::array<std::string_view, 103> kDictationLanguages = {
    "auto", "en", "zh", "zh-Hans", "zh-Hant", "yue", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl",
    "ca", "nl", "ar", "sv", "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu",
    "ta", "no", "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr",
    "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz",
    "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha",
    "ba", "jw", "su",
};

constexpr std::size_t kLanguageTagBytes = 35;

bool is_subtag(std::string_view part, std::size_t shortest, bool letters_only) {
  if (part.size() < shortest || part.size() > 8) return false;
  return std::ranges::all_of(part, [letters_only](char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!letters_only && c >= '0' && c <= '9');
  });
}

}  // namespace

std::span<const std::string_view> dictation_language_codes() { return kDictationLanguages; }

bool is_dictation_language(std::string_view code) { return std::ranges::find(kDictationLanguages, code) != kDictationLanguages.end(); }

bool is_language_tag(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > kLanguageTagBytes) return false;
  bool first = true;
  for (std::string_view rest = text;;) {
    const auto separator = rest.find_first_of("-_");
    if (!is_subtag(rest.substr(0, separator), first ? 2 : 1, first)) return false;
    if (separator == std::string_view::npos) return true;
    rest.remove_prefix(separator + 1);
    first = false;
  }
}

}  // namespace vireth::commands
