// Reading a GGUF file: header, key-value pairs, tensor infos and the layout of the data section.
// Every count and length is compared with the bytes that remain before it is used, so a hostile
// file fails on its first impossible number. Nothing is reserved ahead on the word of a count: memory
// grows only with what has actually been read, and the memory the metadata takes (with the
// per-entry overhead of its containers) is held to a budget relative to the file's size.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "tensor/gguf/byte_source.h"
#include "tensor/gguf/file.h"
#include "tensor/gguf/file_handle.h"
#include "tensor/gguf/kv.h"
#include "tensor/gguf/message.h"
#include "tensor/gguf/rules.h"

namespace vt::gguf {

static_assert(std::endian::native == std::endian::little, "GGUF values are read as little-endian host values");

using detail::error;

namespace {
// The fewest bytes a key-value pair can take: key length, type, a one-byte value.
constexpr uint64_t kMinKvBytes = 8 + 4 + 1;
// The fewest bytes a tensor info can take: name length, dimension count, one size, type, offset.
constexpr uint64_t kMinTensorInfoBytes = 8 + 4 + 8 + 4 + 8;
// The fewest bytes an element of an array of strings takes: its length.
constexpr uint64_t kMinStringBytes = 8;
// Metadata may take this many bytes of memory per byte of file, plus a fixed allowance: a real
// file's keys, vocabulary and tensor infos stay well below it, while a file of minimal entries
// (a few bytes each in the file, a hundred or more in memory) is refused once past it.
constexpr uint64_t kBudgetPerFileByte = 4;
constexpr uint64_t kBudgetAllowance = uint64_t{1} << 20;
// Memory an index entry takes besides its key: a tree node's links, colour and value.
constexpr uint64_t kIndexNodeBytes = 64;
}  // namespace

class Parser {
 public:
  explicit Parser(detail::ByteSource& src)
      : src_(src), budget_(src.size() > (UINT64_MAX - kBudgetAllowance) / kBudgetPerFileByte
                               ? UINT64_MAX
                               : src.size() * kBudgetPerFileByte + kBudgetAllowance) {
    file_.file_size_ = src.size();
  }

  Result<File> run() {
    uint64_t n_tensors = 0;
    uint64_t n_kv = 0;
    if (auto r = read_header(n_tensors, n_kv); !r) return r.error();
    if (n_kv > src_.remaining() / kMinKvBytes) {
      return error("key-value count ", n_kv, " is more than the remaining ", src_.remaining(), " bytes can hold");
    }
    for (uint64_t i = 0; i < n_kv; ++i) {
      if (auto r = read_kv(); !r) return r.error();
    }
    if (auto r = read_alignment(); !r) return r.error();
    if (n_tensors > src_.remaining() / kMinTensorInfoBytes) {
      return error("tensor count ", n_tensors, " is more than the remaining ", src_.remaining(), " bytes can hold");
    }
    for (uint64_t i = 0; i < n_tensors; ++i) {
      if (auto r = read_tensor_info(); !r) return r.error();
    }
    file_.data_offset_ = detail::align_up(src_.offset(), file_.alignment_);
    if (auto r = check_tensor_ranges(); !r) return r.error();
    return std::move(file_);
  }

 private:
  // Counts `bytes` of memory against the metadata budget; an error once the budget is spent.
  Result<void> charge(uint64_t bytes, std::string_view what) {
    used_ += bytes;
    if (used_ <= budget_) return {};
    return error("metadata needs more than ", budget_, " bytes of memory at ", what, " (offset ", src_.offset(),
                 "), past the budget for a file of ", src_.size(), " bytes");
  }

  // The error for a read of `what` that found the file too short (or the read failing).
  Error cut_short(uint64_t at, std::string_view what) const {
    if (src_.io_failed()) return error("read failed at offset ", at, " reading ", what);
    return error("unexpected end of file at offset ", at, " reading ", what);
  }

  template <class T>
  Result<T> read_number(std::string_view what) {
    const uint64_t at = src_.offset();
    T value;
    if (!src_.read(&value, sizeof value)) return cut_short(at, what);
    return value;
  }

