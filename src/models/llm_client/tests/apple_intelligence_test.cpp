// The on-device model's core side against the simulated bridge and the Linux one, and the thin
// chat requests against the loopback server.
#include "models/llm_client/apple_intelligence.h"

#include <gtest/gtest.h>

#include "platform/linux.h"
#include "platform/sim.h"
#include "test_llm_server.h"

namespace vireth::llm_client {
namespace {

using platform::SimOnDeviceScript;

struct OnDevice : ::testing::Test {
  platform::SimPlatform sim;
  SimOnDeviceScript& script() { return *sim.state().on_device; }
  platform::OnDeviceModel& bridge() { return sim.platform().on_device_model(); }
};

TEST_F(OnDevice, StructuredFirstThenPlainOnTheSameRequest) {
  script().available = true;
  script().structured = std::string("Cleaned text.");
  auto reply = call_apple_intelligence(bridge(), "Fix it", "cleaned text", 0);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "Cleaned text.");
  EXPECT_EQ(script().structured_calls, 1);
  EXPECT_EQ(script().plain_calls, 0);
  EXPECT_EQ(script().last_instructions, "Fix it");

  script().structured = std::unexpected(std::string("schema rejected"));
  script().plain = std::string("Plain reply.");
  reply = call_apple_intelligence(bridge(), "Fix it", "plain reply", 0);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "Plain reply.");
  EXPECT_EQ(script().plain_calls, 1);

  script().plain = std::unexpected(std::string("The model refused."));
  reply = call_apple_intelligence(bridge(), "Fix it", "x", 0);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "The model refused.");
}

TEST_F(OnDevice, WordLimit) {
  script().available = true;
  const struct {
    std::string reply;
    int limit;
    std::string expected;
  } cases[] = {
      {"one two  three\nfour five", 0, "one two  three\nfour five"},
      {"one two  three\nfour five", -4, "one two  three\nfour five"},
      {"one two  three\nfour five", 3, "one two three"},
      {"one  two\nthree", 3, "one  two\nthree"},
  };
  for (const auto& c : cases) {
    script().structured = c.reply;
    auto reply = call_apple_intelligence(bridge(), "", "x", c.limit);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, c.expected) << c.limit;
  }
}

TEST_F(OnDevice, FailuresAreMessages) {
  EXPECT_EQ(bridge().is_apple_intelligence_available(), 0);
  auto reply = call_apple_intelligence(bridge(), "p", "t", 0);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), platform::kOnDeviceUnavailable);

  script().available = true;
  EXPECT_EQ(bridge().is_apple_intelligence_available(), 1);
  reply = call_apple_intelligence(bridge(), std::string_view("sys\0tem", 7), "t", 0);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nul byte found in provided data at position: 3");
  EXPECT_EQ(script().structured_calls, 0);  // never reached the bridge

  script().delay = std::chrono::milliseconds(400);
  script().wait_limit = std::chrono::milliseconds(50);
  reply = call_apple_intelligence(bridge(), "p", "t", 0);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), platform::kOnDeviceTimedOut);
}

// A bridge that hands back the records the core must read: null, success without a reply, and an
// error record without a message.
class RecordBridge final : public platform::OnDeviceModel {
 public:
  int kind = 0;
  int freed = 0;
  std::int32_t is_apple_intelligence_available() override { return 1; }
  platform::AppleLLMResponse* process_text_with_system_prompt_apple(const char*, const char*, std::int32_t) override {
    if (kind == 0) return nullptr;
    auto* record = platform::new_apple_llm_response();
    if (kind == 1) record->success = 1;
    if (kind == 3) {
      record->success = 1;
      record->response = platform::duplicate_text("bad \xFF byte");
    }
    return record;
  }
  void free_apple_llm_response(platform::AppleLLMResponse* record) override {
    ++freed;
    platform::release_apple_llm_response(record);
  }
};

TEST(OnDeviceRecords, EachRecordShapeIsRead) {
  RecordBridge bridge;
  auto reply = call_apple_intelligence(bridge, "p", "t", 0);
  EXPECT_EQ(reply.error(), "Null response from Apple LLM");
  bridge.kind = 1;
  EXPECT_EQ(call_apple_intelligence(bridge, "p", "t", 0).value(), "");
  bridge.kind = 2;
  EXPECT_EQ(call_apple_intelligence(bridge, "p", "t", 0).error(), "Unknown error");
  bridge.kind = 3;
  EXPECT_EQ(call_apple_intelligence(bridge, "p", "t", 0).value(), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(bridge.freed, 3);
  bridge.free_apple_llm_response(nullptr);
  platform::release_apple_llm_response(platform::new_apple_llm_response());
}

TEST(OnDeviceLinux, IsUnavailable) {
  auto linux_platform = platform::make_linux_platform();
  auto& bridge = linux_platform->on_device_model();
  EXPECT_EQ(bridge.is_apple_intelligence_available(), 0);
  auto reply = call_apple_intelligence(bridge, "p", "t", 5);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), platform::kOnDeviceUnavailable);
}

TEST(CompleteChat, TextRequestCarriesOnlyTheUserMessage) {
  test_servers::TestLlmServer server;
  PostProcessProvider provider;
  provider.id = "custom";
  provider.base_url = server.base_url();
  auto reply = complete_chat_text(provider, "", "m", "words", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"({"model":"m","messages":[{"role":"user","content":"words"}]})");
  provider.base_url = "http://10.1.2.3/v1";
  EXPECT_EQ(complete_chat_text(provider, "", "m", "w", std::nullopt, std::nullopt, std::nullopt).error(),
            kRefusedMessage);
}

}  // namespace
}  // namespace vireth::llm_client
