// Types of the values in a GGUF file's key-value section, numbered as stored in the file,
// and the C++ types that read and write the scalar ones.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::gguf {

// Numbers are stored in files; never renumber.
enum class ValueType : uint32_t {
  UINT8 = 0,
  INT8 = 1,
  UINT16 = 2,
  INT16 = 3,
  UINT32 = 4,
  INT32 = 5,
  FLOAT32 = 6,
  BOOL = 7,
  STRING = 8,
  ARRAY = 9,
  UINT64 = 10,
  INT64 = 11,
  FLOAT64 = 12,
};

// "UINT8", "STRING", ...; "unknown" for a number outside the table.
std::string_view value_type_name(ValueType t);

// True for the thirteen numbers above.
bool value_type_known(uint32_t raw);

// Bytes of one value of a scalar type; 0 for STRING, ARRAY and unknown numbers.
size_t value_type_size(ValueType t);

// The C++ types of the scalar value types (every type but STRING and ARRAY).
template <class T>
concept Scalar = std::same_as<T, uint8_t> || std::same_as<T, int8_t> || std::same_as<T, uint16_t> ||
                 std::same_as<T, int16_t> || std::same_as<T, uint32_t> || std::same_as<T, int32_t> ||
                 std::same_as<T, float> || std::same_as<T, bool> || std::same_as<T, uint64_t> ||
                 std::same_as<T, int64_t> || std::same_as<T, double>;

template <Scalar T>
constexpr ValueType value_type_of() {
  if constexpr (std::same_as<T, uint8_t>) return ValueType::UINT8;
  else if constexpr (std::same_as<T, int8_t>) return ValueType::INT8;
  else if constexpr (std::same_as<T, uint16_t>) return ValueType::UINT16;
  else if constexpr (std::same_as<T, int16_t>) return ValueType::INT16;
  else if constexpr (std::same_as<T, uint32_t>) return ValueType::UINT32;
  else if constexpr (std::same_as<T, int32_t>) return ValueType::INT32;
  else if constexpr (std::same_as<T, float>) return ValueType::FLOAT32;
  else if constexpr (std::same_as<T, bool>) return ValueType::BOOL;
  else if constexpr (std::same_as<T, uint64_t>) return ValueType::UINT64;
  else if constexpr (std::same_as<T, int64_t>) return ValueType::INT64;
  else return ValueType::FLOAT64;
}

}  // namespace vt::gguf

// Calls X(T) for every scalar C++ type; used to instantiate the typed accessors once per type.
#define VT_GGUF_FOR_EACH_SCALAR(X) \
  X(uint8_t) X(int8_t) X(uint16_t) X(int16_t) X(uint32_t) X(int32_t) X(float) X(bool) X(uint64_t) X(int64_t) X(double)
