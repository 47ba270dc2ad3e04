// Whether an error text reports a denied permission: the recorder's open gives such an error the
// kind permission denied, and a dictation that cannot start tells the user the microphone is
// denied. Pure; callable from any thread.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace vireth {

// True when the text in lower case contains "access is denied", "permission denied" or
// "0x80070005".
inline bool is_permission_error(std::string_view message) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view needle : {"access is denied", "permission denied", "0x80070005"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vireth
