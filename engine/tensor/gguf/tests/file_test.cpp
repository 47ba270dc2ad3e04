// Reading a valid GGUF file: header fields, lookups, and the typed accessors' checks.
#include "tensor/gguf/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>

#include "raw_gguf.h"
#include "tensor/gguf/writer.h"

namespace vt::gguf {
namespace {

using testing::RawGguf;

File sample() {
  Writer w;
  w.set<uint32_t>("n", 7);
  w.set_string("name", "sample");
  w.set_array<int32_t>("ids", {10, 20});
  w.set_string_array("tokens", {"a", "b"});
  auto f = parse(*w.serialize());
  EXPECT_TRUE(f) << f.error().message;
  return std::move(*f);
}

TEST(File, KeysInFileOrderAndLookups) {
  const File f = sample();
  ASSERT_EQ(f.kv_count(), 4u);
  EXPECT_EQ(f.key(2), "ids");
  EXPECT_EQ(f.kv_type(2), ValueType::ARRAY);
  EXPECT_EQ(f.find_key("tokens"), 3u);
  EXPECT_FALSE(f.find_key("Tokens"));
  EXPECT_FALSE(f.find_key(""));
  EXPECT_EQ(*f.get<uint32_t>(0), 7u);
  EXPECT_EQ(*f.get_string(1), "sample");
  EXPECT_EQ(f.alignment(), 32u);
  EXPECT_EQ(f.tensor_count(), 0u);
}

TEST(File, TypedAccessorsRefuseOtherTypesIndexesAndIds) {
  const File f = sample();
  struct Case {
    const char* label;
    Error error;
    const char* message;
  };
  const Case cases[] = {
      {"int for uint", f.get<int32_t>(0).error(), "gguf: key \"n\" has type UINT32, not INT32"},
      {"u64 for u32", f.get<uint64_t>(0).error(), "gguf: key \"n\" has type UINT32, not UINT64"},
      {"string of number", f.get_string(0).error(), "gguf: key \"n\" has type UINT32, not STRING"},
      {"number of string", f.get<float>(1).error(), "gguf: key \"name\" has type STRING, not FLOAT32"},
      {"scalar of array", f.get<int32_t>(2).error(), "gguf: key \"ids\" has type ARRAY, not INT32"},
      {"array of scalar", f.array_size(0).error(), "gguf: key \"n\" has type UINT32, not ARRAY"},
      {"array type of string", f.array_type(1).error(), "gguf: key \"name\" has type STRING, not ARRAY"},
      {"element of scalar", f.get_array_element<int32_t>(0, 0).error(), "gguf: key \"n\" has type UINT32, not ARRAY"},
      {"other element type", f.get_array_element<uint32_t>(2, 0).error(),
       "gguf: array \"ids\" holds INT32, not UINT32"},
      {"string of ints", f.get_array_string(2, 0).error(), "gguf: array \"ids\" holds INT32, not STRING"},
      {"ints of strings", f.get_array_element<int32_t>(3, 0).error(), "gguf: array \"tokens\" holds STRING, not INT32"},
      {"past the end", f.get_array_element<int32_t>(2, 2).error(),
       "gguf: index 2 is past the end of array \"ids\" of 2 elements"},
      {"string past the end", f.get_array_string(3, 5).error(),
       "gguf: index 5 is past the end of array \"tokens\" of 2 elements"},
      {"bad id", f.get<uint32_t>(4).error(), "gguf: no key-value pair with index 4 (the file has 4)"},
      {"bad id array", f.array_size(99).error(), "gguf: no key-value pair with index 99 (the file has 4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message, c.message) << c.label;
  EXPECT_EQ(*f.get_array_element<int32_t>(2, 1), 20);
  EXPECT_EQ(*f.get_array_string(3, 1), "b");
}

TEST(File, ReadsVersion2AndAnAlignmentKey) {
  RawGguf raw;
  raw.header(1, 1, 2).kv_u32("general.alignment", 16).tensor("w", {4}, 0, 0).data(16, 16);
  auto f = parse(raw.span());
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->version(), 2u);
  EXPECT_EQ(f->alignment(), 16u);
  EXPECT_EQ(f->data_offset(), raw.bytes.size() - 16);
  EXPECT_EQ(f->tensor(0).size, 16u);
}

TEST(File, OpenReportsMissingFilesAndFolders) {
  EXPECT_EQ(open("/nonexistent/model.gguf").error().message,
            "gguf: cannot open \"/nonexistent/model.gguf\": No such file or directory");
  EXPECT_EQ(open("/").error().message, "gguf: \"/\" is not a regular file");
  // A FIFO without a writer: refused at once rather than waiting for one.
  const std::string fifo = (std::filesystem::path(::testing::TempDir()) / "model.fifo").string();
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(open(fifo).error().message, "gguf: \"" + fifo + "\" is not a regular file");
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace vt::gguf
