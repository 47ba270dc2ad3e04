// libFuzzer target: any bytes given to the GGUF reader either fail with a message or give a file
// whose every key, value and tensor info can be read back without leaving its bounds; the same
// bytes given to the safetensors reader either fail or give tensors whose byte ranges lie inside
// the data and match their shapes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tensor/gguf/file.h"
#include "tensor/safetensors/file.h"

namespace {

using vt::gguf::File;
using vt::gguf::ValueType;

template <vt::gguf::Scalar T>
void touch_array(const File& f, size_t id, size_t n) {
  for (size_t j = 0; j < n; ++j) (void)f.get_array_element<T>(id, j).has_value();
  (void)f.get_array_element<T>(id, n).has_value();  // one past the end must fail cleanly
}

void touch_value(const File& f, size_t id) {
  switch (f.kv_type(id)) {
    case ValueType::STRING:
      (void)f.get_string(id)->size();
      break;
    case ValueType::ARRAY: {
      const size_t n = *f.array_size(id);
      switch (*f.array_type(id)) {
        case ValueType::UINT8: touch_array<uint8_t>(f, id, n); break;
        case ValueType::INT8: touch_array<int8_t>(f, id, n); break;
        case ValueType::UINT16: touch_array<uint16_t>(f, id, n); break;
        case ValueType::INT16: touch_array<int16_t>(f, id, n); break;
        case ValueType::UINT32: touch_array<uint32_t>(f, id, n); break;
        case ValueType::INT32: touch_array<int32_t>(f, id, n); break;
        case ValueType::FLOAT32: touch_array<float>(f, id, n); break;
        case ValueType::BOOL: touch_array<bool>(f, id, n); break;
        case ValueType::UINT64: touch_array<uint64_t>(f, id, n); break;
        case ValueType::INT64: touch_array<int64_t>(f, id, n); break;
        case ValueType::FLOAT64: touch_array<double>(f, id, n); break;
        case ValueType::STRING:
          for (size_t j = 0; j <= n; ++j) (void)f.get_array_string(id, j).has_value();
          break;
        case ValueType::ARRAY: __builtin_trap();  // the reader rejects arrays of arrays
      }
      break;
    }
    default:
      // Every scalar getter: the one of the right type succeeds, the others fail.
      (void)f.get<uint8_t>(id).has_value();
      (void)f.get<uint32_t>(id).has_value();
      (void)f.get<bool>(id).has_value();
      (void)f.get<double>(id).has_value();
      (void)f.get<int64_t>(id).has_value();
  }
}

void check_safetensors(std::span<const uint8_t> bytes) {
  namespace st = vt::safetensors;
  auto file = st::parse(bytes);
  if (!file) return;
  for (const st::TensorInfo& t : file->tensors()) {
    if (file->data_offset() + t.end > bytes.size() || t.begin > t.end) __builtin_trap();
    if (t.count() * st::dtype_size(t.dtype) != t.end - t.begin) __builtin_trap();
    const auto values = st::to_f32(t.dtype, bytes.data() + file->data_offset() + t.begin, t.count());
    if (values.size() != t.count()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_safetensors(std::span<const uint8_t>(data, size));
  auto file = vt::gguf::parse(std::span<const uint8_t>(data, size));
  if (!file) return 0;
  const File& f = *file;
  for (size_t id = 0; id < f.kv_count(); ++id) {
    if (f.find_key(f.key(id)) != id) __builtin_trap();
    touch_value(f, id);
  }
  (void)f.get<uint8_t>(f.kv_count()).has_value();  // past the last pair must fail cleanly
  for (size_t i = 0; i < f.tensor_count(); ++i) {
    const auto& t = f.tensor(i);
    if (f.find_tensor(t.name) != i) __builtin_trap();
    if (f.data_offset() + t.offset + t.size > f.file_size()) __builtin_trap();
  }
  return 0;
}
