// The reply's length a request asks for: its own limit, the server's own when it names none, and
// the rest of the context for a generation that asks for it with -1.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "models/ai_server/request_fields.h"

namespace vireth::ai_server {
namespace {

TEST(RequestFields, AReplyWithoutALimitGetsTheServersOwn) {
  const std::string messages = R"("messages": [{"role": "user", "content": "Hello"}])";
  const struct {
    bool chat;
    std::string fields;
    std::optional<std::int32_t> most;
    bool servers_own;
  } cases[] = {
      {true, "", std::nullopt, true},
      {true, R"(, "max_tokens": null)", std::nullopt, true},
      {true, R"(, "max_tokens": 40)", 40, false},
      {true, R"(, "max_completion_tokens": 3000)", 3000, false},
      {false, "", std::nullopt, true},
      {false, R"(, "options": {"temperature": 0})", std::nullopt, true},
      {false, R"(, "options": {"num_predict": 16})", 16, false},
      {false, R"(, "options": {"num_predict": -1})", std::nullopt, false},  // to the end of the context
  };
  for (const auto& c : cases) {
    const std::string body = c.chat ? R"({"model": "m:1", )" + messages + c.fields + "}"
                                    : R"({"model": "m:1", "prompt": "Hello", "stream": false)" + c.fields + "}";
    const auto fields = c.chat ? chat_fields(body, 2) : generate_fields(body, 2);
    ASSERT_TRUE(fields) << body << ": " << fields.error().message;
    EXPECT_EQ(fields->options.max_tokens, c.most) << body;
    EXPECT_EQ(fields->default_limit, c.servers_own) << body;
  }
}

}  // namespace
}  // namespace vireth::ai_server
