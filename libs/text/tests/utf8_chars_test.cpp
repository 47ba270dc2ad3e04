// Counting the words of a text at Unicode white space.
#include "text/utf8_chars.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace vireth::text {
namespace {

TEST(WhiteSpaceWordCount, UnicodeWhiteSpaceSeparatesWords) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {"one,  two", 2},
      {"one\ntwo", 2},
      {"-- --", 2},
      {"  lead trail ", 2},
      {"  one\ttwo\nthree ", 3},
      {"a\u00A0b\u2003c", 3},
      {"un\xC2\xA0" "deux\xE3\x80\x80trois", 3},
      {"caf\u00E9 na\u00EFve", 2},
      {"!!!", 1},
      {"\xFF \xC2", 2},  // bytes that are not UTF-8 are word characters
  };
  for (auto [in, words] : cases) EXPECT_EQ(white_space_word_count(in), words) << in;
}

}  // namespace
}  // namespace vireth::text
