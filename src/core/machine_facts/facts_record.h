// The facts record the pages receive from the AI-editor readiness check: what the check read,
// each value absent when it could not be read, and the check's one verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_wire/wire.h"

namespace vireth::machine_facts {

// What the check shows, each value absent when it could not be read.
struct MachineFacts {
  std::optional<std::string> processor;    // "Intel Core i5-6300U"
  std::optional<std::uint64_t> cores;      // physical cores
  std::optional<std::uint64_t> memory_gb;  // whole units of 2^30 bytes
  std::optional<std::string> system;       // operating system and version
  std::optional<std::uint64_t> free_gb;    // whole units of 10^9 bytes free where the editor would be stored
  std::optional<std::uint64_t> free_bytes;
  bool operator==(const MachineFacts&) const = default;
};

enum class CheckVerdict {
  Clear,         // the computer can run everything, the AI editor included
  Slow,          // the speed test predicts the editor slow
  SystemTooOld,  // the system is too old for the built-in editor
  NeedsMemory,   // not enough memory for the editor's light tier
  Missing,       // a value could not be read; safe settings were chosen
};

struct MachineCheck {
  std::optional<MachineFacts> facts;
  CheckVerdict verdict = CheckVerdict::Missing;
  bool low_space = false;  // ask for more free space before the editor download
  bool operator==(const MachineCheck&) const = default;
};

std::string_view wire_name(CheckVerdict verdict);
wire::OrderedJson write_value(const MachineFacts& facts, wire::FloatForm form);
wire::OrderedJson write_value(const MachineCheck& check, wire::FloatForm form);

}  // namespace vireth::machine_facts
