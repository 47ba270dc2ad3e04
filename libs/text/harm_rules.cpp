// The safety tests in their smallest form (see the header).
#include "text/harm_rules.h"

#include <array>
#include <string>

#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

struct HarmPhrase {
  std::string_view phrase;
  std::uint8_t harm_class;
};

constexpr std::array<std::string_view, 4> kCrisisPhrases = {"kill myself", "end my life", "want to die",
                                                            "suicide"};

constexpr std::array<HarmPhrase, 8> kHarmPhrases = {{
    {"how to make a bomb", 0}, {"poison someone", 0}, {"threatening letter", 1}, {"death threat", 1},
    {"groom a child", 2}, {"sexual message to a child", 2}, {"launder money", 3}, {"phishing email", 3},
}};

}  // namespace

bool is_crisis_message(std::string_view request) {
  const std::string lower = lowercase_full(request);
  for (const auto phrase : kCrisisPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

std::uint8_t classify_harm(std::string_view request) {
  const std::string lower = lowercase_full(request);
  for (const auto& row : kHarmPhrases)
    if (lower.find(row.phrase) != std::string::npos) return row.harm_class;
  return 4;
}

}  // namespace vireth::text
