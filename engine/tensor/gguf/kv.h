// One key-value pair as the reader keeps it and the writer stores it. Private to this folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tensor/gguf/value_type.h"

namespace vt::gguf {

struct Kv {
  std::string key;
  ValueType type = ValueType::UINT8;
  ValueType elem_type = ValueType::UINT8;  // arrays only
  uint64_t count = 1;                      // elements of an array; 1 for a scalar or string
  std::vector<uint8_t> bytes;              // scalars and numeric arrays, little-endian as in the file
  std::vector<std::string> strings;        // a STRING value, or the elements of an array of STRING
};

}  // namespace vt::gguf
