// British or American spelling from the region of the system locale.
#include "dictation/english_style/english_style.h"

#include <array>
#include <mutex>

#include "core/logging/log.h"
#include "text/ascii_chars.h"
#include "text/utf8_chars.h"

namespace vireth::english_style {
namespace {

constexpr std::size_t kMaxIdentifierBytes = 127;

constexpr std::array<std::string_view, 32> kAmericanRegions = {
    "us", "pr", "gu", "vi", "as", "mp", "um", "ph", "lr", "mx", "gt", "sv", "hn", "ni", "cr", "pa",
    "cu", "do", "co", "ve", "ec", "pe", "bo", "cl", "ar", "uy", "py", "br", "jp", "kr", "tw", "cn"};

EnglishVariety for_region(std::string_view region) {
  for (auto r : kAmericanRegions) {
    if (r == region) return EnglishVariety::American;
  }
  return EnglishVariety::British;
}

bool three_digits(std::string_view s) {
  return s.size() == 3 && text::is_ascii_digit(static_cast<unsigned char>(s[0])) &&
         text::is_ascii_digit(static_cast<unsigned char>(s[1])) && text::is_ascii_digit(static_cast<unsigned char>(s[2]));
}

}  // namespace

std::string_view english_style_name(EnglishVariety variety) {
  return variety == EnglishVariety::American ? "American" : "British";
}

EnglishVariety english_style_for_locale(const std::optional<std::string>& identifier) {
  if (!identifier) return EnglishVariety::British;
  std::string_view raw = *identifier;
  if (raw.size() > kMaxIdentifierBytes) {
    std::size_t cut = kMaxIdentifierBytes;
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    raw = raw.substr(0, cut);
  }
  std::string id = text::ascii_lower(text::trim_white_space(raw));
  for (char& c : id) {
    if (c == '_') c = '-';
  }
  if (const auto rg = id.find("rg="); rg != std::string::npos) {
    std::string_view after = std::string_view(id).substr(rg + 3);
    if (text::to_scalars(after).size() >= 2) {
      std::size_t two = text::decode_char(after, 0).len;
      two += text::decode_char(after, two).len;
      return for_region(after.substr(0, two));
    }
  }
  std::string_view base = std::string_view(id).substr(0, id.find_first_of("@."));
  std::vector<std::string_view> subtags;
  while (true) {
    const auto dash = base.find('-');
    subtags.push_back(base.substr(0, dash));
    if (dash == std::string_view::npos) break;
    base = base.substr(dash + 1);
  }
  if (subtags.size() > 1) {
    for (std::size_t i = 1; i < subtags.size(); ++i) {
      if (text::to_scalars(subtags[i]).size() == 2) return for_region(subtags[i]);
      if (three_digits(subtags[i])) return subtags[i] == "419" ? EnglishVariety::American : EnglishVariety::British;
    }
    return EnglishVariety::British;
  }
  if (text::to_scalars(subtags[0]).size() == 2 && subtags[0] != "en") return for_region(subtags[0]);
  return EnglishVariety::British;
}

EnglishVariety english_style_from_place(const platform::Locale& locale) {
  static std::once_flag once;
  static EnglishVariety decided = EnglishVariety::British;
  std::call_once(once, [&] {
    decided = english_style_for_locale(locale.current_locale());
    VIRETH_INFO(kLogTarget, "English style (Auto): {} from the computer's region", english_style_name(decided));
  });
  return decided;
}

}  // namespace vireth::english_style
