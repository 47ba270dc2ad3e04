// Ask's model request against the loopback chat server: the endpoint, the body's keys by
// provider and sampling, the date line, the last line without a line feed, a newer request
// cancelling a streaming one, a request past its limit, the line cap and an address off this
// computer.
#include "assistant/answer_card/model_request.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runtime/runtime.h"
#include "models/llm_client/streaming.h"
#include "test_llm_server.h"

namespace vireth::command::ask {
namespace {

using namespace std::chrono_literals;
using test_servers::ScriptedReply;
using test_servers::stream_event;

struct AskRequest : ::testing::Test {
  test_servers::TestLlmServer server;
  actions::EditorRequestSettings editor;
  void SetUp() override {
    editor.provider.id = "custom";
    editor.provider.base_url = server.base_url();
    editor.model = "m";
  }
  std::expected<std::string, AskModelError> ask(std::string_view system = "Be brief.", std::uint32_t tokens = 24) {
    return ask_model_stream(system, {{"user", "question"}}, editor, tokens);
  }
  nlohmann::ordered_json last_body() { return nlohmann::ordered_json::parse(server.requests().back().body); }
};

TEST_F(AskRequest, TheBodyByProviderAndSampling) {
  const struct {
    std::string id;
    llm_client::SamplingOptions sampling;
    std::vector<std::string> keys;
  } cases[] = {
      {"ollama", {}, {"model", "messages", "stream", "reasoning_effort", "max_tokens"}},
      {"Ollama", {}, {"model", "messages", "stream", "max_tokens"}},
      {"custom", {.seed = 7, .temperature = 0.5f, .top_p = 0.9f},
       {"model", "messages", "stream", "temperature", "top_p", "seed", "max_tokens"}},
  };
  for (const auto& c : cases) {
    editor.provider.id = c.id;
    editor.sampling = c.sampling;
    ASSERT_TRUE(ask().has_value()) << c.id;
    const auto body = last_body();
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.id;
    if (body.contains("reasoning_effort")) {
      EXPECT_EQ(body["reasoning_effort"], "none");
    }
    EXPECT_EQ(body["max_tokens"], 24);
    EXPECT_EQ(body["stream"], true);
  }
}

TEST_F(AskRequest, TheEndpointHasOneSlashAndTheSystemPromptItsDate) {
  editor.provider.base_url = server.base_url() + "///";
  ASSERT_TRUE(ask("Sort it.  \n\n").has_value());
  EXPECT_TRUE(server.requests().back().path.ends_with("/v1/chat/completions")) << server.requests().back().path;
  EXPECT_EQ(server.requests().back().path.find("//"), std::string::npos);
  const auto messages = last_body()["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "system");
  const std::string system = messages[0]["content"];
  EXPECT_TRUE(system.starts_with("Sort it.\n\nToday's date is ")) << system;
  EXPECT_EQ(messages[1].dump(), R"({"role":"user","content":"question"})");

  ASSERT_TRUE(ask("Today's date is 1 May 2020. Sort it.").has_value());
  EXPECT_EQ(last_body()["messages"][0]["content"], "Today's date is 1 May 2020. Sort it.");
}

TEST_F(AskRequest, TheReplyIsEveryPieceAndTheLastLineWithoutAFeed) {
  ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {": comment\n", "event: message\n", stream_event("SE"), "data:" + stream_event("LF").substr(5),
                  R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})" "\n", "data: [DONE]\n",
                  R"(data: {"choices":[{"delta":{"content":" tail"}}]})"};
  server.script("/chat/completions", reply);
  EXPECT_EQ(ask().value_or("failed"), "SELF tail");

  ScriptedReply empty;
  empty.pieces = {"data: [DONE]\n"};
  server.script("/chat/completions", empty);
  EXPECT_EQ(ask().value_or("failed"), "");
}

TEST_F(AskRequest, FailuresAreFailedAndNothingLeavesThisComputer) {
  ScriptedReply error;
  error.status = 500;
  error.body = "broken";
  server.script("/chat/completions", error);
  EXPECT_EQ(ask(), std::unexpected(AskModelError::Failed));

  ScriptedReply long_line;
  long_line.pieces = {"data: " + std::string(1024 * 1024, 'x'), std::string(1024 * 1024, 'y')};
  server.script("/chat/completions", long_line);
  EXPECT_EQ(ask(), std::unexpected(AskModelError::Failed));

  const auto seen = server.requests().size();
  for (const char* lan : {"http://192.168.1.20:11434/v1", "http://example.com/v1"}) {
    editor.provider.base_url = lan;
    EXPECT_EQ(ask(), std::unexpected(AskModelError::Failed)) << lan;
  }
  EXPECT_EQ(server.requests().size(), seen);
  EXPECT_EQ(llm_client::current_request_token(), nullptr);  // an ended request leaves the slot empty
}

TEST_F(AskRequest, ANewerRequestCancelsTheStreamingOne) {
  ScriptedReply slow;
  for (int i = 0; i < 40; ++i) slow.pieces.push_back(stream_event("word "));
  slow.delay_between = 100ms;
  server.script("/chat/completions", slow);
  auto first = std::async(std::launch::async, [this] { return ask(); });
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  std::this_thread::sleep_for(300ms);
  const auto started = std::chrono::steady_clock::now();
  const auto newer = llm_client::new_request_cancel_token();
  ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(first.get(), std::unexpected(AskModelError::Cancelled));
  EXPECT_LT(took, 1s);  // about one 150 ms wait; the whole stream would take seconds
  EXPECT_EQ(llm_client::current_request_token(), newer);
  llm_client::clear_request_slot(newer);
}

TEST_F(AskRequest, ARequestPastItsLimitEndsCancelledAndHandsItsPoolThreadBack) {
  ScriptedReply slow;
  for (int i = 0; i < 40; ++i) slow.pieces.push_back(stream_event("word "));
  slow.delay_between = 100ms;
  server.script("/chat/completions", slow);
  runtime::Runtime pool({.workers = 1, .blocking = 1});
  runtime::use_shared_runtime(&pool);
  const auto started = std::chrono::steady_clock::now();
  const auto reply = ask_model_stream("Be brief.", {{"user", "question"}}, editor, 24, 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(reply, std::unexpected(AskModelError::Cancelled));
  EXPECT_LT(took, 1s);
  // The request left behind stops at its next look at the token, well before the four seconds
  // its stream would last, and the pool's one thread takes the next work.
  auto next = pool.spawn_blocking([] { return 1; });
  EXPECT_TRUE(next.get_for(1500ms).has_value());
  runtime::use_shared_runtime(nullptr);
}

}  // namespace
}  // namespace vireth::command::ask
