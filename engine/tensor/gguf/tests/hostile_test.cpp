// Hostile and broken files: each gives its exact error, never a crash, an over-read or an
// allocation larger than the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "raw_gguf.h"
#include "tensor/gguf/file.h"
#include "tensor/gguf/writer.h"

namespace vt::gguf {
namespace {

using testing::RawGguf;

constexpr uint64_t kU64Max = UINT64_MAX;
constexpr uint32_t kF32 = 0;
constexpr uint32_t kQ8_0 = 8;

struct Hostile {
  const char* label;
  std::function<void(RawGguf&)> build;
  std::string message;
};

// Header, key-value pairs and value types.
const std::vector<Hostile>& header_and_pair_cases() {
  static const std::vector<Hostile> cases = {
      {"empty file", [](RawGguf&) {}, "gguf: unexpected end of file at offset 0 reading the magic"},
      {"bad magic", [](RawGguf& r) { r.raw("GGUX").u32(3).u64(0).u64(0); }, "gguf: not a GGUF file (bad magic)"},
      {"version 1", [](RawGguf& r) { r.header(0, 0, 1); }, "gguf: unsupported version 1"},
      {"version 4", [](RawGguf& r) { r.header(0, 0, 4); }, "gguf: unsupported version 4"},
      {"big-endian version", [](RawGguf& r) { r.header(0, 0, 0x03000000); }, "gguf: unsupported version 50331648"},
      {"kv count 2^60", [](RawGguf& r) { r.header(0, uint64_t{1} << 60); },
       "gguf: key-value count 1152921504606846976 is more than the remaining 0 bytes can hold"},
      {"kv count 2^64-1", [](RawGguf& r) { r.header(0, kU64Max).kv_u32("a", 1); },
       "gguf: key-value count 18446744073709551615 is more than the remaining 17 bytes can hold"},
      {"tensor count 2^63", [](RawGguf& r) { r.header(uint64_t{1} << 63, 0); },
       "gguf: tensor count 9223372036854775808 is more than the remaining 0 bytes can hold"},
      {"key length 2^63", [](RawGguf& r) { r.header(0, 1).u64(uint64_t{1} << 63).raw("abcdefgh"); },
       "gguf: a key at offset 24 has length 9223372036854775808, more than the remaining 8 bytes"},
      {"key length 2^64-1", [](RawGguf& r) { r.header(0, 1).u64(kU64Max).raw("abcdefgh"); },
       "gguf: a key at offset 24 has length 18446744073709551615, more than the remaining 8 bytes"},
      {"string value length near 2^64", [](RawGguf& r) { r.header(0, 1).str("k").u32(8).u64(kU64Max - 7); },
       "gguf: the value of key \"k\" at offset 37 has length 18446744073709551608, more than the remaining 0 bytes"},
      {"array count 2^63", [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(0).u64(uint64_t{1} << 63); },
       "gguf: array \"k\" at offset 41 has 9223372036854775808 elements, more than the remaining 0 bytes can hold"},
      {"array byte size wraps to 0", [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(10).u64(uint64_t{1} << 61).u64(0); },
       "gguf: array \"k\" at offset 41 has 2305843009213693952 elements, more than the remaining 8 bytes can hold"},
      {"string array count 2^62",
       [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(8).u64(uint64_t{1} << 62).str("a"); },
       "gguf: array \"k\" at offset 41 has 4611686018427387904 elements, more than the remaining 9 bytes can hold"},
      {"string array element length 2^62",
       [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(8).u64(2).str("a").u64(uint64_t{1} << 62); },
       "gguf: element 1 of array \"k\" at offset 58 has length 4611686018427387904, more than the remaining 0 bytes"},
      {"unknown value type", [](RawGguf& r) { r.header(0, 1).str("k").u32(13).u32(0); },
       "gguf: key \"k\" has unknown value type 13"},
      {"value type 2^32-1", [](RawGguf& r) { r.header(0, 1).str("k").u32(UINT32_MAX).u32(0); },
       "gguf: key \"k\" has unknown value type 4294967295"},
      {"unknown element type", [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(13).u64(0); },
       "gguf: array \"k\" has unknown element type 13"},
      {"array of arrays", [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(9).u64(0); },
       "gguf: key \"k\" is an array of arrays"},
      {"duplicate key", [](RawGguf& r) { r.header(0, 2).kv_u32("k", 1).kv_u32("k", 2); }, "gguf: duplicate key \"k\""},
      {"boolean byte 2", [](RawGguf& r) { r.header(0, 1).str("k").u32(7).u8(2).raw("padding-bytes"); },
       "gguf: key \"k\" has the boolean byte 2 at offset 37"},
      {"boolean array byte 255", [](RawGguf& r) { r.header(0, 1).str("k").u32(9).u32(7).u64(3).u8(1).u8(0).u8(255); },
       "gguf: key \"k\" has the boolean byte 255 at offset 51"},
      {"alignment of type INT32", [](RawGguf& r) { r.header(0, 1).str("general.alignment").u32(5).u32(32); },
       "gguf: \"general.alignment\" has type INT32, not UINT32"},
      {"alignment 0", [](RawGguf& r) { r.header(0, 1).kv_u32("general.alignment", 0); },
       "gguf: alignment 0 is not a power of two"},
      {"alignment 24", [](RawGguf& r) { r.header(0, 1).kv_u32("general.alignment", 24); },
       "gguf: alignment 24 is not a power of two"},
  };
  return cases;
}

// Tensor infos and the data section (default alignment 32).
const std::vector<Hostile>& tensor_cases() {
  static const std::string long_name(64, 'n');
  static const std::vector<Hostile> cases = {
      {"tensor count above the remaining bytes", [](RawGguf& r) { r.header(2, 0).tensor("a", {8}, kF32, 0); },
       "gguf: tensor count 2 is more than the remaining 33 bytes can hold"},
      {"duplicate tensor name",
       [](RawGguf& r) { r.header(2, 0).tensor("a", {8}, kF32, 0).tensor("a", {8}, kF32, 32).data(32, 64); },
       "gguf: duplicate tensor name \"a\""},
      {"tensor name of 64 bytes", [](RawGguf& r) { r.header(1, 0).tensor(long_name, {8}, kF32, 0).data(32, 32); },
       "gguf: tensor name \"" + long_name + "\" is longer than 63 bytes"},
      {"tensor name length 2^63", [](RawGguf& r) { r.header(1, 0).u64(uint64_t{1} << 63).data(1, 32); },
       "gguf: a tensor name at offset 24 has length 9223372036854775808, more than the remaining 32 bytes"},
      {"0 dimensions", [](RawGguf& r) { r.header(1, 0).tensor("a", {}, kF32, 0).data(32, 32); },
       "gguf: tensor \"a\" has 0 dimensions (expected 1 to 4)"},
      {"5 dimensions", [](RawGguf& r) { r.header(1, 0).tensor("a", {1, 1, 1, 1, 1}, kF32, 0).data(32, 32); },
       "gguf: tensor \"a\" has 5 dimensions (expected 1 to 4)"},
      {"2^32-1 dimensions", [](RawGguf& r) { r.header(1, 0).str("a").u32(UINT32_MAX).data(1, 64); },
       "gguf: tensor \"a\" has 4294967295 dimensions (expected 1 to 4)"},
      {"negative size", [](RawGguf& r) { r.header(1, 0).tensor("a", {4, -2}, kF32, 0).data(32, 32); },
       "gguf: tensor \"a\" has negative size -2 in dimension 1"},
      {"element count 2^64", [](RawGguf& r) { r.header(1, 0).tensor("a", {int64_t{1} << 32, int64_t{1} << 32}, kF32, 0); },
       "gguf: element count of tensor \"a\" overflows"},
      {"element count above int64", [](RawGguf& r) { r.header(1, 0).tensor("a", {INT64_MAX, 2}, kF32, 0); },
       "gguf: element count of tensor \"a\" overflows"},
      {"byte size 2^64", [](RawGguf& r) { r.header(1, 0).tensor("a", {int64_t{1} << 62}, kF32, 0).data(32, 32); },
       "gguf: byte size of tensor \"a\" overflows"},
      {"retired element type 4", [](RawGguf& r) { r.header(1, 0).tensor("a", {32}, 4, 0).data(32, 32); },
       "gguf: tensor \"a\" has unknown element type 4"},
      {"element type 2^32-1", [](RawGguf& r) { r.header(1, 0).tensor("a", {32}, UINT32_MAX, 0).data(32, 32); },
       "gguf: tensor \"a\" has unknown element type 4294967295"},
      {"partial block", [](RawGguf& r) { r.header(1, 0).tensor("a", {33}, kQ8_0, 0).data(32, 64); },
       "gguf: tensor \"a\" of type q8_0 has ne[0] = 33, not a multiple of the block size 32"},
      {"misaligned offset", [](RawGguf& r) { r.header(1, 0).tensor("a", {8}, kF32, 16).data(32, 64); },
       "gguf: tensor \"a\" has offset 16, not a multiple of the alignment 32"},
      {"misaligned for a larger alignment",
       [](RawGguf& r) { r.header(1, 1).kv_u32("general.alignment", 64).tensor("a", {8}, kF32, 32).data(64, 64); },
       "gguf: tensor \"a\" has offset 32, not a multiple of the alignment 64"},
      {"data one byte short", [](RawGguf& r) { r.header(1, 0).tensor("a", {8}, kF32, 0).data(32, 31); },
       "gguf: data of tensor \"a\" (32 bytes at offset 0) runs past the end of the file"},
      {"offset past the end", [](RawGguf& r) { r.header(1, 0).tensor("a", {8}, kF32, uint64_t{1} << 40).data(32, 32); },
       "gguf: data of tensor \"a\" (32 bytes at offset 1099511627776) runs past the end of the file"},
      {"offset near 2^64", [](RawGguf& r) { r.header(1, 0).tensor("a", {8}, kF32, kU64Max - 31).data(32, 32); },
       "gguf: data of tensor \"a\" (32 bytes at offset 18446744073709551584) runs past the end of the file"},
      {"data section past the end", [](RawGguf& r) { r.header(1, 0).tensor("a", {0}, kF32, 0); },
       "gguf: the data section at offset 64 starts past the end of the file (57 bytes)"},
      {"overlapping tensors",
       [](RawGguf& r) { r.header(2, 0).tensor("a", {16}, kF32, 0).tensor("b", {8}, kF32, 32).data(32, 96); },
       "gguf: tensors \"a\" and \"b\" overlap"},
      {"overlap listed in reverse",
       [](RawGguf& r) { r.header(2, 0).tensor("b", {8}, kF32, 32).tensor("a", {16}, kF32, 0).data(32, 96); },
       "gguf: tensors \"a\" and \"b\" overlap"},
      {"same offset",
       [](RawGguf& r) { r.header(2, 0).tensor("a", {8}, kF32, 64).tensor("b", {1}, kF32, 64).data(32, 96); },
       "gguf: tensors \"a\" and \"b\" overlap"},
  };
  return cases;
}

void expect_errors(const std::vector<Hostile>& cases) {
  for (const Hostile& c : cases) {
    RawGguf raw;
    c.build(raw);
    auto f = parse(raw.span());
    ASSERT_FALSE(f) << c.label;
    EXPECT_EQ(f.error().message, c.message) << c.label;
  }
}

TEST(Hostile, HeaderAndPairs) { expect_errors(header_and_pair_cases()); }

TEST(Hostile, TensorInfosAndData) { expect_errors(tensor_cases()); }

TEST(Hostile, EmptyTensorsMayShareAnOffsetAtTheEnd) {
  RawGguf raw;
  raw.header(3, 0).tensor("a", {8}, kF32, 0).tensor("b", {0}, kF32, 32).tensor("c", {0, 4}, kF32, 32).data(32, 32);
  auto f = parse(raw.span());
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->tensor(2).size, 0u);
}

// A small valid file with pairs of several kinds and two tensors, the last ending the file.
std::vector<uint8_t> small_valid_file() {
  Writer w;
  w.set_string("general.architecture", "tiny");
  w.set<uint32_t>("general.alignment", 16);
  w.set<bool>("flag", true);
  w.set<double>("f64", 1.5);
  w.set_array<int16_t>("ids", {1, -2, 3});
  w.set_string_array("tokens", {"x", "", "yz"});
  const int64_t ne_a[] = {4, 2};
  const int64_t ne_b[] = {32};
  EXPECT_TRUE(w.add_tensor("a", Type::F16, ne_a, std::vector<uint8_t>(16, 1)));
  EXPECT_TRUE(w.add_tensor("b", Type::Q8_0, ne_b, std::vector<uint8_t>(34, 2)));
  auto bytes = w.serialize();
  EXPECT_TRUE(bytes);
  return *bytes;
}

TEST(Hostile, EveryTruncationFails) {
  const std::vector<uint8_t> bytes = small_valid_file();
  ASSERT_TRUE(parse(bytes));
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto f = parse(std::span(bytes.data(), n));
    ASSERT_FALSE(f) << "truncated to " << n << " bytes";
    EXPECT_TRUE(f.error().message.starts_with("gguf: ")) << f.error().message;
  }
}

