// A bounded walk over the key-value head of a GGUF file.
#include "models/model_manager/gguf_meta.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace vireth::model {
namespace {

constexpr std::size_t kFirstRead = 64 * 1024;
constexpr std::size_t kMaxRead = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxString = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxArray = 16ull * 1024 * 1024;
constexpr std::uint64_t kMaxStoredArray = 4096;
constexpr std::uint64_t kMaxPairs = 1'000'000;

enum : std::uint32_t { kU8, kI8, kU16, kI16, kU32, kI32, kF32, kBool, kString, kArray, kU64, kI64, kF64 };

struct NeedMore {
  std::uint64_t bytes;
};
struct Invalid {};

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string valid_utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok && len > 1) {
      std::uint32_t cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
           !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// A value found while walking: only what the stored keys need.
using Value = std::variant<std::monostate, std::string, std::vector<std::string>, bool, std::int64_t>;

class Walker {
 public:
  explicit Walker(std::string_view buf) : buf_(buf) {}

  std::variant<GgufModelMeta, NeedMore, Invalid> walk() {
    if (buf_.size() < 24) return NeedMore{24};
    if (buf_.substr(0, 4) != "GGUF") return Invalid{};
    const auto version = le<std::uint32_t>(4);
    if (version != 2 && version != 3) return Invalid{};
    const auto pairs = le<std::uint64_t>(16);
    if (pairs > kMaxPairs) return Invalid{};
    pos_ = 24;
    GgufModelMeta meta;
    for (std::uint64_t i = 0; i < pairs; ++i) {
      std::string key;
      if (!read_string(key)) return failure();
      std::uint32_t type = 0;
      if (!read(type)) return failure();
      const bool stored = key == "general.name" || key == "general.languages" || key.starts_with("stt.capability.");
      Value value;
      if (!walk_value(type, stored, value)) return failure();
      if (key == "general.name") {
        if (auto* s = std::get_if<std::string>(&value)) meta.name = valid_utf8(*s);
      } else if (key == "general.languages") {
        if (auto* l = std::get_if<std::vector<std::string>>(&value)) meta.languages = *l;
      } else if (key == "stt.capability.streaming" || key == "stt.capability.translate" || key == "stt.capability.lang_detect") {
        std::optional<bool> flag;
        if (auto* b = std::get_if<bool>(&value)) flag = *b;
        if (auto* n = std::get_if<std::int64_t>(&value)) flag = *n != 0;
        if (key.ends_with("streaming")) meta.streaming = flag;
        else if (key.ends_with("translate")) meta.translate = flag;
        else meta.lang_detect = flag;
      }
    }
    return meta;
  }

 private:
  std::variant<GgufModelMeta, NeedMore, Invalid> failure() const {
    if (need_) return NeedMore{*need_};
    return Invalid{};
  }

  template <class T>
  T le(std::size_t at) const {
    T v;
    std::memcpy(&v, buf_.data() + at, sizeof v);
    return v;
  }

  bool take(std::uint64_t n) {
    if (n > std::numeric_limits<std::uint64_t>::max() - pos_) return false;  // overflow: invalid
    if (pos_ + n > buf_.size()) {
      need_ = pos_ + n;
      return false;
    }
    pos_ += n;
    return true;
  }

  template <class T>
  bool read(T& out) {
    const auto at = pos_;
    if (!take(sizeof(T))) return false;
    out = le<T>(at);
    return true;
  }

  bool read_string(std::string& out) {
    std::uint64_t len = 0;
    if (!read(len)) return false;
    if (len > kMaxString) return false;
    const auto at = pos_;
    if (!take(len)) return false;
    out.assign(buf_.substr(at, len));
    return true;
  }

  static std::uint64_t fixed_size(std::uint32_t type) {
    switch (type) {
      case kU8: case kI8: case kBool: return 1;
      case kU16: case kI16: return 2;
      case kU32: case kI32: case kF32: return 4;
      case kU64: case kI64: case kF64: return 8;
      default: return 0;
    }
  }

  bool walk_value(std::uint32_t type, bool stored, Value& out) {
    if (type > kF64) return false;
    if (type == kString) {
      std::string s;
      if (!read_string(s)) return false;
      if (stored) out = std::move(s);
      return true;
    }
    if (type == kArray) {
      std::uint32_t elem = 0;
      std::uint64_t count = 0;
      if (!read(elem) || !read(count)) return false;
      if (elem == kArray || elem > kF64 || count > kMaxArray) return false;
      if (stored && count > kMaxStoredArray) return false;
      if (elem == kString) {
        std::vector<std::string> items;
        for (std::uint64_t i = 0; i < count; ++i) {
          std::string s;
          if (!read_string(s)) return false;
          if (stored) items.push_back(valid_utf8(s));
        }
        if (stored) out = std::move(items);
        return true;
      }
      const std::uint64_t size = fixed_size(elem);
      if (count > std::numeric_limits<std::uint64_t>::max() / size) return false;
      return take(count * size);  // an array of other elements gives no stored value
    }
    const auto at = pos_;
    if (!take(fixed_size(type))) return false;
    if (stored) {
      if (type == kBool) out = buf_[at] != 0;
      else if (type == kU8 || type == kI8) out = static_cast<std::int64_t>(static_cast<unsigned char>(buf_[at]));
      else if (type == kU32 || type == kI32) out = static_cast<std::int64_t>(le<std::uint32_t>(at));
    }
    return true;
  }

  std::string_view buf_;
  std::uint64_t pos_ = 0;
  std::optional<std::uint64_t> need_;
};

// Reads up to `size` bytes from the start; nothing on an open or read error.
std::optional<std::string> read_head(const std::filesystem::path& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string buf(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  return buf;
}

}  // namespace

GgufModelMeta read_gguf_model_meta(const std::filesystem::path& path) {
  std::size_t size = kFirstRead;
  for (;;) {
    const auto buf = read_head(path, size);
    if (!buf) return {};
    auto result = Walker(*buf).walk();
    if (auto* meta = std::get_if<GgufModelMeta>(&result)) return *meta;
    const auto* more = std::get_if<NeedMore>(&result);
    if (!more || buf->size() < size || size >= kMaxRead) return {};
    size = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxRead, std::max<std::uint64_t>(2ull * size, more->bytes)));
  }
}

}  // namespace vireth::model
