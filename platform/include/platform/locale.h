// The user's language preferences as the system reports them.
#pragma once

#include <string>
#include <vector>

namespace vireth::platform {

class Locale {
 public:
  virtual ~Locale() = default;

  // Preferred languages, most preferred first, in the system's own spelling ("en_GB", "de-CH");
  // empty when the system names none.
  virtual std::vector<std::string> preferred_languages() const = 0;
};

}  // namespace vireth::platform