TEST(Hostile, TruncatedFileOnDiskFailsAsInMemory) {
  const std::vector<uint8_t> bytes = small_valid_file();
  const std::string path = testing::temp_path("truncated.gguf");
  for (size_t n : {size_t{0}, size_t{30}, bytes.size() / 2, bytes.size() - 1}) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, n, out), n);
    std::fclose(out);
    auto from_disk = open(path);
    ASSERT_FALSE(from_disk) << n;
    EXPECT_EQ(from_disk.error().message, parse(std::span(bytes.data(), n)).error().message) << n;
  }
}

// Metadata memory is held to a budget relative to the file: a file of minimal key-value pairs
// (20 bytes each in the file, ten times that in memory) is refused, while a vocabulary of short
// strings, the densest metadata a real model carries, is read.
TEST(Hostile, MetadataMemoryIsBoundedByTheFileSize) {
  RawGguf pairs;
  constexpr int kPairs = 200000;
  pairs.header(0, kPairs);
  char key[16];
  for (int i = 0; i < kPairs; ++i) {
    std::snprintf(key, sizeof key, "k%06d", i);
    pairs.str(key).u32(0).u8(1);
  }
  auto refused = parse(pairs.span());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("gguf: metadata needs more than "))
      << refused.error().message;
  EXPECT_NE(refused.error().message.find("past the budget for a file of " + std::to_string(pairs.bytes.size()) +
                                         " bytes"),
            std::string::npos)
      << refused.error().message;

  RawGguf vocab;
  constexpr int kTokens = 200000;
  vocab.header(0, 1).str("tokenizer.ggml.tokens").u32(9).u32(8).u64(kTokens);
  for (int i = 0; i < kTokens; ++i) vocab.str(std::string(1 + i % 6, static_cast<char>('a' + i % 26)));
  auto read = parse(vocab.span());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->kv_count(), 1u);
}

// Address space mapped by this process now, in bytes.
uint64_t mapped_bytes() {
  uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(Hostile, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps its shadow memory up front: no address-space limit can be set under it";
#endif
  Writer w;
  w.set_string("big", std::string(64 << 20, 'x'));
  const std::vector<uint8_t> bytes = *w.serialize();
  const std::string want = "gguf: out of memory at offset 47 of " + std::to_string(bytes.size()) + " bytes";
  EXPECT_EXIT(
      {
        // Room for 16 MiB more, so the 64 MiB string cannot be had.
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = mapped_bytes() + (16 << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        auto f = parse(bytes);
        std::_Exit(!f && f.error().message == want ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vt::gguf
