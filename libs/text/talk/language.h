// The language a request is written in, told from the text alone: its writing system first, then
// letters with language-specific diacritics, then counts of marker words against English words.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vireth::text::talk {

struct RequestLanguage {
  std::string_view code;          // two letters; "pcm" for Nigerian Pidgin
  std::string_view english_name;  // "French"
  bool operator==(const RequestLanguage&) const = default;
};

// The language of a request other than English; nothing for English or a text that cannot be
// placed.
std::optional<RequestLanguage> detect_request_language(std::string_view text);

// Whether the text holds a marker word of a language other than English.
bool mentions_other_language_word(std::string_view text);

// Every name a request may call a language by, over all rows of the table (English included).
std::span<const std::string_view> language_names();

}  // namespace vireth::text::talk