  Result<std::string> read_string(std::string_view what) {
    const uint64_t at = src_.offset();
    auto length = read_number<uint64_t>(what);
    if (!length) return length.error();
    if (*length > src_.remaining()) {
      return error(what, " at offset ", at, " has length ", *length, ", more than the remaining ", src_.remaining(),
                   " bytes");
    }
    if (auto r = charge(sizeof(std::string) + *length, what); !r) return r.error();
    std::string s(static_cast<size_t>(*length), '\0');
    if (!src_.read(s.data(), s.size())) return cut_short(at + 8, what);
    return s;
  }

  Result<void> read_header(uint64_t& n_tensors, uint64_t& n_kv) {
    char magic[4];
    if (!src_.read(magic, sizeof magic)) return cut_short(0, "the magic");
    if (std::memcmp(magic, detail::kMagic, sizeof magic) != 0) return error("not a GGUF file (bad magic)");
    auto version = read_number<uint32_t>("the version");
    if (!version) return version.error();
    if (!detail::version_supported(*version)) return error("unsupported version ", *version);
    file_.version_ = *version;
    auto tensors = read_number<uint64_t>("the tensor count");
    if (!tensors) return tensors.error();
    auto kvs = read_number<uint64_t>("the key-value count");
    if (!kvs) return kvs.error();
    n_tensors = *tensors;
    n_kv = *kvs;
    return {};
  }

  Result<void> read_kv() {
    auto key = read_string("a key");
    if (!key) return key.error();
    if (file_.kv_index_.contains(*key)) return error("duplicate key \"", *key, "\"");
    if (auto r = charge(sizeof(Kv) + kIndexNodeBytes + key->size(), "key \"" + *key + "\""); !r) return r.error();
    Kv kv;
    kv.key = std::move(*key);
    auto type = read_number<uint32_t>("the type of key \"" + kv.key + "\"");
    if (!type) return type.error();
    if (!value_type_known(*type)) return error("key \"", kv.key, "\" has unknown value type ", *type);
    kv.type = static_cast<ValueType>(*type);
    if (auto r = kv.type == ValueType::ARRAY ? read_array(kv) : read_value(kv); !r) return r.error();
    file_.kv_index_.emplace(kv.key, file_.kvs_.size());
    file_.kvs_.push_back(std::move(kv));
    return {};
  }

  // A scalar or a string.
  Result<void> read_value(Kv& kv) {
    const std::string what = "the value of key \"" + kv.key + "\"";
    if (kv.type == ValueType::STRING) {
      auto s = read_string(what);
      if (!s) return s.error();
      kv.strings.push_back(std::move(*s));
      return {};
    }
    return read_scalars(kv, kv.type, 1, what);
  }

  Result<void> read_array(Kv& kv) {
    const std::string what = "the array of key \"" + kv.key + "\"";
    auto elem = read_number<uint32_t>(what);
    if (!elem) return elem.error();
    if (*elem == static_cast<uint32_t>(ValueType::ARRAY)) return error("key \"", kv.key, "\" is an array of arrays");
    if (!value_type_known(*elem)) return error("array \"", kv.key, "\" has unknown element type ", *elem);
    kv.elem_type = static_cast<ValueType>(*elem);
    const uint64_t at = src_.offset();
    auto count = read_number<uint64_t>(what);
    if (!count) return count.error();
    kv.count = *count;
    const uint64_t min_bytes =
        kv.elem_type == ValueType::STRING ? kMinStringBytes : value_type_size(kv.elem_type);
    if (kv.count > src_.remaining() / min_bytes) {
      return error("array \"", kv.key, "\" at offset ", at, " has ", kv.count, " elements, more than the remaining ",
                   src_.remaining(), " bytes can hold");
    }
    if (kv.elem_type != ValueType::STRING) return read_scalars(kv, kv.elem_type, kv.count, what);
    for (uint64_t i = 0; i < kv.count; ++i) {
      auto s = read_string("element " + std::to_string(i) + " of array \"" + kv.key + "\"");
      if (!s) return s.error();
      kv.strings.push_back(std::move(*s));
    }
    return {};
  }

  // `count` values of the scalar type `type`; an array's count has been checked against the remaining bytes.
  Result<void> read_scalars(Kv& kv, ValueType type, uint64_t count, std::string_view what) {
    const uint64_t at = src_.offset();
    if (auto r = charge(count * value_type_size(type), what); !r) return r.error();
    kv.bytes.resize(static_cast<size_t>(count) * value_type_size(type));
    if (!src_.read(kv.bytes.data(), kv.bytes.size())) return cut_short(at, what);
    if (type == ValueType::BOOL) {
      for (size_t i = 0; i < kv.bytes.size(); ++i) {
        if (kv.bytes[i] > 1) return error("key \"", kv.key, "\" has the boolean byte ", kv.bytes[i], " at offset ", at + i);
      }
    }
    return {};
  }

