// The interface frame: status texts, record defaults, the extension check and logging.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "log.h"
#include "log_capture.h"
#include "transcribe.h"

namespace transcribe {
namespace {

TEST(Frame, VersionAndStatusTexts) {
  EXPECT_STREQ(transcribe_version(), "0.1.1");
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "ok"},
      {5, "unsupported architecture"},
      {14, "caller-owned struct missing or has bad struct_size"},
      {15, "model does not support runtime PNC control (reserved; not currently returned)"},
      {18, "output truncated: decode hit the context/generation cap before end-of-stream"},
      {19, "unknown status"},
      {0xFFFFFFFFu, "unknown status"},
  };
  for (const auto& c : cases) EXPECT_STREQ(transcribe_status_string(c.code), c.text) << c.code;
  int known = 0;
  for (uint32_t i = 0; i < 40; ++i) known += std::strcmp(transcribe_status_string(i), "unknown status") != 0;
  EXPECT_EQ(known, 19);
}

TEST(Frame, RunParamsDefaults) {
  transcribe_run_params p;
  std::memset(&p, 0xAB, sizeof p);
  transcribe_run_params_init(&p);
  EXPECT_EQ(p.struct_size, 64u);
  EXPECT_EQ(p.timestamps, 1u);
  EXPECT_EQ(p.arch_param, -1);
  transcribe_run_params zero{};
  zero.struct_size = 64;
  zero.timestamps = 1;
  zero.arch_param = -1;
  EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
  transcribe_run_params_init(nullptr);  // no effect, no crash
}

TEST(Frame, InitFunctionsWriteTheirSizes) {
  transcribe_stream_update u;
  std::memset(&u, 0xFF, sizeof u);
  transcribe_stream_update_init(&u);
  EXPECT_EQ(u.struct_size, 48u);
  EXPECT_EQ(u.revision, 0u);
  transcribe_capabilities c;
  transcribe_capabilities_init(&c);
  EXPECT_EQ(c.struct_size, 56u);
  transcribe_backend_device d;
  transcribe_backend_device_init(&d);
  EXPECT_EQ(d.struct_size, 64u);
}

TEST(Frame, ExtensionCheck) {
  struct Ext {
    transcribe_ext_header h;
    char body[64];
  } ext{};
  const uint32_t tag = 0x4E524857;  // "WHRN"
  EXPECT_EQ(transcribe_ext_check(nullptr, tag, 80), TRANSCRIBE_OK);
  ext.h.kind = tag;
  ext.h.struct_size = 15;
  EXPECT_EQ(transcribe_ext_check(&ext.h, tag, 80), TRANSCRIBE_ERR_STRUCT_SIZE);
  ext.h.struct_size = 24;
  EXPECT_EQ(transcribe_ext_check(&ext.h, tag, 80), TRANSCRIBE_ERR_STRUCT_SIZE);
  ext.h.struct_size = 80;
  EXPECT_EQ(transcribe_ext_check(&ext.h, tag, 80), TRANSCRIBE_OK);
  ext.h.kind = tag + 1;
  EXPECT_EQ(transcribe_ext_check(&ext.h, tag, 80), TRANSCRIBE_ERR_INVALID_ARGUMENT);
}

TEST(Log, LongMessagesAreCutAndNewlinesKept) {
  test::LogCapture cap;
  const std::string big(2000, 'x');
  log(TRANSCRIBE_LOG_INFO, "%s", big.c_str());
  log(TRANSCRIBE_LOG_ERROR, "line\n");
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 1023u);
  EXPECT_EQ(lines[0].level, TRANSCRIBE_LOG_INFO);
  EXPECT_EQ(lines[1].text, "line\n");
}

TEST(Log, TensorLinesAreTrimmedAndLevelsMapped) {
  test::LogCapture cap;
  forward_tensor_log(3, "abc\n");
  forward_tensor_log(1, nullptr);
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].text, "abc");
  EXPECT_EQ(cap.lines()[0].level, TRANSCRIBE_LOG_WARN);
  const uint32_t expected[] = {0, 4, 1, 2, 3, 5, 1, 1};
  for (int lvl = 0; lvl < 8; ++lvl) EXPECT_EQ(map_tensor_log_level(lvl), expected[lvl]) << lvl;
}

TEST(Log, ThrowingCallbackLosesOnlyThatMessage) {
  static int calls = 0;
  transcribe_log_set([](uint32_t, const char*, void*) { ++calls; throw std::runtime_error("boom"); }, nullptr);
  testing::internal::CaptureStderr();
  log(TRANSCRIBE_LOG_INFO, "first");
  log(TRANSCRIBE_LOG_INFO, "second");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 2);
  EXPECT_NE(err.find("transcribe: log callback threw; message dropped: first\n"), std::string::npos);
  transcribe_log_set(nullptr, nullptr);
}

TEST(Log, NullCallbackSilencesEverything) {
  transcribe_log_set(nullptr, nullptr);
  testing::internal::CaptureStderr();
  log(TRANSCRIBE_LOG_ERROR, "nothing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The callback and its data travel together: a message never reaches one caller's function with
// another caller's data, whatever the interleaving of log_set calls.
TEST(Log, CallbackAndUserDataArePublishedTogether) {
  struct Tag {
    int id;
  };
  static Tag tags[2] = {{0}, {1}};
  static std::atomic<int> mismatches{0};
  auto cb0 = [](uint32_t, const char*, void* u) { mismatches += static_cast<Tag*>(u)->id != 0; };
  auto cb1 = [](uint32_t, const char*, void* u) { mismatches += static_cast<Tag*>(u)->id != 1; };
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) log(TRANSCRIBE_LOG_DEBUG, "x");
  });
  for (int i = 0; i < 2000; ++i) {
    transcribe_log_set(cb0, &tags[0]);
    transcribe_log_set(cb1, &tags[1]);
  }
  stop = true;
  logger.join();
  transcribe_log_set(nullptr, nullptr);
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Wall, ExceptionsBecomeStatuses) {
  test::LogCapture cap;
  EXPECT_EQ(guarded("f", []() -> transcribe_status { throw std::bad_alloc(); }), TRANSCRIBE_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(guarded("g", []() -> transcribe_status { throw std::runtime_error("bad"); }), TRANSCRIBE_ERR_BACKEND);
  EXPECT_EQ(guarded("h", []() -> transcribe_status { throw 3; }), TRANSCRIBE_ERR_BACKEND);
  EXPECT_EQ(guarded_value("k", 0, []() -> int { throw std::runtime_error("z"); }), 0);
  EXPECT_TRUE(cap.contains("f: out of memory"));
  EXPECT_TRUE(cap.contains("g: caught backend exception: bad"));
  EXPECT_TRUE(cap.contains("h: caught unknown backend exception"));
  EXPECT_TRUE(cap.contains("k: caught backend exception: z"));
}

}  // namespace
}  // namespace transcribe
