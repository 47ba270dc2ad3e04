// Safetensors files, sound and hostile: a sound file reads back its tensors' values, and every
// broken or lying header gives its error, in memory and on disk, never a crash or a read past the
// file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tensor/fp16.h"
#include "tensor/safetensors/file.h"

namespace vt::safetensors {
namespace {

// A file of the given header text (its length written in front) and `data` bytes after it; with
// `length` the header length field says that instead.
std::vector<uint8_t> file_of(const std::string& header, size_t data, uint64_t length = UINT64_MAX) {
  const uint64_t n = length == UINT64_MAX ? header.size() : length;
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), header.begin(), header.end());
  out.resize(out.size() + data, 0);
  return out;
}

std::string write_temp(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + name + ".safetensors";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Hostile {
  const char* label;
  std::vector<uint8_t> bytes;
  std::string message;
};

std::vector<Hostile> hostile_cases() {
  const std::string one = R"({"w":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]}})";
  return {
      {"empty file", {}, "safetensors: the file is shorter than its 8-byte header length"},
      {"header length cut short", {4, 0, 0}, "safetensors: the file is shorter than its 8-byte header length"},
      {"truncated header", file_of(one, 0, one.size() + 100),
       "safetensors: the header length 157 is more than the remaining 57 bytes"},
      {"header length 2^63", file_of(one, 24, uint64_t{1} << 63),
       "safetensors: the header length 9223372036854775808 is more than the remaining 81 bytes"},
      {"header length 2^64-1", file_of(one, 24, UINT64_MAX - 1),
       "safetensors: the header length 18446744073709551614 is more than the remaining 81 bytes"},
      {"not JSON", file_of("{\"w\":", 0), "safetensors: the header is not JSON"},
      {"not an object", file_of("[1,2]", 0), "safetensors: the header is not a JSON object"},
      {"tensor not an object", file_of(R"({"w":3})", 0), "safetensors: tensor \"w\" is not an object"},
      {"no dtype", file_of(R"({"w":{"shape":[1],"data_offsets":[0,4]}})", 4),
       "safetensors: tensor \"w\" has no \"dtype\" string"},
      {"unread dtype", file_of(R"({"w":{"dtype":"I64","shape":[1],"data_offsets":[0,8]}})", 8),
       "safetensors: tensor \"w\" has the element type I64 (F32, F16 or BF16 are read)"},
      {"negative size", file_of(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4),
       "safetensors: tensor \"w\" has a shape entry that is not a size"},
      {"end offset past the data", file_of(one, 20),
       "safetensors: tensor \"w\" has the byte range [0, 24) outside the 20 bytes of data"},
      {"begin after end", file_of(R"({"w":{"dtype":"F32","shape":[0],"data_offsets":[8,4]}})", 8),
       "safetensors: tensor \"w\" has the byte range [8, 4) outside the 8 bytes of data"},
      {"offset 2^64-1", file_of(R"({"w":{"dtype":"F32","shape":[1],"data_offsets":[0,18446744073709551615]}})", 4),
       "safetensors: tensor \"w\" has an offset that is not a size"},
      {"dtype and shape disagree with the bytes", file_of(R"({"w":{"dtype":"F16","shape":[2,3],"data_offsets":[0,24]}})", 24),
       "safetensors: tensor \"w\" holds 24 bytes, not the 6 elements of F16 its shape asks for"},
      {"shape product overflows",
       file_of(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296,4],"data_offsets":[0,0]}})", 0),
       "safetensors: tensor \"w\" holds 0 bytes, not the (overflowing) elements of F32 its shape asks for"},
      {"shape times element size wraps to the byte count",
       file_of(R"({"w":{"dtype":"F32","shape":[4611686018427387905],"data_offsets":[0,4]}})", 4),
       "safetensors: tensor \"w\" holds 4 bytes, not the 4611686018427387905 elements of F32 its shape asks for"},
      {"metadata value not a string", file_of(R"({"__metadata__":{"format":1}})", 0),
       "safetensors: metadata \"format\" is not a string"},
  };
}

TEST(SafetensorsHostile, EachBrokenFileGivesItsError) {
  for (const Hostile& c : hostile_cases()) {
    SCOPED_TRACE(c.label);
    auto f = parse(c.bytes);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, c.message);
    // The same bytes on disk: the same reason, with the file's name.
    const std::string path = write_temp(c.bytes, "hostile");
    auto g = open(path);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().message, "safetensors: " + path + ": " + c.message.substr(std::string("safetensors: ").size()));
  }
}

TEST(SafetensorsFile, ReadsEachElementTypeAsFloats) {
  const std::string header =
      R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
      R"("b":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]},"c":{"dtype":"BF16","shape":[2],"data_offsets":[12,16]},)"
      R"("s":{"dtype":"F32","shape":[],"data_offsets":[16,20]}})";
  std::vector<uint8_t> bytes = file_of(header, 0);
  const auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto put32 = [&](float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    put16(static_cast<uint16_t>(u));
    put16(static_cast<uint16_t>(u >> 16));
  };
  put32(1.5f);
  put32(-2.25f);
  put16(fp32_to_fp16(0.5f));
  put16(fp32_to_fp16(-3.0f));
  put16(fp32_to_bf16(7.0f));
  put16(fp32_to_bf16(-0.125f));
  put32(42.0f);
  auto f = open(write_temp(bytes, "sound"));
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->metadata().at("format"), "pt");
  ASSERT_EQ(f->tensors().size(), 4u);
  const struct {
    const char* name;
    DType dtype;
    std::vector<int64_t> shape;
    std::vector<float> values;
  } want[] = {{"a", DType::F32, {2}, {1.5f, -2.25f}},
              {"b", DType::F16, {1, 2}, {0.5f, -3.0f}},
              {"c", DType::BF16, {2}, {7.0f, -0.125f}},
              {"s", DType::F32, {}, {42.0f}}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    const TensorInfo* t = f->find(w.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dtype, w.dtype);
    EXPECT_EQ(t->shape, w.shape);
    auto v = f->read_f32(*t);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, w.values);
  }
  EXPECT_EQ(f->find("missing"), nullptr);
}

}  // namespace
}  // namespace vt::safetensors
