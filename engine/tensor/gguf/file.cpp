// Accessors of a GGUF file that has been read.
#include "tensor/gguf/file.h"

#include <cstring>

#include "tensor/gguf/kv.h"
#include "tensor/gguf/message.h"

namespace vt::gguf {

using detail::error;

File::File() = default;
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

size_t File::kv_count() const { return kvs_.size(); }

std::optional<size_t> File::find_key(std::string_view key) const {
  auto it = kv_index_.find(key);
  if (it == kv_index_.end()) return std::nullopt;
  return it->second;
}

std::string_view File::key(size_t id) const { return kvs_[id].key; }

ValueType File::kv_type(size_t id) const { return kvs_[id].type; }

Result<const Kv*> File::kv_at(size_t id) const {
  if (id >= kvs_.size()) return error("no key-value pair with index ", id, " (the file has ", kvs_.size(), ")");
  return &kvs_[id];
}

template <Scalar T>
Result<T> File::get(size_t id) const {
  auto kv = kv_at(id);
  if (!kv) return kv.error();
  constexpr ValueType want = value_type_of<T>();
  if ((*kv)->type != want) {
    return error("key \"", (*kv)->key, "\" has type ", value_type_name((*kv)->type), ", not ", value_type_name(want));
  }
  T value;
  std::memcpy(&value, (*kv)->bytes.data(), sizeof value);
  return value;
}

Result<std::string_view> File::get_string(size_t id) const {
  auto kv = kv_at(id);
  if (!kv) return kv.error();
  if ((*kv)->type != ValueType::STRING) {
    return error("key \"", (*kv)->key, "\" has type ", value_type_name((*kv)->type), ", not STRING");
  }
  return std::string_view((*kv)->strings[0]);
}

Result<ValueType> File::array_type(size_t id) const {
  auto kv = array_at(id, ValueType::ARRAY, 0);
  if (!kv) return kv.error();
  return (*kv)->elem_type;
}

Result<size_t> File::array_size(size_t id) const {
  auto kv = array_at(id, ValueType::ARRAY, 0);
  if (!kv) return kv.error();
  return static_cast<size_t>((*kv)->count);
}

// The array pair `id`; with an element type other than ARRAY, also checks that the array holds that
// type and that `index` is inside it.
Result<const Kv*> File::array_at(size_t id, ValueType elem_type, size_t index) const {
  auto kv = kv_at(id);
  if (!kv) return kv.error();
  const Kv& p = **kv;
  if (p.type != ValueType::ARRAY) {
    return error("key \"", p.key, "\" has type ", value_type_name(p.type), ", not ARRAY");
  }
  if (elem_type == ValueType::ARRAY) return &p;
  if (p.elem_type != elem_type) {
    return error("array \"", p.key, "\" holds ", value_type_name(p.elem_type), ", not ", value_type_name(elem_type));
  }
  if (index >= p.count) {
    return error("index ", index, " is past the end of array \"", p.key, "\" of ", p.count, " elements");
  }
  return &p;
}

template <Scalar T>
Result<T> File::get_array_element(size_t id, size_t index) const {
  auto kv = array_at(id, value_type_of<T>(), index);
  if (!kv) return kv.error();
  T value;
  std::memcpy(&value, (*kv)->bytes.data() + index * sizeof value, sizeof value);
  return value;
}

Result<std::string_view> File::get_array_string(size_t id, size_t index) const {
  auto kv = array_at(id, ValueType::STRING, index);
  if (!kv) return kv.error();
  return std::string_view((*kv)->strings[index]);
}

std::optional<size_t> File::find_tensor(std::string_view name) const {
  auto it = tensor_index_.find(name);
  if (it == tensor_index_.end()) return std::nullopt;
  return it->second;
}

#define VT_GGUF_INSTANTIATE(T)                          \
  template Result<T> File::get<T>(size_t) const; \
  template Result<T> File::get_array_element<T>(size_t, size_t) const;
VT_GGUF_FOR_EACH_SCALAR(VT_GGUF_INSTANTIATE)
#undef VT_GGUF_INSTANTIATE

}  // namespace vt::gguf
