// Trimming of ASCII white space.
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

}  // namespace
}  // namespace vireth::strings
