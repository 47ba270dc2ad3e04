// A file's tensors as context tensors without data, and their data read back from the file.
#include "tensor/gguf/context_tensors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "raw_gguf.h"
#include "tensor/gguf/data_reader.h"
#include "tensor/gguf/writer.h"

namespace vt::gguf {
namespace {

struct Spec {
  const char* name;
  Type type;
  std::vector<int64_t> ne;
  size_t bytes;
};

const std::vector<Spec> kSpecs = {
    {"encoder.layers.0.attn.q.weight", Type::F16, {8, 4}, 64},
    {"encoder.layers.0.ff.weight", Type::Q4_0, {64, 2, 3}, 18 * 2 * 2 * 3},
    {"decoder.embd", Type::F32, {5, 1, 1, 2}, 40},
    {"decoder.empty", Type::I32, {0}, 0},
};

std::vector<uint8_t> data_of(size_t i) {
  std::vector<uint8_t> v(kSpecs[i].bytes);
  for (size_t j = 0; j < v.size(); ++j) v[j] = static_cast<uint8_t>(i * 31 + j);
  return v;
}

std::string write_sample(const std::string& name) {
  Writer w;
  w.set<uint32_t>("general.alignment", 64);
  for (size_t i = 0; i < kSpecs.size(); ++i) {
    EXPECT_TRUE(w.add_tensor(kSpecs[i].name, kSpecs[i].type, kSpecs[i].ne, data_of(i)));
  }
  const std::string path = testing::temp_path(name);
  EXPECT_TRUE(w.write_file(path));
  return path;
}

TEST(ContextTensors, OneTensorPerInfoWithoutData) {
  auto file = open(write_sample("context.gguf"));
  ASSERT_TRUE(file) << file.error().message;
  auto ctx = make_context(*file);
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_TRUE(get_no_alloc(*ctx));
  ASSERT_EQ(n_tensors(*ctx), static_cast<int64_t>(kSpecs.size()));
  const Tensor* t = get_first_tensor(*ctx);
  for (size_t i = 0; i < kSpecs.size(); ++i, t = get_next_tensor(*ctx, t)) {
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(get_name(t), kSpecs[i].name);
    EXPECT_EQ(get_tensor(*ctx, kSpecs[i].name), t);
    EXPECT_EQ(t->type, kSpecs[i].type);
    for (size_t d = 0; d < 4; ++d) EXPECT_EQ(t->ne[d], d < kSpecs[i].ne.size() ? kSpecs[i].ne[d] : 1);
    EXPECT_EQ(t->data, nullptr);
    EXPECT_EQ(nbytes(t), file->tensor(i).size) << kSpecs[i].name;
  }
  EXPECT_EQ(t, nullptr);
  vt::free(*ctx);
}

TEST(DataReader, ReadsEachTensorsBytes) {
  const std::string path = write_sample("data.gguf");
  auto file = open(path);
  ASSERT_TRUE(file) << file.error().message;
  auto reader = DataReader::open(path, *file);
  ASSERT_TRUE(reader) << reader.error().message;
  for (size_t i = 0; i < kSpecs.size(); ++i) {
    std::vector<uint8_t> got(file->tensor(i).size, 0xAA);
    auto r = reader->read(i, got);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(got, data_of(i)) << kSpecs[i].name;
  }
}

TEST(DataReader, RefusesBadRequestsAndAChangedFile) {
  const std::string path = write_sample("changed.gguf");
  auto file = open(path);
  ASSERT_TRUE(file) << file.error().message;
  auto reader = DataReader::open(path, *file);
  ASSERT_TRUE(reader);
  std::vector<uint8_t> small(10);
  EXPECT_EQ(reader->read(0, small).error().message,
            "gguf: tensor \"encoder.layers.0.attn.q.weight\" has 64 bytes of data, not the 10 of the buffer");
  EXPECT_EQ(reader->read(4, small).error().message, "gguf: no tensor with index 4 (the file has 4)");

  std::FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputc(0, f);
  std::fclose(f);
  EXPECT_EQ(DataReader::open(path, *file).error().message,
            "gguf: \"" + path + "\" is " + std::to_string(file->file_size() + 1) + " bytes, not the " +
                std::to_string(file->file_size()) + " bytes it had when it was read");
  // Cut short after the reader was opened: the read itself fails.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file->data_offset())), 0);
  std::vector<uint8_t> full(64);
  EXPECT_EQ(reader->read(0, full).error().message,
            "gguf: cannot read the 64 bytes of tensor \"encoder.layers.0.attn.q.weight\" from \"" + path + "\"");
  EXPECT_EQ(DataReader::open("/nonexistent.gguf", *file).error().message,
            "gguf: cannot open \"/nonexistent.gguf\": No such file or directory");
}

}  // namespace
}  // namespace vt::gguf
