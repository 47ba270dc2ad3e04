// Tensor storage, element type names and sizes, and half-precision conversion.
#include <bit>
#include <cstring>

#include "vonnx/tensor.h"

#include "buffers.h"

namespace vonnx {

std::string type_name(ElementType type) {
  switch (type) {
    case ElementType::Undefined: return "undefined";
    case ElementType::Float: return "float";
    case ElementType::UInt8: return "uint8";
    case ElementType::Int8: return "int8";
    case ElementType::UInt16: return "uint16";
    case ElementType::Int16: return "int16";
    case ElementType::Int32: return "int32";
    case ElementType::Int64: return "int64";
    case ElementType::String: return "string";
    case ElementType::Bool: return "bool";
    case ElementType::Float16: return "float16";
    case ElementType::Double: return "double";
    case ElementType::UInt32: return "uint32";
    case ElementType::UInt64: return "uint64";
    case ElementType::Complex64: return "complex64";
    case ElementType::Complex128: return "complex128";
    case ElementType::BFloat16: return "bfloat16";
  }
  return "unknown(" + std::to_string(static_cast<int32_t>(type)) + ")";
}

size_t element_size(ElementType type) {
  switch (type) {
    case ElementType::Float: return 4;
    case ElementType::Int32: return 4;
    case ElementType::Int64: return 8;
    case ElementType::Float16: return 2;
    case ElementType::UInt8:
    case ElementType::Int8:
    case ElementType::Bool: return 1;
    default: return 0;
  }
}

bool is_supported(ElementType type) { return element_size(type) != 0; }

Float16 Float16::from_float(float value) {
  const uint32_t x = std::bit_cast<uint32_t>(value);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t exponent = (x >> 23) & 0xffu;
  uint32_t mantissa = x & 0x7fffffu;
  if (exponent == 0xff) {  // infinity or NaN (keep NaN quiet)
    return {static_cast<uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u))};
  }
  const int32_t e = static_cast<int32_t>(exponent) - 127 + 15;
  if (e >= 31) return {static_cast<uint16_t>(sign | 0x7c00u)};
  if (e <= 0) {  // subnormal half or zero
    if (e < -10) return {static_cast<uint16_t>(sign)};
    mantissa |= 0x800000u;
    const uint32_t shift = static_cast<uint32_t>(14 - e);
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return {static_cast<uint16_t>(sign | half)};
  }
  uint32_t half = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into infinity
  return {static_cast<uint16_t>(sign | half)};
}

float Float16::to_float() const {
  const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
  const uint32_t exponent = (bits >> 10) & 0x1fu;
  uint32_t mantissa = bits & 0x3ffu;
  uint32_t x;
  if (exponent == 0) {
    if (mantissa == 0) {
      x = sign;
    } else {  // subnormal: normalise
      int32_t e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while ((mantissa & 0x400u) == 0);
      x = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 31) {
    x = sign | 0x7f800000u | (mantissa << 13);
  } else {
    x = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  return std::bit_cast<float>(x);
}

std::optional<int64_t> checked_element_count(std::span<const int64_t> shape) {
  int64_t nonzero = 1;
  bool empty = false;
  for (const int64_t d : shape) {
    if (d < 0) return std::nullopt;
    if (d == 0) empty = true;
    else if (__builtin_mul_overflow(nonzero, d, &nonzero)) return std::nullopt;
  }
  return empty ? 0 : nonzero;
}

int64_t element_count(const Shape& shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return n;
}

namespace {

// The bytes of a tensor of that type and shape; none when the count or the bytes do not fit.
std::optional<size_t> byte_count(ElementType type, const Shape& shape) {
  const auto count = checked_element_count(shape);
  size_t bytes = 0;
  if (!count || __builtin_mul_overflow(static_cast<size_t>(*count), element_size(type), &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::string shape_text(const Shape& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

Tensor Tensor::zeros(ElementType type, Shape shape) {
  Tensor t;
  const auto bytes = byte_count(type, shape);
  if (!bytes) return t;
  t.type_ = type;
  t.count_ = element_count(shape);
  t.shape_ = std::move(shape);
  if (auto cached = detail::cached_storage(*bytes)) {  // a reused buffer holds an earlier run's values
    std::memset(cached.get(), 0, *bytes);
    t.storage_ = std::move(cached);
    return t;
  }
  t.storage_ = std::make_shared<std::byte[]>(*bytes);
  return t;
}

Tensor Tensor::uninitialized(ElementType type, Shape shape) {
  Tensor t;
  const auto bytes = byte_count(type, shape);
  if (!bytes) return t;
  t.type_ = type;
  t.count_ = element_count(shape);
  t.shape_ = std::move(shape);
  t.storage_ = detail::cached_storage(*bytes);
  if (!t.storage_) t.storage_ = std::make_shared_for_overwrite<std::byte[]>(*bytes);
  return t;
}

Tensor Tensor::reshaped(Shape shape) const {
  Tensor t = *this;
  t.count_ = element_count(shape);
  t.shape_ = std::move(shape);
  return t;
}

Tensor Tensor::clone() const {
  if (!valid()) return {};
  Tensor t = zeros(type_, shape_);
  if (byte_size()) std::memcpy(t.mutable_raw(), raw(), byte_size());
  return t;
}

}  // namespace vonnx
