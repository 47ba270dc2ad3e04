// Which bytes are well-formed UTF-8: the check the file names, keys, signatures, vocabulary files
// and command-line texts are held to before they are read as text.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

TEST(ValidUtf8, FormsAtEveryBoundary) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"letters of three scripts and an emoji", "Zürich 東京 🙂", true},
      {"a NUL byte is a character", std::string("a\0b", 3), true},
      {"the last two-byte, first three-byte character", "\xdf\xbf\xe0\xa0\x80", true},
      {"the last three-byte, first four-byte character", "\xef\xbf\xbf\xf0\x90\x80\x80", true},
      {"the last character, U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"a byte never used", "\xff", false},
      {"a lead past U+10FFFF", "\xf5\x80\x80\x80", false},
      {"a stray continuation byte", "a\x80", false},
      {"a lead without its continuation at the end", "\xc3", false},
      {"a lead cut short inside the text", "\xe2\x96 1", false},
      {"a four-byte lead cut short by the end", "\xf0\x90\x80", false},
      {"an overlong slash in two bytes", "\xc0\xaf", false},
      {"an overlong letter in two bytes", "\xc1\x81", false},
      {"an overlong form in three bytes", "\xe0\x9f\xbf", false},
      {"an overlong form in four bytes", "\xf0\x8f\xbf\xbf", false},
      {"the first surrogate", "\xed\xa0\x80", false},
      {"the last surrogate", "\xed\xbf\xbf", false},
      {"U+110000", "\xf4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

}  // namespace
}  // namespace vireth::text
