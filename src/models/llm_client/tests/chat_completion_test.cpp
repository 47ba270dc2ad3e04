// Chat-completions requests against the loopback test server: bodies, headers, replies, errors,
// limits and refusals.
#include "models/llm_client/chat_completion.h"

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "test_llm_server.h"

namespace vireth::llm_client {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

PostProcessProvider provider_at(const std::string& base_url, const std::string& id = "custom") {
  PostProcessProvider provider;
  provider.id = id;
  provider.base_url = base_url;
  return provider;
}

std::expected<ChatReply, std::string> send(const PostProcessProvider& provider, std::string_view key = "") {
  return send_chat_completion(provider, key, "test-model", std::string("be brief"), "hello there", std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(ChatBody, OptionalKeysAreLeftOutAndWrittenInOrder) {
  EXPECT_EQ(chat_completion_body("m", std::nullopt, "hi", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}]})");
  SamplingOptions seed_only{.seed = 7};
  EXPECT_EQ(chat_completion_body("m", std::nullopt, "hi", std::nullopt, std::nullopt, std::nullopt, seed_only,
                                 std::nullopt),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}],"seed":7})");
  SamplingOptions all{.seed = 1, .temperature = 0.7f, .top_p = std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(chat_completion_body("m", std::string("sys"), "hi", nlohmann::json{{"type", "object"}}, std::string("low"),
                                 ReasoningConfig{}, all, 64u),
            R"({"model":"m","messages":[{"role":"system","content":"sys"},{"role":"user","content":"hi"}],)"
            R"("response_format":{"type":"json_schema","json_schema":{"name":"transcription_output","strict":true,)"
            R"("schema":{"type":"object"}}},"reasoning_effort":"low","reasoning":{},"temperature":0.7,"top_p":null,)"
            R"("seed":1,"max_tokens":64})");
  EXPECT_EQ(chat_completion_body("m", std::nullopt, "hi", std::nullopt, std::nullopt,
                                 ReasoningConfig{.effort = std::string("high"), .exclude = true}, std::nullopt,
                                 std::nullopt),
            R"({"model":"m","messages":[{"role":"user","content":"hi"}],"reasoning":{"effort":"high","exclude":true}})");
}

TEST(ChatClient, KeyHeadersDependOnTheProvider) {
  TestLlmServer server;
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(send(provider_at(server.base_url())).has_value());
  ASSERT_TRUE(send(provider_at(server.base_url(), "anthropic"), "sk-ant").has_value());
  ASSERT_TRUE(send(provider_at(server.base_url(), "openrouter"), "sk-or").has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("referer"), maker_web_address);
    EXPECT_EQ(request.header("user-agent"), "Vireth/1.0 (+" + std::string(maker_web_address) + ")");
    EXPECT_EQ(request.header("x-title"), "Vireth");
  }
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_FALSE(requests[0].has_header("x-api-key"));
  EXPECT_EQ(requests[1].header("x-api-key"), "sk-ant");
  EXPECT_EQ(requests[1].header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(requests[1].has_header("authorization"));
  EXPECT_EQ(requests[2].header("authorization"), "Bearer sk-or");
  EXPECT_EQ(requests[0].body,
            R"({"model":"test-model","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"hello there"}]})");
}

TEST(ChatClient, KeyWithALineBreakFailsBeforeAnyConnection) {
  TestLlmServer server;
  auto other = send(provider_at(server.base_url()), "sk\nx");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Invalid authorization header value: failed to parse header value");
  auto anthropic = send(provider_at(server.base_url(), "anthropic"), "sk\rx");
  ASSERT_FALSE(anthropic.has_value());
  EXPECT_EQ(anthropic.error(), "Invalid API key header value: failed to parse header value");
  EXPECT_TRUE(valid_header_value("tab\there \x80\xFF"));
  EXPECT_FALSE(valid_header_value("del\x7F"));
  EXPECT_TRUE(server.requests().empty());
}

