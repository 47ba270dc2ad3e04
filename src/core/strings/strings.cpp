// Small text helpers.
#include "core/strings/strings.h"

namespace vireth::strings {
namespace {

std::string_view trim_of(std::string_view text, std::string_view space) {
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view trim(std::string_view text) { return trim_of(text, " \t\r\n\f\v"); }

std::string_view trim_space_tab_cr_lf(std::string_view text) { return trim_of(text, " \t\r\n"); }

}  // namespace vireth::strings
