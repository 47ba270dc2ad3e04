// Trimming of ASCII white space and counting words.
#include "core/strings/strings.h"

#include <gtest/gtest.h>

namespace vireth::strings {
namespace {

TEST(Strings, Trim) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},          {" \t\r\n\f\v", ""}, {"a", "a"},          {"  a b  ", "a b"},
      {"\ta\n", "a"},    {"\xC2\xA0x", "\xC2\xA0x"},  // non-ASCII space is kept
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Strings, TrimSpaceTabCrLfKeepsFormFeedAndVerticalTab) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {" \t\r\n", ""}, {" a b\r\n", "a b"}, {"\fa\v", "\fa\v"}, {" \f ", "\f"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_space_tab_cr_lf(in), out) << in;
}

TEST(WordCount, UnicodeWhiteSpaceSeparatesWords) {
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
  for (auto [in, words] : cases) EXPECT_EQ(word_count(in), words) << in;
}

}  // namespace
}  // namespace vireth::strings