TEST(ChatCompletion, RepliesAreReadByTheirFirstChoice) {
  TestLlmServer server;
  const struct {
    std::string body;
    std::optional<std::string> content, finish;
    std::optional<std::string> error;
  } cases[] = {
      {test_servers::chat_reply_body("Fixed text.", "stop"), "Fixed text.", "stop", std::nullopt},
      {"  {\"choices\":[]}\n", std::nullopt, std::nullopt, std::nullopt},
      {R"({"choices":[{"message":{"content":null},"finish_reason":"length"}]})", std::nullopt, "length", std::nullopt},
      {R"({"choices":[{"message":{}}],"extra":1})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"choices":[{"finish_reason":"stop"}]})", std::nullopt, std::nullopt, "Failed to parse API response: "},
      {R"({"choices":[]} trailing)", std::nullopt, std::nullopt, "Failed to parse API response: "},
      {"not json", std::nullopt, std::nullopt, "Failed to parse API response: "},
      {R"({"object":"x"})", std::nullopt, std::nullopt, "Failed to parse API response: "},
  };
  for (const auto& c : cases) {
    ScriptedReply reply;
    reply.body = c.body;
    server.script("/chat/completions", reply);
    auto result = send(provider_at(server.base_url() + "//"));
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_TRUE(result.error().starts_with(*c.error)) << result.error();
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.body << ": " << result.error();
    EXPECT_EQ(result->content, c.content) << c.body;
    EXPECT_EQ(result->finish_reason, c.finish) << c.body;
  }
}

TEST(ChatCompletion, StatusFailuresNameOnlyTheBodyLength) {
  TestLlmServer server;
  ScriptedReply error;
  error.status = 500;
  error.content_type = "text/plain";
  error.body = std::string(120, 'x');
  server.script("/chat/completions", error);
  auto result = send(provider_at(server.base_url()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "API request failed with status 500 Internal Server Error: error body of 120 bytes");

  ScriptedReply latin1;
  latin1.status = 404;
  latin1.content_type = "text/plain; charset=iso-8859-1";
  latin1.body = "caf\xE9";  // four bytes, five as UTF-8 text
  server.script("/chat/completions", latin1);
  result = send(provider_at(server.base_url()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "API request failed with status 404 Not Found: error body of 5 bytes");

  ScriptedReply odd;
  odd.status = 599;
  server.script("/chat/completions", odd);
  result = send(provider_at(server.base_url()));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("API request failed with status 599 <unknown status code>")) << result.error();
}

TEST(ChatCompletion, RedirectsAreNotFollowed) {
  TestLlmServer server;
  ScriptedReply redirect;
  redirect.status = 302;
  redirect.body = "";
  redirect.headers = {{"Location", server.base_url() + "/elsewhere/chat/completions"}};
  server.script("/chat/completions", redirect);
  auto result = send(provider_at(server.base_url()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "API request failed with status 302 Found: error body of 0 bytes");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ChatCompletion, AddressesOffThisComputerAreRefusedBeforeConnecting) {
  for (const char* base : {"http://127.0.0.2:9/v1", "http://192.168.0.1/v1", "", "ftp://localhost/v1",
                           "http://user:pw@localhost:9/v1"}) {
    auto result = send(provider_at(base));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kRefusedMessage) << base;
  }
}

TEST(ChatCompletion, LocalhostReachesTheLoopbackServer) {
  TestLlmServer server;
  auto result = send(provider_at("http://LOCALHOST:" + std::to_string(server.port()) + "/v1/"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->content, "ok");
}

TEST(ChatCompletion, ConnectionFailuresAndTheTotalLimit) {
  std::uint16_t closed_port;
  {
    TestLlmServer gone;
    closed_port = gone.port();
  }
  auto refused = send(provider_at("http://127.0.0.1:" + std::to_string(closed_port) + "/v1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("HTTP request failed: ")) << refused.error();

  // The limit itself, with a short total limit on the same client machinery.
  TestLlmServer server;
  ScriptedReply slow;
  slow.delay_before = std::chrono::milliseconds(1500);
  server.script("/chat/completions", slow);
  auto client = HttpClient::create({}, HttpLimits{.connect = std::chrono::milliseconds(500),
                                                  .total = std::chrono::milliseconds(300)});
  ASSERT_TRUE(client.has_value());
  auto address = parse_local_address(server.base_url() + "/chat/completions");
  ASSERT_TRUE(address.has_value());
  const auto started = std::chrono::steady_clock::now();
  auto exchange = client->start(*address, "POST", "{}");
  auto status = exchange->wait_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().find("imeout"), std::string::npos) << status.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
}

TEST(ChatCompletion, TheDebugLineRedactsTheQueryAndNothingElseIsLogged) {
  TestLlmServer server;
  log::Capture capture;
  auto result = send_chat_completion(provider_at(server.base_url() + "?api_key=hunter2"), "sk-secret", "m",
                                     std::string("system words"), "user words", std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(result.has_value());  // the query ends up before the path, so the server answers 404
  const auto records = capture.records(kLogTarget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::debug);
  EXPECT_EQ(records[0].message, "Sending chat completion request to: " + server.base_url() + "?[redacted]");
}

}  // namespace
}  // namespace vireth::llm_client
