// Names of office holders in letters the language model drafted: a name that follows a title
// ("President Smith", "Dr. Jane Doe") or stands on an address line, and that the user did not
// give, becomes the office placeholder ("[Governor's name]"); whether a request asks to address
// the person by name; and the greeting line re-addressed to a name. Pure functions; safe from
// any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/dated/dated_facts.h"

namespace vireth::text::dated {

struct OfficeHolderCleanup {
  std::string text;
  bool replaced = false;
  bool operator==(const OfficeHolderCleanup&) const = default;
};

// The letter with every unverified holder name replaced by the office's placeholder. A name
// stays when every word of it occurs in the request, or when it matches one of `known_names`.
OfficeHolderCleanup replace_unverified_names(std::string_view letter, const OfficeInRequest& office,
                                             std::string_view request, std::span<const std::string> known_names);

// True when the request asks for the person to be addressed or named ("address him by name").
bool is_address_by_name_request(std::string_view request);

// The letter with its greeting line ("Dear Sir,", "Hello team,") re-addressed to `name`; nothing
// when the first non-empty line is no short greeting ending in "," or already holds the name.
std::optional<std::string> name_in_greeting(std::string_view letter, std::string_view name);

// True when the candidate is one of the known names: after folding, every word of the shorter
// name occurs in the longer one and both end in the same word.
bool names_match(std::span<const std::string> known_names, std::string_view candidate);

}  // namespace vireth::text::dated
