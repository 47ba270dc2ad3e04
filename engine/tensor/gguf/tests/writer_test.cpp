// The writer: files it writes read back identically, through memory and through a file on disk,
// and it refuses tensors and alignments that would make an invalid file.
#include "tensor/gguf/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raw_gguf.h"
#include "tensor/gguf/file.h"

namespace vt::gguf {
namespace {

using ::testing::TestWithParam;
using testing::temp_path;

template <Scalar T>
std::vector<T> edge_values() {
  if constexpr (std::same_as<T, bool>) {
    return {true, false, true};
  } else {
    using L = std::numeric_limits<T>;
    return {L::lowest(), T(0), L::max(), T(1)};
  }
}

// One pair of each scalar type ("s.<type>") and one array of each ("a.<type>"), plus strings.
void fill_every_type(Writer& w) {
#define VT_SET(T)                                                       \
  w.set<T>("s." #T, edge_values<T>().front());                          \
  w.set_array<T>("a." #T, edge_values<T>());
  VT_GGUF_FOR_EACH_SCALAR(VT_SET)
#undef VT_SET
  w.set_string("s.string", std::string("utf-8 \xc3\xa9 and a \0 byte", 21));
  w.set_string("s.empty", "");
  // The long element crosses the 64 KiB window in which a file on disk is read.
  w.set_string_array("a.string", {"", "tok", std::string(70000, 'x'), std::string("\0", 1)});
  w.set_array<int32_t>("a.empty", {});
  w.set<float>("s.nan", std::numeric_limits<float>::quiet_NaN());
  w.set<double>("s.negzero", -0.0);
}

// Checks the pairs fill_every_type() wrote.
void expect_every_type(const File& f) {
#define VT_CHECK(T)                                                          \
  {                                                                          \
    auto s = f.find_key("s." #T);                                            \
    ASSERT_TRUE(s) << #T;                                                    \
    EXPECT_EQ(f.kv_type(*s), value_type_of<T>()) << #T;                      \
    auto v = f.get<T>(*s);                                                   \
    ASSERT_TRUE(v) << v.error().message;                                     \
    EXPECT_EQ(*v, edge_values<T>().front()) << #T;                           \
    auto a = f.find_key("a." #T);                                            \
    ASSERT_TRUE(a) << #T;                                                    \
    EXPECT_EQ(*f.array_type(*a), value_type_of<T>()) << #T;                  \
    const std::vector<T> want = edge_values<T>();                            \
    ASSERT_EQ(*f.array_size(*a), want.size()) << #T;                         \
    for (size_t j = 0; j < want.size(); ++j) {                               \
      EXPECT_EQ(*f.get_array_element<T>(*a, j), want[j]) << #T << " " << j;  \
    }                                                                        \
  }
  VT_GGUF_FOR_EACH_SCALAR(VT_CHECK)
#undef VT_CHECK
  EXPECT_EQ(*f.get_string(*f.find_key("s.string")), std::string("utf-8 \xc3\xa9 and a \0 byte", 21));
  EXPECT_EQ(*f.get_string(*f.find_key("s.empty")), "");
  const size_t strings = *f.find_key("a.string");
  EXPECT_EQ(*f.array_type(strings), ValueType::STRING);
  ASSERT_EQ(*f.array_size(strings), 4u);
  EXPECT_EQ(*f.get_array_string(strings, 0), "");
  EXPECT_EQ(*f.get_array_string(strings, 1), "tok");
  EXPECT_EQ(*f.get_array_string(strings, 2), std::string(70000, 'x'));
  EXPECT_EQ(*f.get_array_string(strings, 3), std::string("\0", 1));
  EXPECT_EQ(*f.array_size(*f.find_key("a.empty")), 0u);
  EXPECT_EQ(*f.array_type(*f.find_key("a.empty")), ValueType::INT32);
  EXPECT_TRUE(std::isnan(*f.get<float>(*f.find_key("s.nan"))));
  const double negzero = *f.get<double>(*f.find_key("s.negzero"));
  EXPECT_TRUE(negzero == 0.0 && std::signbit(negzero));
}

struct TestTensor {
  std::string name;
  Type type;
  std::vector<int64_t> ne;
  size_t bytes;
};

const std::vector<TestTensor> kTensors = {
    {"enc.conv.weight", Type::F32, {3, 2, 2, 1}, 4 * 12},
    {"dec.embd", Type::Q8_0, {64, 3}, 34 * 2 * 3},
    {"dec.norm", Type::F16, {7}, 14},
    {"empty", Type::I32, {0, 5}, 0},
    {"blocks.q4k", Type::Q4_K, {256, 2, 1}, 144 * 2},
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

void add_test_tensors(Writer& w) {
  for (size_t i = 0; i < kTensors.size(); ++i) {
    const TestTensor& t = kTensors[i];
    auto r = w.add_tensor(t.name, t.type, t.ne, pattern(t.bytes, static_cast<uint8_t>(i)));
    ASSERT_TRUE(r) << r.error().message;
  }
}

// The tensor infos and, in `bytes`, their data.
void expect_tensors(const File& f, std::span<const uint8_t> bytes) {
  ASSERT_EQ(f.tensor_count(), kTensors.size());
  for (size_t i = 0; i < kTensors.size(); ++i) {
    const TestTensor& want = kTensors[i];
    ASSERT_EQ(f.find_tensor(want.name), i);
    const TensorInfo& t = f.tensor(i);
    EXPECT_EQ(t.name, want.name);
    EXPECT_EQ(t.type, want.type);
    ASSERT_EQ(t.n_dims, want.ne.size());
    for (size_t d = 0; d < kMaxDims; ++d) EXPECT_EQ(t.ne[d], d < want.ne.size() ? want.ne[d] : 1) << want.name;
    EXPECT_EQ(t.size, want.bytes);
    EXPECT_EQ(t.offset % f.alignment(), 0u);
    if (bytes.empty()) continue;
    const auto data = bytes.subspan(f.data_offset() + t.offset, t.size);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), pattern(want.bytes, static_cast<uint8_t>(i)));
  }
  EXPECT_FALSE(f.find_tensor("missing"));
}

class RoundTrip : public TestWithParam<uint32_t> {};

TEST_P(RoundTrip, EveryValueTypeAndTensorReadsBackThroughMemoryAndFile) {
  const uint32_t alignment = GetParam();
  Writer w;
  if (alignment != 32) w.set<uint32_t>("general.alignment", alignment);
  fill_every_type(w);
  add_test_tensors(w);
  auto bytes = w.serialize();
  ASSERT_TRUE(bytes) << bytes.error().message;

  auto from_memory = parse(*bytes);
  ASSERT_TRUE(from_memory) << from_memory.error().message;
  const std::string path = temp_path("round-trip-" + std::to_string(alignment) + ".gguf");
  ASSERT_TRUE(w.write_file(path));
  auto from_file = open(path);
  ASSERT_TRUE(from_file) << from_file.error().message;

  for (const File* f : {&*from_memory, &*from_file}) {
    EXPECT_EQ(f->version(), 3u);
    EXPECT_EQ(f->alignment(), alignment);
    EXPECT_EQ(f->data_offset() % alignment, 0u);
    EXPECT_EQ(f->file_size(), bytes->size());
    expect_every_type(*f);
    expect_tensors(*f, *bytes);
  }
  // The file ends with the last tensor's data.
  const TensorInfo& last = from_memory->tensor(kTensors.size() - 1);
  EXPECT_EQ(from_memory->data_offset() + last.offset + last.size, bytes->size());
}

INSTANTIATE_TEST_SUITE_P(Alignments, RoundTrip, ::testing::Values(32u, 1u, 64u, 4096u));

TEST(Writer, KeySetAgainKeepsItsPlaceAndTakesTheNewValueAndType) {
  Writer w;
  w.set<uint32_t>("first", 1);
  w.set_string("second", "two");
  w.set_array<int32_t>("first", {4, 5});
  auto f = parse(*w.serialize());
  ASSERT_TRUE(f) << f.error().message;
  ASSERT_EQ(f->kv_count(), 2u);
  EXPECT_EQ(f->key(0), "first");
  EXPECT_EQ(f->key(1), "second");
  EXPECT_EQ(*f->array_size(0), 2u);
  EXPECT_EQ(*f->get_array_element<int32_t>(0, 1), 5);
}

TEST(Writer, FileWithoutTensorsHasAnAlignedDataSection) {
  Writer w;
  w.set_string("general.architecture", "x");
  auto bytes = w.serialize();
  auto f = parse(*bytes);
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->tensor_count(), 0u);
  EXPECT_EQ(f->data_offset(), bytes->size());
  EXPECT_EQ(bytes->size() % 32, 0u);
}

struct BadTensor {
  const char* label;
  std::string name;
  Type type;
  std::vector<int64_t> ne;
  size_t bytes;
  std::string message;
};

TEST(Writer, RefusesInvalidTensors) {
  const std::string long_name(64, 'n');
  const std::vector<BadTensor> cases = {
      {"duplicate", "t", Type::F32, {1}, 4, "gguf: duplicate tensor name \"t\""},
      {"long name", long_name, Type::F32, {1}, 4,
       "gguf: tensor name \"" + long_name + "\" is longer than 63 bytes"},
      {"no dims", "a", Type::F32, {}, 4, "gguf: tensor \"a\" has 0 dimensions (expected 1 to 4)"},
      {"five dims", "a", Type::F32, {1, 1, 1, 1, 1}, 4, "gguf: tensor \"a\" has 5 dimensions (expected 1 to 4)"},
      {"negative", "a", Type::F32, {2, -1}, 0, "gguf: tensor \"a\" has negative size -1 in dimension 1"},
      {"unknown type", "a", static_cast<Type>(4), {1}, 4, "gguf: tensor \"a\" has unknown element type 4"},
      {"partial block", "a", Type::Q4_0, {48}, 36,
       "gguf: tensor \"a\" of type q4_0 has ne[0] = 48, not a multiple of the block size 32"},
      {"data size", "a", Type::F16, {3}, 8, "gguf: tensor \"a\" needs 6 bytes of data, got 8"},
  };
  for (const BadTensor& c : cases) {
    Writer w;
    ASSERT_TRUE(w.add_tensor("t", Type::F32, std::vector<int64_t>{1}, std::vector<uint8_t>(4)));
    auto r = w.add_tensor(c.name, c.type, c.ne, std::vector<uint8_t>(c.bytes));
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.message) << c.label;
  }
}

TEST(Writer, RefusesAnInvalidAlignment) {
  Writer zero;
  zero.set<uint32_t>("general.alignment", 0);
  Writer odd;
  odd.set<uint32_t>("general.alignment", 48);
  Writer typed;
  typed.set<int32_t>("general.alignment", 32);
  EXPECT_EQ(zero.serialize().error().message, "gguf: alignment 0 is not a power of two");
  EXPECT_EQ(odd.serialize().error().message, "gguf: alignment 48 is not a power of two");
  EXPECT_EQ(typed.write_file(temp_path("never.gguf")).error().message,
            "gguf: \"general.alignment\" has type INT32, not UINT32");
}

TEST(Writer, ReportsAnUnwritablePath) {
  Writer w;
  EXPECT_EQ(w.write_file("/nonexistent-dir/x.gguf").error().message,
            "gguf: cannot create \"/nonexistent-dir/x.gguf\": No such file or directory");
}

}  // namespace
}  // namespace vt::gguf
