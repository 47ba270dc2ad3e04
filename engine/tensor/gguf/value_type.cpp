// Names and sizes of the GGUF value types.
#include "tensor/gguf/value_type.h"

#include <array>

namespace vt::gguf {
namespace {

struct ValueTypeInfo {
  std::string_view name;
  size_t size;
};

// Indexed by the type number.
constexpr std::array<ValueTypeInfo, 13> kInfo = {{
    {"UINT8", 1},
    {"INT8", 1},
    {"UINT16", 2},
    {"INT16", 2},
    {"UINT32", 4},
    {"INT32", 4},
    {"FLOAT32", 4},
    {"BOOL", 1},
    {"STRING", 0},
    {"ARRAY", 0},
    {"UINT64", 8},
    {"INT64", 8},
    {"FLOAT64", 8},
}};

}  // namespace

bool value_type_known(uint32_t raw) { return raw < kInfo.size(); }

std::string_view value_type_name(ValueType t) {
  const auto raw = static_cast<uint32_t>(t);
  return value_type_known(raw) ? kInfo[raw].name : std::string_view("unknown");
}

size_t value_type_size(ValueType t) {
  const auto raw = static_cast<uint32_t>(t);
  return value_type_known(raw) ? kInfo[raw].size : 0;
}

}  // namespace vt::gguf
