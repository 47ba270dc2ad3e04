// The safetensors reader.
#include "tensor/safetensors/file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "tensor/fp16.h"
#include "tensor/gguf/file_handle.h"

namespace vt::safetensors {
namespace {

using nlohmann::json;

Error fail(std::string message) { return Error{"safetensors: " + std::move(message)}; }

uint64_t read_u64_le(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool dtype_of(const std::string& s, DType& out) {
  if (s == "F32") out = DType::F32;
  else if (s == "F16") out = DType::F16;
  else if (s == "BF16") out = DType::BF16;
  else return false;
  return true;
}

// A non-negative integer that fits 63 bits, or false.
bool size_of(const json& v, uint64_t& out) {
  if (v.is_number_unsigned()) out = v.get<uint64_t>();
  else if (v.is_number_integer() && v.get<int64_t>() >= 0) out = static_cast<uint64_t>(v.get<int64_t>());
  else return false;
  return out <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

Result<TensorInfo> tensor_of(const std::string& name, const json& v, uint64_t data_size) {
  if (!v.is_object()) return fail("tensor \"" + name + "\" is not an object");
  TensorInfo t;
  t.name = name;
  const auto dt = v.find("dtype");
  if (dt == v.end() || !dt->is_string()) return fail("tensor \"" + name + "\" has no \"dtype\" string");
  if (!dtype_of(dt->get<std::string>(), t.dtype))
    return fail("tensor \"" + name + "\" has the element type " + dt->get<std::string>() + " (F32, F16 or BF16 are read)");
  const auto shape = v.find("shape");
  if (shape == v.end() || !shape->is_array()) return fail("tensor \"" + name + "\" has no \"shape\" array");
  if (shape->size() > 8) return fail("tensor \"" + name + "\" has " + std::to_string(shape->size()) + " dimensions");
  uint64_t count = 1;
  bool overflow = false;
  for (const json& d : *shape) {
    uint64_t n = 0;
    if (!size_of(d, n)) return fail("tensor \"" + name + "\" has a shape entry that is not a size");
    if (n != 0 && count > std::numeric_limits<uint64_t>::max() / n) overflow = true;
    else count *= n;
    t.shape.push_back(static_cast<int64_t>(n));
  }
  const auto off = v.find("data_offsets");
  if (off == v.end() || !off->is_array() || off->size() != 2)
    return fail("tensor \"" + name + "\" has no \"data_offsets\" pair");
  if (!size_of((*off)[0], t.begin) || !size_of((*off)[1], t.end))
    return fail("tensor \"" + name + "\" has an offset that is not a size");
  if (t.begin > t.end || t.end > data_size)
    return fail("tensor \"" + name + "\" has the byte range [" + std::to_string(t.begin) + ", " + std::to_string(t.end) +
                ") outside the " + std::to_string(data_size) + " bytes of data");
  const uint64_t elem = dtype_size(t.dtype);
  if (overflow || count > std::numeric_limits<uint64_t>::max() / elem || count * elem != t.end - t.begin)
    return fail("tensor \"" + name + "\" holds " + std::to_string(t.end - t.begin) + " bytes, not the " +
                (overflow ? std::string("(overflowing)") : std::to_string(count)) + " elements of " +
                std::string(dtype_name(t.dtype)) + " its shape asks for");
  return t;
}

}  // namespace

std::string_view dtype_name(DType t) {
  switch (t) {
    case DType::F32: return "F32";
    case DType::F16: return "F16";
    case DType::BF16: return "BF16";
  }
  return "?";
}

size_t dtype_size(DType t) { return t == DType::F32 ? 4 : 2; }

uint64_t TensorInfo::count() const {
  uint64_t n = 1;
  for (int64_t d : shape) n *= static_cast<uint64_t>(d);
  return n;
}

const TensorInfo* File::find(std::string_view name) const {
  const auto it = std::find_if(tensors_.begin(), tensors_.end(), [&](const TensorInfo& t) { return t.name == name; });
  return it == tensors_.end() ? nullptr : &*it;
}

Result<File> parse_header(std::string_view text, uint64_t file_size) {
  if (file_size < 8 || text.size() > file_size - 8) return fail("the header runs past the end of the file");
  json header = json::parse(text.begin(), text.end(), nullptr, false);
  if (header.is_discarded()) return fail("the header is not JSON");
  if (!header.is_object()) return fail("the header is not a JSON object");
  File f;
  f.file_size_ = file_size;
  f.header_size_ = text.size();
  const uint64_t data_size = file_size - 8 - text.size();
  for (const auto& [key, value] : header.items()) {
    if (key == "__metadata__") {
      if (!value.is_object()) return fail("\"__metadata__\" is not an object");
      for (const auto& [k, v] : value.items()) {
        if (!v.is_string()) return fail("metadata \"" + k + "\" is not a string");
        f.metadata_[k] = v.get<std::string>();
      }
      continue;
    }
    auto t = tensor_of(key, value, data_size);
    if (!t) return t.error();
    f.tensors_.push_back(std::move(*t));
  }
  return f;
}

// Why a header length of `n` does not fit a file of `size` bytes, or empty.
std::string length_problem(uint64_t n, uint64_t size) {
  if (size < 8) return "the file is shorter than its 8-byte header length";
  if (n > size - 8)
    return "the header length " + std::to_string(n) + " is more than the remaining " + std::to_string(size - 8) + " bytes";
  if (n > kMaxHeaderBytes) return "the header length " + std::to_string(n) + " is above the limit";
  return {};
}

Result<File> parse(std::span<const uint8_t> bytes) {
  const uint64_t n = bytes.size() < 8 ? 0 : read_u64_le(bytes.data());
  if (std::string why = length_problem(n, bytes.size()); !why.empty()) return fail(why);
  return parse_header(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, n), bytes.size());
}

Result<File> open(const std::string& path) {
  // A FIFO or a device is refused: only a regular file has a size to check the header against.
  auto handle = gguf::detail::FileHandle::open(path);
  if (!handle) return fail(gguf::detail::open_failure(handle.error()));
  const uint64_t size = handle->size();
  uint8_t head[8] = {};
  if (size >= 8 && !handle->read_at(0, head, 8)) return fail("cannot read " + path);
  const uint64_t n = size < 8 ? 0 : read_u64_le(head);
  if (std::string why = length_problem(n, size); !why.empty()) return fail(path + ": " + why);
  std::string text(n, '\0');
  if (!handle->read_at(8, text.data(), n)) return fail("cannot read the header of " + path);
  auto f = parse_header(text, size);
  if (!f) return fail(path + ": " + f.error().message.substr(std::string_view("safetensors: ").size()));
  f->path_ = path;
  return f;
}

std::vector<float> to_f32(DType dtype, const uint8_t* bytes, uint64_t count) {
  std::vector<float> out(count);
  if (dtype == DType::F32) {
    if (count != 0) std::memcpy(out.data(), bytes, count * 4);
    return out;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint16_t h = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out[i] = dtype == DType::F16 ? fp16_to_fp32(h) : bf16_to_fp32(h);
  }
  return out;
}

Result<std::vector<float>> File::read_f32(const TensorInfo& t) const {
  auto handle = gguf::detail::FileHandle::open(path_);
  if (!handle) return fail(gguf::detail::open_failure(handle.error()));
  if (handle->size() != file_size_)
    return fail(path_ + " is " + std::to_string(handle->size()) + " bytes, not the " + std::to_string(file_size_) +
                " it had when it was opened");
  std::vector<uint8_t> bytes(t.end - t.begin);
  if (!handle->read_at(data_offset() + t.begin, bytes.data(), bytes.size()))
    return fail("cannot read tensor \"" + t.name + "\" of " + path_);
  return to_f32(t.dtype, bytes.data(), t.count());
}

}  // namespace vt::safetensors
