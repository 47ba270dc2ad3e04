// The reply recipient's name (see reply_name.h).
#include "overlay/reply_name.h"

#include <algorithm>
#include <array>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vireth::overlay {
namespace {

constexpr std::array<std::string_view, 11> kRecipientStopWords = {"a",   "an",  "my",   "it",   "me",  "the",
                                                                   "him", "her", "this", "that", "them"};

std::string lower_utf8(std::string_view word) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

std::string capitalize_first_letter(std::string_view word) {
  if (word.empty()) return {};
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(word.data(), i, static_cast<std::int32_t>(word.size()), c);
  const auto rest = word.substr(static_cast<std::size_t>(i));
  std::string first(word.substr(0, static_cast<std::size_t>(i)));
  if (c < 0) return std::string(word);
  if (c < 0xB5) {
    if (c >= 'a' && c <= 'z') first = std::string(1, static_cast<char>(c - 'a' + 'A'));
  } else {
    std::string upper;
    icu::UnicodeString(c).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    first = upper;
  }
  return first + std::string(rest);
}

std::optional<std::string> reply_recipient_name(const std::vector<std::string>& search,
                                                const std::vector<std::string>& spoken, bool skip_first) {
  const std::size_t start = skip_first ? 1 : 0;
  if (start >= search.size()) return std::nullopt;
  std::size_t found = search.size();
  for (std::size_t i = start; i < search.size(); ++i) {
    if (search[i] == "from" || search[i] == "to") {
      found = i;
      break;
    }
  }
  if (found == search.size() || found + 1 >= spoken.size()) return std::nullopt;
  const auto& name = spoken[found + 1];
  const auto lower = lower_utf8(name);
  if (std::find(kRecipientStopWords.begin(), kRecipientStopWords.end(), lower) != kRecipientStopWords.end())
    return std::nullopt;
  return capitalize_first_letter(name);
}

}  // namespace vireth::overlay
