// The identifier of one recording: a 16-byte UUID that also names its recovery file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vireth::audio {

struct SessionId {
  std::array<std::uint8_t, 16> bytes{};

  // A random (version 4) UUID.
  static SessionId generate();
  // The 36-character lowercase hyphenated form, e.g. "0f8fad5b-d9cb-469f-a165-70867728950e".
  std::string to_string() const;
  bool operator==(const SessionId&) const = default;
};

}  // namespace vireth::audio
