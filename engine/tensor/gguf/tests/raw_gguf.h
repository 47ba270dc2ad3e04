// Test helpers: GGUF bytes built field by field, including files the writer never produces, and
// paths for the files tests write.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::gguf::testing {

// `name` in the test's home folder.
inline std::string temp_path(const std::string& name) {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + "/" + name;
}

class RawGguf {
 public:
  // Magic, version, tensor count and key-value count.
  RawGguf& header(uint64_t n_tensors, uint64_t n_kv, uint32_t version = 3) {
    raw("GGUF");
    return u32(version).u64(n_tensors).u64(n_kv);
  }
  RawGguf& u8(uint8_t v) { return put(v); }
  RawGguf& u32(uint32_t v) { return put(v); }
  RawGguf& u64(uint64_t v) { return put(v); }
  RawGguf& i64(int64_t v) { return put(v); }
  RawGguf& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  RawGguf& str(std::string_view s) { return u64(s.size()).raw(s); }
  // A UINT32 pair.
  RawGguf& kv_u32(std::string_view key, uint32_t v) { return str(key).u32(4).u32(v); }
  // A tensor info.
  RawGguf& tensor(std::string_view name, std::vector<int64_t> ne, uint32_t type, uint64_t offset) {
    str(name).u32(static_cast<uint32_t>(ne.size()));
    for (int64_t n : ne) i64(n);
    return u32(type).u64(offset);
  }
  // Zero bytes up to the next multiple of `alignment`, then `n` more.
  RawGguf& data(uint32_t alignment, size_t n) {
    bytes.resize((bytes.size() + alignment - 1) / alignment * alignment + n);
    return *this;
  }

  std::span<const uint8_t> span() const { return bytes; }

  std::vector<uint8_t> bytes;

 private:
  template <class T>
  RawGguf& put(T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    bytes.insert(bytes.end(), b, b + sizeof v);
    return *this;
  }
};

}  // namespace vt::gguf::testing