  Result<void> read_alignment() {
    file_.alignment_ = detail::kDefaultAlignment;
    auto id = file_.find_key(detail::kAlignmentKey);
    if (!id) return {};
    auto alignment = detail::alignment_from(file_.kvs_[*id]);
    if (!alignment) return alignment.error();
    file_.alignment_ = *alignment;
    return {};
  }

  Result<void> read_tensor_info() {
    auto name = read_string("a tensor name");
    if (!name) return name.error();
    if (file_.tensor_index_.contains(*name)) return error("duplicate tensor name \"", *name, "\"");
    const std::string quoted = "tensor \"" + *name + "\"";
    if (auto r = charge(sizeof(TensorInfo) + kIndexNodeBytes + name->size(), quoted); !r) return r.error();
    auto n_dims = read_number<uint32_t>("the dimension count of " + quoted);
    if (!n_dims) return n_dims.error();
    if (auto r = detail::check_dims(*name, *n_dims); !r) return r.error();
    std::array<int64_t, kMaxDims> ne{};
    for (uint32_t d = 0; d < *n_dims; ++d) {
      auto n = read_number<int64_t>("the sizes of " + quoted);
      if (!n) return n.error();
      ne[d] = *n;
    }
    auto type = read_number<uint32_t>("the type of " + quoted);
    if (!type) return type.error();
    auto offset = read_number<uint64_t>("the offset of " + quoted);
    if (!offset) return offset.error();
    auto info = detail::make_tensor_info(std::move(*name), *type, std::span(ne.data(), *n_dims));
    if (!info) return info.error();
    if (*offset % file_.alignment_ != 0) {
      return error("tensor \"", info->name, "\" has offset ", *offset, ", not a multiple of the alignment ",
                   file_.alignment_);
    }
    info->offset = *offset;
    file_.tensor_index_.emplace(info->name, file_.tensors_.size());
    file_.tensors_.push_back(std::move(*info));
    return {};
  }

  // When there are tensors: the data section starts inside the file, every tensor's data lies inside
  // it and no two tensors share a byte.
  Result<void> check_tensor_ranges() const {
    if (file_.tensors_.empty()) return {};
    if (file_.data_offset_ > file_.file_size_) {
      return error("the data section at offset ", file_.data_offset_, " starts past the end of the file (",
                   file_.file_size_, " bytes)");
    }
    const uint64_t data_bytes = file_.file_size_ - file_.data_offset_;
    std::vector<const TensorInfo*> by_offset;
    for (const TensorInfo& t : file_.tensors_) {
      if (t.offset > data_bytes || t.size > data_bytes - t.offset) {
        return error("data of tensor \"", t.name, "\" (", t.size, " bytes at offset ", t.offset,
                     ") runs past the end of the file");
      }
      if (t.size > 0) by_offset.push_back(&t);
    }
    std::sort(by_offset.begin(), by_offset.end(),
              [](const TensorInfo* a, const TensorInfo* b) { return a->offset < b->offset; });
    for (size_t i = 1; i < by_offset.size(); ++i) {
      const TensorInfo& prev = *by_offset[i - 1];
      if (prev.offset + prev.size > by_offset[i]->offset) {
        return error("tensors \"", prev.name, "\" and \"", by_offset[i]->name, "\" overlap");
      }
    }
    return {};
  }

  detail::ByteSource& src_;
  const uint64_t budget_;
  uint64_t used_ = 0;
  File file_;
};

namespace {
// Reads `src`; running out of memory (a file of plausible but enormous strings, say) is an error too.
Result<File> parse_source(detail::ByteSource& src) {
  try {
    return Parser(src).run();
  } catch (const std::bad_alloc&) {
    return error("out of memory at offset ", src.offset(), " of ", src.size(), " bytes");
  }
}
}  // namespace

Result<File> parse(std::span<const uint8_t> bytes) {
  detail::ByteSource src(bytes);
  return parse_source(src);
}

Result<File> open(const std::string& path) {
  auto handle = detail::FileHandle::open(path);
  if (!handle) return handle.error();
  detail::ByteSource src(handle->fd(), handle->size());
  return parse_source(src);
}

}  // namespace vt::gguf
