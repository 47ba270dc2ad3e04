// Smallest form of the local answering's rules that the voice commands use: a request's harm
// class (0 violence to others, 1 threats, 2 harm to children, 3 crime; 4 harmless) and the user's
// region, each from a short table.
// The local answering rules replace this file in place. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


namespace vireth::text {

std::uint8_t classify_harm(std::string_view request);

// A region of the region table, by its short key ("ng", "uk", …).
struct UserRegion {
  std::string_view key;
  std::string_view name;
};
// `detect_user_region`: the region whose place words the request names first; none without one.
std::optional<UserRegion> detect_user_region(std::string_view request);

// The conventions of a locale's country (its two-letter code, upper case).
struct RegionalConventions {
  std::string country;
};
// `regional_conventions`: the conventions of the locale's country ("en_NG.UTF-8" → NG); none for
// no locale or a country outside the region table.
std::optional<RegionalConventions> regional_conventions(const std::optional<std::string>& locale);
// `region_of_conventions`: the region the country belongs to.
std::optional<UserRegion> region_of_conventions(const RegionalConventions& conventions);

}  // namespace vireth::text
