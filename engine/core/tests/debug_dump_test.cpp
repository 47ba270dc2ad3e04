// Debug dumps: files, descriptions, stage prefixes and the diagnostics of refused dumps.
// The test executable runs with TRANSCRIBE_DUMP_DIR set.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "debug_dump.h"
#include "graph_fixture.h"

namespace transcribe {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DumpTest : public test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    dir = std::getenv("TRANSCRIBE_DUMP_DIR");
    std::filesystem::create_directories(dir);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(debug_dump_init());
    testing::internal::GetCapturedStderr();
  }
  std::filesystem::path dir;
};

TEST_F(DumpTest, GraphTensorFilesAndDescription) {
  vt::Tensor* t = filled({2, 3}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(debug_dump_tag(t), t);
  EXPECT_TRUE(t->flags & vt::kFlagOutput);
  dump_tensor("enc.out", t, "encoder");
  const std::string raw = read_file(dir / "enc.out.f32");
  ASSERT_EQ(raw.size(), 24u);
  float v[6];
  std::memcpy(v, raw.data(), 24);
  EXPECT_EQ(v[5], 6.0f);
  EXPECT_EQ(read_file(dir / "enc.out.json"),
            "{\n  \"name\": \"enc.out\",\n  \"stage\": \"encoder\",\n  \"shape\": [3, 2],\n  \"dtype\": \"f32\",\n"
            "  \"layout\": \"row-major\",\n  \"min\": 1,\n  \"max\": 6,\n  \"mean\": 3.5,\n"
            "  \"source\": { \"kind\": \"cpp\" }\n}\n");
}

TEST_F(DumpTest, ShapesAndNonFiniteValues) {
  vt::Tensor* t = filled({5, 1, 3}, std::vector<float>(15, 0.25f));
  dump_tensor("shape3", t, nullptr);
  const std::string j = read_file(dir / "shape3.json");
  EXPECT_NE(j.find("\"shape\": [3, 1, 5]"), std::string::npos) << j;
  EXPECT_EQ(j.find("\"stage\""), std::string::npos);
  vt::Tensor* inf = filled({3}, {1.0f, -std::numeric_limits<float>::infinity(), 3.0f});
  dump_tensor("inf", inf, "");
  const std::string k = read_file(dir / "inf.json");
  EXPECT_NE(k.find("\"min\": null,\n  \"max\": 3,\n  \"mean\": null"), std::string::npos) << k;
}

TEST_F(DumpTest, StagePrefixes) {
  debug_stage_push("stream.chunk.0.");
  dump_tensor("enc.mel.in", filled({2}, {1, 2}), nullptr);
  const float host[4] = {1, 2, 3, 4};
  const int64_t shape[] = {2, 2};
  dump_host_f32("audio_in", host, 4, shape, 2, "s");
  debug_stage_pop();
  debug_stage_pop();  // popping an empty stack does nothing
  EXPECT_NE(read_file(dir / "stream.chunk.0.enc.mel.in.json").find("\"name\": \"enc.mel.in\""), std::string::npos);
  const std::string j = read_file(dir / "stream.chunk.0.audio_in.json");
  EXPECT_NE(j.find("\"name\": \"stream.chunk.0.audio_in\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"shape\": [2, 2]"), std::string::npos);
}

TEST_F(DumpTest, RefusedDumpsExplainThemselves) {
  vt::Tensor* ok = filled({2}, {1, 2});
  vt::Tensor* f16 = vt::new_tensor_1d(ctx, vt::Type::F16, 4);
  const float host[5] = {};
  const int64_t shape[] = {2, 3};
  const int64_t bad_shape[] = {2, 0};
  struct Case {
    std::function<void()> call;
    const char* line;
  } cases[] = {
      {[&] { dump_tensor(nullptr, nullptr, nullptr); }, "transcribe-debug: dump_tensor(\"(null)\"): null tensor\n"},
      {[&] { dump_tensor("a/b", ok, nullptr); }, "transcribe-debug: dump_tensor: rejecting unsafe name \"a/b\"\n"},
      {[&] { dump_tensor("a\tb", ok, nullptr); }, "transcribe-debug: dump_tensor: rejecting unsafe name \"a\tb\"\n"},
      {[&] { dump_tensor("h", f16, nullptr); }, "transcribe-debug: dump_tensor(\"h\"): only fp32 supported, got f16\n"},
      {[&] { dump_host_f32("h", host, 5, shape, 2, nullptr); },
       "transcribe-debug: dump_host_f32(\"h\"): shape product 6 != n_elem 5\n"},
      {[&] { dump_host_f32("h", host, 5, bad_shape, 2, nullptr); },
       "transcribe-debug: dump_host_f32(\"h\"): non-positive shape[1]=0\n"},
      {[&] { dump_host_f32("h", nullptr, 5, shape, 2, nullptr); },
       "transcribe-debug: dump_host_f32(\"h\"): null data or zero elements\n"},
      {[&] { dump_host_f32("h", host, 5, nullptr, 0, nullptr); }, "transcribe-debug: dump_host_f32(\"h\"): missing shape\n"},
      {[&] { dump_tensor("x", ok, nullptr); std::filesystem::create_directories(dir / "blocked.f32"); dump_tensor("blocked", ok, nullptr); },
       "cannot open"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    c.call();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
  dump_tensor("caf\xC3\xA9", ok, nullptr);  // UTF-8 letters are accepted
  EXPECT_TRUE(std::filesystem::exists(dir / "caf\xC3\xA9.f32"));
}

}  // namespace
}  // namespace transcribe
