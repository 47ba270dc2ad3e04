// Facts about the computer and the running system: processor, cores, memory, the system's
// product version and the laptop lid. Every reader fails soft: no value instead of an error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::platform {

enum class OsFamily { Linux, MacOS };

class Machine {
 public:
  virtual ~Machine() = default;

  // The processor's brand text as the system reports it, trimmed (not tidied); nothing when
  // unreadable or empty.
  virtual std::optional<std::string> cpu_brand() const = 0;
  virtual std::optional<std::uint32_t> physical_cores() const = 0;
  virtual std::optional<std::uint64_t> memory_bytes() const = 0;
  // Processors online now; 0 when the system cannot tell.
  virtual std::uint32_t online_processors() const = 0;

  virtual OsFamily os_family() const = 0;
  // "linux" or "macos": the name used in keys such as the machine key.
  virtual std::string_view os_name() const = 0;
  // "x86_64", "aarch64", ...
  virtual std::string_view arch() const = 0;
  // The system's product version ("12" for Debian 12, "26.5" for macOS 26.5), trimmed; nothing
  // when unreadable or empty.
  virtual std::optional<std::string> os_version() const = 0;
  // The system's name as its user knows it: "macOS", or the distribution's name on Linux
  // ("Debian GNU/Linux"), "Linux" when the system does not say.
  virtual std::string os_product_name() const = 0;

  // Whether the laptop lid is closed; nothing when the computer has no lid or cannot tell.
  virtual std::optional<bool> lid_closed() const = 0;

  // Whether the computer runs on an internal battery (a laptop): false when it reports none;
  // fails with the system's message when its power supplies cannot be read.
  virtual std::expected<bool, std::string> has_battery() const = 0;
  // Whether the computer runs on mains power now (false: on its battery); a computer that cannot
  // tell counts as on mains.
  virtual bool on_mains_power() const = 0;
};

}  // namespace vireth::platform
