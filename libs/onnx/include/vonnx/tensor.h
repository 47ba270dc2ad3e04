// Tensors exchanged with a session: an element type, a shape and shared storage.
// Copying a Tensor copies a handle: both copies see the same bytes, so outputs of one run can be
// handed to the next run as inputs without copying. Use clone() for an independent copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vonnx {

// Numbered as the ONNX element types, so that values read from a model map one to one.
enum class ElementType : int32_t {
  Undefined = 0,
  Float = 1,
  UInt8 = 2,
  Int8 = 3,
  UInt16 = 4,
  Int16 = 5,
  Int32 = 6,
  Int64 = 7,
  String = 8,
  Bool = 9,
  Float16 = 10,
  Double = 11,
  UInt32 = 12,
  UInt64 = 13,
  Complex64 = 14,
  Complex128 = 15,
  BFloat16 = 16,
};

// "float", "int64", "float16", ...; "unknown(<n>)" for numbers outside the enumeration.
std::string type_name(ElementType type);
// True for the types this executor stores and computes: float, float16, int64, int32, int8,
// uint8 and bool.
bool is_supported(ElementType type);
// Bytes per element of a supported type, 0 otherwise.
size_t element_size(ElementType type);

// IEEE 754 half precision, stored as its bit pattern.
struct Float16 {
  uint16_t bits = 0;
  static Float16 from_float(float value);
  float to_float() const;
};

using Shape = std::vector<int64_t>;

// The number of elements of a shape (1 for a 0-d shape); none when a dimension is negative or the
// product of its non-zero dimensions does not fit in int64_t, so that every partial product of a
// shape that passes fits too. Every count taken from a model's or a caller's shape goes through it.
std::optional<int64_t> checked_element_count(std::span<const int64_t> shape);
// Product of the dimensions (1 for a 0-d shape) of a shape that `checked_element_count` accepts,
// as every tensor's shape is.
int64_t element_count(const Shape& shape);
// "[2, 1, 64]".
std::string shape_text(const Shape& shape);

template <class T> constexpr ElementType element_type_of();
template <> constexpr ElementType element_type_of<float>() { return ElementType::Float; }
template <> constexpr ElementType element_type_of<Float16>() { return ElementType::Float16; }
template <> constexpr ElementType element_type_of<int64_t>() { return ElementType::Int64; }
template <> constexpr ElementType element_type_of<int32_t>() { return ElementType::Int32; }
template <> constexpr ElementType element_type_of<int8_t>() { return ElementType::Int8; }
template <> constexpr ElementType element_type_of<uint8_t>() { return ElementType::UInt8; }
template <> constexpr ElementType element_type_of<bool>() { return ElementType::Bool; }

class Tensor {
 public:
  // An empty handle: no type, no storage (valid() is false).
  Tensor() = default;

  // A zero-filled tensor of a supported type; an empty handle when a dimension is negative or the
  // shape's element count or byte size does not fit (see checked_element_count).
  static Tensor zeros(ElementType type, Shape shape);
  // A tensor whose bytes are unspecified, for producers that write every element; refused as zeros().
  static Tensor uninitialized(ElementType type, Shape shape);
  // A tensor holding a copy of `values`; values.size() must equal element_count(shape).
  template <class T> static Tensor from(std::span<const T> values, Shape shape) {
    Tensor t = zeros(element_type_of<T>(), std::move(shape));
    std::copy(values.begin(), values.end(), t.mutable_data<T>());
    return t;
  }
  template <class T> static Tensor from(const std::vector<T>& values, Shape shape) {
    return from(std::span<const T>(values.data(), values.size()), std::move(shape));
  }
  // A 0-d tensor holding one value.
  template <class T> static Tensor scalar(T value) {
    return from(std::span<const T>(&value, 1), Shape{});
  }

  bool valid() const { return storage_ != nullptr; }
  ElementType type() const { return type_; }
  const Shape& shape() const { return shape_; }
  size_t rank() const { return shape_.size(); }
  int64_t size() const { return count_; }
  size_t byte_size() const { return static_cast<size_t>(count_) * element_size(type_); }

  const void* raw() const { return storage_.get(); }
  // Writes are seen by every handle that shares this storage.
  void* mutable_raw() { return storage_.get(); }

  // Typed access; T must match type() (checked only in debug builds).
  template <class T> const T* data() const { return static_cast<const T*>(raw()); }
  template <class T> T* mutable_data() { return static_cast<T*>(mutable_raw()); }
  template <class T> std::span<const T> values() const {
    return {data<T>(), static_cast<size_t>(count_)};
  }

  // The same storage seen with another shape of the same element count.
  Tensor reshaped(Shape shape) const;
  // An independent copy of the bytes.
  Tensor clone() const;
  // True when both handles share storage.
  bool shares_storage_with(const Tensor& other) const { return storage_ == other.storage_; }

 private:
  ElementType type_ = ElementType::Undefined;
  Shape shape_;
  int64_t count_ = 0;
  std::shared_ptr<std::byte[]> storage_;  // one allocation holding the count and the bytes
};

}  // namespace vonnx
