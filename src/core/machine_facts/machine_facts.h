// Plain facts about this computer (processor, cores, memory, system version) and the keys built
// from them: the machine key that names this build on this machine for stored speed
// measurements, and the editor speed key. Every reader fails soft (no value, never an error).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace vireth::machine_facts {

// "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz" gives "Intel Core i7-9750H".
std::string tidy_cpu_brand(std::string_view raw);

// One per process: memory size, machine key and system version are read on first use and kept.
// Safe to use from any thread; `machine` must outlive this object.
class ComputerFacts {
 public:
  ComputerFacts(const platform::Machine& machine, std::string app_version);
  ComputerFacts(const ComputerFacts&) = delete;
  ComputerFacts& operator=(const ComputerFacts&) = delete;

  // The tidied processor name, read afresh; empty (not absent) when every word was dropped.
  std::optional<std::string> cpu_brand_string() const;
  std::optional<std::uint32_t> physical_cpu_count() const;
  std::uint32_t online_processors() const;
  std::optional<std::uint64_t> memory_bytes() const;
  // "<version> <os>-<arch> cpu <brand> cores <physical>/<online> mem <bytes>", "?" for unknowns.
  const std::string& machine_key() const;
  // The machine key, " model " and the language model's identifier.
  std::string editor_speed_key(std::string_view model_id) const;
  // The system's product version, read once.
  const std::optional<std::string>& os_version() const;
  platform::OsFamily os_family() const;
  // The system's name as its user knows it ("macOS", "Debian GNU/Linux").
  std::string os_product_name() const;

 private:
  const platform::Machine& machine_;
  const std::string app_version_;
  mutable std::once_flag memory_once_, key_once_, version_once_;
  mutable std::optional<std::uint64_t> memory_;
  mutable std::string key_;
  mutable std::optional<std::string> version_;
};

}  // namespace vireth::machine_facts
