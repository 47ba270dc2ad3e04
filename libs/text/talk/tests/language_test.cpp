// Tests of the request language: writing systems, diacritics and marker words.
#include "text/talk/language.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::talk {
namespace {

TEST(TalkLanguage, TellsTheLanguageOfARequest) {
  struct Case {
    std::string_view text;
    std::string_view code;  // empty: no language
  };
  const Case cases[] = {
      {"", ""},
      {"Hello, how are you?", ""},
      {"raconte-moi une blague", "fr"},
      {"\u092E\u0941\u091D\u0947 \u090F\u0915 joke \u0938\u0941\u0928\u093E\u0913", "hi"},
      {"\u092E\u0941\u091D\u0947 tell me a very long joke please", ""},  // Devanagari below 30 %
      {"\u06A9\u06CC\u0627 \u06AF\u06CC\u0627 \u06D2", "ur"},  // ے marks Urdu, also with گ
      {"\u0645\u0646 \u06AF\u0641\u062A\u0645", "fa"},
      {"\u0645\u0631\u062D\u0628\u0627", "ar"},
      {"\u6771\u4EAC\u306B\u884C\u304D\u307E\u3059", "ja"},  // kanji with kana
      {"\u4F60\u597D\u4E16\u754C", "zh"},
      {"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", "ru"},
      {"\u041F\u0440\u0438\u0432\u0456\u0442", "uk"},
      {"\u0110\u1ECD an", "vi"},  // the Vietnamese set is searched first
      {"E k\u00E1a\u00E1r\u1ECD\u0300", "yo"},
      {"abeg wetin dey happen", "pcm"},
      {"na so", ""},
      {"na so abi", "pcm"},
      {"the chiste", ""},  // one marker alone places nothing
      {"cuentame un chiste por favor", "es"},
      {"x", ""},
  };
  for (const Case& c : cases) {
    const auto found = detect_request_language(c.text);
    EXPECT_EQ(found ? found->code : std::string_view(), c.code) << c.text;
  }
  EXPECT_EQ(detect_request_language("raconte-moi une blague")->english_name, "French");
  EXPECT_EQ(detect_request_language("abeg wetin dey happen")->english_name, "Nigerian Pidgin");
}

TEST(TalkLanguage, FindsAMarkerWordOfAnotherLanguage) {
  EXPECT_TRUE(mentions_other_language_word("say merci to her"));
  EXPECT_TRUE(mentions_other_language_word("Hay que ir"));
  EXPECT_FALSE(mentions_other_language_word("say thanks to her"));
  EXPECT_FALSE(mentions_other_language_word(""));
}

}  // namespace
}  // namespace vireth::text::talk
