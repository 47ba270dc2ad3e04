// The user's language preferences as the system reports them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vireth::platform {

class Locale {
 public:
  virtual ~Locale() = default;

  // Preferred languages, most preferred first, in the system's own spelling ("en_GB", "de-CH");
  // empty when the system names none.
  virtual std::vector<std::string> preferred_languages() const = 0;

  // The identifier of the locale that sets the region's formats, as the system spells it
  // ("en_GB.UTF-8", "en_US@rg=gbzzzz"), trimmed; nothing when there is none or it is unreadable.
  virtual std::optional<std::string> current_locale() const = 0;
};

}  // namespace vireth::platform
