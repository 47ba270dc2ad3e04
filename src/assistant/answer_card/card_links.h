// The addresses the card's commands open in the browser: the web search for a question and the
// online translation of a notice's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

inline constexpr std::string_view kSearchPage = "https://www.google.com/search";
inline constexpr std::string_view kTranslatePage = "https://translate.google.com/";
// An encoded text longer than this goes to the pasteboard instead of into the address.
inline constexpr std::size_t kTranslateUrlTextLimit = 1800;

// Form encoding: ASCII letters, digits and "-._~" stay, a space is "+", every other byte %XX.
std::string form_encode(std::string_view text);
// The translation page's code of a language name ("French language" gives "fr"); none when unknown.
std::optional<std::string_view> translation_language_code(std::string_view name);

struct TranslateLink {
  std::string url;
  bool text_on_pasteboard = false;  // the text was too long for the address
};
TranslateLink translate_link(std::string_view language, std::string_view text);
std::string search_link(std::string_view query);

// Hands the address to the desktop's default handler; false, with one warning, when it did not go.
bool open_link(std::string_view url);

}  // namespace vireth::answer_card
