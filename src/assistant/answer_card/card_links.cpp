// Web search and online translation addresses, and handing them to the default browser.
#include "assistant/answer_card/card_links.h"

#include <array>
#include <utility>

#include "assistant/answer_card/card.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 61> kLanguages = {{
    {"afrikaans", "af"}, {"amharic", "am"}, {"arabic", "ar"}, {"bengali", "bn"}, {"chinese", "zh-CN"},
    {"mandarin", "zh-CN"}, {"simplified chinese", "zh-CN"}, {"traditional chinese", "zh-TW"}, {"cantonese", "yue"},
    {"czech", "cs"}, {"danish", "da"}, {"dutch", "nl"}, {"english", "en"}, {"finnish", "fi"}, {"french", "fr"},
    {"german", "de"}, {"greek", "el"}, {"gujarati", "gu"}, {"hausa", "ha"}, {"hebrew", "iw"}, {"hindi", "hi"},
    {"hungarian", "hu"}, {"igbo", "ig"}, {"indonesian", "id"}, {"italian", "it"}, {"japanese", "ja"},
    {"kinyarwanda", "rw"}, {"korean", "ko"}, {"malay", "ms"}, {"marathi", "mr"}, {"nepali", "ne"},
    {"norwegian", "no"}, {"persian", "fa"}, {"farsi", "fa"}, {"polish", "pl"}, {"portuguese", "pt"},
    {"punjabi", "pa"}, {"romanian", "ro"}, {"russian", "ru"}, {"shona", "sn"}, {"somali", "so"}, {"spanish", "es"},
    {"swahili", "sw"}, {"swedish", "sv"}, {"tagalog", "tl"}, {"filipino", "tl"}, {"tamil", "ta"}, {"telugu", "te"},
    {"thai", "th"}, {"turkish", "tr"}, {"twi", "ak"}, {"akan", "ak"}, {"ukrainian", "uk"}, {"urdu", "ur"},
    {"vietnamese", "vi"}, {"xhosa", "xh"}, {"yoruba", "yo"}, {"yor\u00f9b\u00e1", "yo"}, {"zulu", "zu"},
    {"nigerian pidgin", "pcm"}, {"pidgin", "pcm"},
}};

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string_view> translation_language_code(std::string_view name) {
  auto key = text::lowercase_full(text::trim_white_space(name));
  while (key.ends_with(" language")) key.resize(key.size() - 9);
  for (const auto& [language, code] : kLanguages)
    if (language == key) return code;
  return std::nullopt;
}

TranslateLink translate_link(std::string_view language, std::string_view text) {
  TranslateLink link;
  auto encoded = form_encode(text);
  if (encoded.size() > kTranslateUrlTextLimit) {
    encoded.clear();
    link.text_on_pasteboard = true;
  }
  link.url = std::string(kTranslatePage) + "?sl=auto";
  if (const auto code = translation_language_code(language)) link.url += "&tl=" + std::string(*code);
  link.url += "&text=" + encoded + "&op=translate";
  return link;
}

std::string search_link(std::string_view query) {
  std::string url(kSearchPage);
  url.append("?q=");
  url.append(form_encode(text::trim_white_space(query)));
  return url;
}

bool open_link(std::string_view url) {
  if (card_host().open_url(std::string(url))) return true;
  VIRETH_WARN(kLogTarget, "Answer card: the browser could not be opened");
  return false;
}

}  // namespace vireth::answer_card
