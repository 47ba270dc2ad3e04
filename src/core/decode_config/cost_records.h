// The speed self-test's records kept in the settings: decode costs per configuration, the cost
// table of one model, and the cut times of recent dictations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_wire/wire.h"

namespace vireth::decode_config {

struct DecodeCost {
  std::string backend;  // "MTL0", "Vulkan0", "CPU"
  bool cpu = false;     // loaded with the strict CPU back end
  std::int32_t threads = 0;
  double short_s = 0;   // median decode seconds of the ~8 s clip
  double long_s = 0;    // median decode seconds of the ~19.6 s clip
  bool operator==(const DecodeCost&) const = default;
};

struct DecodeCostTable {
  std::string model_id;
  std::int64_t measured_at = 0;
  std::int32_t default_threads = 0;
  std::vector<DecodeCost> configs;
  std::uint64_t chosen = 0;  // not checked against configs when read
  bool c_path = false;
  std::optional<std::string> fingerprint;
  bool operator==(const DecodeCostTable&) const = default;
};

struct DictationCuts {
  double secs = 0;
  std::vector<double> cuts;
  bool operator==(const DictationCuts&) const = default;
};

wire::Status read_value(const wire::Json& j, DecodeCost& out);
wire::Status read_value(const wire::Json& j, DecodeCostTable& out);
wire::Status read_value(const wire::Json& j, DictationCuts& out);
wire::OrderedJson write_value(const DecodeCost& v, wire::FloatForm form);
wire::OrderedJson write_value(const DecodeCostTable& v, wire::FloatForm form);
wire::OrderedJson write_value(const DictationCuts& v, wire::FloatForm form);

}  // namespace vireth::decode_config
