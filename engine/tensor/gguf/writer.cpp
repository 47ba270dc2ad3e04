// Serialising key-value pairs, tensor infos and aligned tensor data into a GGUF file.
#include "tensor/gguf/writer.h"

#include <cstdio>
#include <cstring>

#include "tensor/gguf/file.h"
#include "tensor/gguf/kv.h"
#include "tensor/gguf/message.h"
#include "tensor/gguf/rules.h"

namespace vt::gguf {

using detail::error;

struct Writer::Tensor {
  TensorInfo info;
  std::vector<uint8_t> data;
};

Writer::Writer() = default;
Writer::~Writer() = default;

namespace {

template <class T>
void append(std::vector<uint8_t>& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

void append_string(std::vector<uint8_t>& out, std::string_view s) {
  append<uint64_t>(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

void append_kv(std::vector<uint8_t>& out, const Kv& kv) {
  append_string(out, kv.key);
  append(out, static_cast<uint32_t>(kv.type));
  if (kv.type == ValueType::ARRAY) {
    append(out, static_cast<uint32_t>(kv.elem_type));
    append<uint64_t>(out, kv.count);
  }
  for (const std::string& s : kv.strings) append_string(out, s);
  out.insert(out.end(), kv.bytes.begin(), kv.bytes.end());
}

}  // namespace

Kv& Writer::slot(std::string_view key) {
  for (Kv& kv : kvs_) {
    if (kv.key == key) {
      kv = Kv{.key = std::string(key)};
      return kv;
    }
  }
  return kvs_.emplace_back(Kv{.key = std::string(key)});
}

template <Scalar T>
void Writer::set(std::string_view key, T value) {
  Kv& kv = slot(key);
  kv.type = value_type_of<T>();
  append(kv.bytes, value);
}

void Writer::set_string(std::string_view key, std::string_view value) {
  Kv& kv = slot(key);
  kv.type = ValueType::STRING;
  kv.strings.emplace_back(value);
}

template <Scalar T>
void Writer::set_array(std::string_view key, const std::vector<T>& values) {
  Kv& kv = slot(key);
  kv.type = ValueType::ARRAY;
  kv.elem_type = value_type_of<T>();
  kv.count = values.size();
  for (T v : values) append(kv.bytes, v);
}

void Writer::set_string_array(std::string_view key, const std::vector<std::string>& values) {
  Kv& kv = slot(key);
  kv.type = ValueType::ARRAY;
  kv.elem_type = ValueType::STRING;
  kv.count = values.size();
  kv.strings = values;
}

Result<void> Writer::add_tensor(std::string_view name, Type type, std::span<const int64_t> ne,
                                std::span<const uint8_t> data) {
  for (const Tensor& t : tensors_) {
    if (t.info.name == name) return error("duplicate tensor name \"", name, "\"");
  }
  auto info = detail::make_tensor_info(std::string(name), static_cast<uint32_t>(type), ne);
  if (!info) return info.error();
  if (data.size() != info->size) {
    return error("tensor \"", name, "\" needs ", info->size, " bytes of data, got ", data.size());
  }
  tensors_.push_back(Tensor{std::move(*info), std::vector<uint8_t>(data.begin(), data.end())});
  return {};
}

Result<std::vector<uint8_t>> Writer::serialize() const {
  uint32_t alignment = detail::kDefaultAlignment;
  for (const Kv& kv : kvs_) {
    if (kv.key != detail::kAlignmentKey) continue;
    auto a = detail::alignment_from(kv);
    if (!a) return a.error();
    alignment = *a;
  }
  std::vector<uint8_t> out(detail::kMagic, detail::kMagic + sizeof detail::kMagic);
  append(out, detail::kWriteVersion);
  append<uint64_t>(out, tensors_.size());
  append<uint64_t>(out, kvs_.size());
  for (const Kv& kv : kvs_) append_kv(out, kv);
  uint64_t offset = 0;
  for (const Tensor& t : tensors_) {
    append_string(out, t.info.name);
    append(out, t.info.n_dims);
    for (uint32_t d = 0; d < t.info.n_dims; ++d) append(out, t.info.ne[d]);
    append(out, static_cast<uint32_t>(t.info.type));
    append(out, offset);
    offset = detail::align_up(offset + t.info.size, alignment);
  }
  // The data section starts aligned; each tensor's data is padded up to the next one's start, and the
  // file ends with the last tensor's data.
  out.resize(detail::align_up(out.size(), alignment));
  for (const Tensor& t : tensors_) {
    out.resize(detail::align_up(out.size(), alignment));
    out.insert(out.end(), t.data.begin(), t.data.end());
  }
  return out;
}

Result<void> Writer::write_file(const std::string& path) const {
  auto bytes = serialize();
  if (!bytes) return bytes.error();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return error("cannot create \"", path, "\": ", std::strerror(errno));
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return error("cannot write \"", path, "\"");
  return {};
}

#define VT_GGUF_INSTANTIATE(T)                               \
  template void Writer::set<T>(std::string_view, T); \
  template void Writer::set_array<T>(std::string_view, const std::vector<T>&);
VT_GGUF_FOR_EACH_SCALAR(VT_GGUF_INSTANTIATE)
#undef VT_GGUF_INSTANTIATE

}  // namespace vt::gguf
