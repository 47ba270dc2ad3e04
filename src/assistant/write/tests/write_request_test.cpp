// The Write command's requests against the loopback language-model server: the body, the
// provider rule for the reasoning key, the failure messages, the local-address rule, the subject
// request and the overlay's word count.
#include "assistant/write/write_request.h"

#include <mutex>

#include "assistant/write/tests/write_fixture.h"
#include "models/llm_client/local_address.h"

namespace vireth::command::write {
namespace {

using testing::streamed;

class WriteRequestTest : public testing::WriteFixture {
 protected:
  std::expected<WriteReply, llm_client::RequestError> ask(bool progress = false) {
    return request_write_text({{"user", "write a note"}}, app, target, "Write well.",
                              std::make_shared<llm_client::CancelFlag>(), progress);
  }
};

TEST_F(WriteRequestTest, BodyHoldsTheFourKeysAndTheDatedSystemMessage) {
  server.script("/chat/completions", streamed("Hello there."));
  auto reply = ask();
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->text, "Hello there.");
  EXPECT_EQ(reply->finish_reason, "stop");
  const auto sent = body(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "stream", "max_tokens"}));
  EXPECT_EQ(sent["model"], "writer-model");
  EXPECT_EQ(sent["stream"], true);
  EXPECT_EQ(sent["max_tokens"], 1500);
  ASSERT_EQ(sent["messages"].size(), 2u);
  EXPECT_EQ(sent["messages"][0]["role"], "system");
  EXPECT_TRUE(sent["messages"][0]["content"].get<std::string>().starts_with("Write well.\n\nToday's date is "));
  EXPECT_EQ(sent["messages"][1], (nlohmann::ordered_json{{"role", "user"}, {"content", "write a note"}}));
  EXPECT_FALSE(server.requests().at(0).has_header("authorization"));
}

TEST_F(WriteRequestTest, ReasoningEffortOnlyForTheExactOllamaId) {
  struct Case {
    std::string id;
    bool has_key;
  };
  for (const auto& c : std::vector<Case>{{"ollama", true}, {"Ollama", false}, {"ollama2", false}, {"custom", false}}) {
    server.script("/chat/completions", streamed("ok"));
    target.provider.id = c.id;
    ASSERT_TRUE(ask().has_value()) << c.id;
    const auto sent = body(server.requests().size() - 1);
    EXPECT_EQ(sent.contains("reasoning_effort"), c.has_key) << c.id;
    if (c.has_key) EXPECT_EQ(sent["reasoning_effort"], "none");
  }
}

TEST_F(WriteRequestTest, SamplingSettingsFollowTheTarget) {
  server.script("/chat/completions", streamed("ok"));
  target.sampling = llm_client::SamplingOptions{.seed = 7, .temperature = 0.5F, .top_p = std::nullopt};
  ASSERT_TRUE(ask().has_value());
  const auto sent = body(0);
  EXPECT_EQ(sent["temperature"], 0.5);
  EXPECT_EQ(sent["seed"], 7);
  EXPECT_FALSE(sent.contains("top_p"));
}

TEST_F(WriteRequestTest, FailuresEndWithTheirMessages) {
  test_servers::ScriptedReply missing;
  missing.status = 404;
  missing.body = "not here!";
  server.script("/chat/completions", missing);
  const auto not_found = ask();
  EXPECT_FALSE(not_found.error().cancelled());
  EXPECT_EQ(not_found.error().text, "API request failed with status 404 Not Found: error body of 9 bytes");

  test_servers::ScriptedReply endless;
  endless.content_type = "text/event-stream";
  endless.pieces.assign(5, std::string(300 * 1024, 'x'));
  server.script("/chat/completions", endless);
  const auto broken = ask();
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text.starts_with("Stream failed: ")) << broken.error().text;

  const auto before = server.requests().size();
  for (const std::string remote : {"http://192.168.1.20:8080/v1", "ftp://127.0.0.1/v1", "http://example.com/v1"}) {
    target.provider.base_url = remote;
    EXPECT_EQ(ask().error().text, llm_client::kRefusedMessage) << remote;
  }
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(WriteRequestTest, CancelledBeforeSendingSendsNothing) {
  auto flag = std::make_shared<llm_client::CancelFlag>();
  flag->set();
  const auto stopped = request_write_text({{"user", "x"}}, app, target, "s", flag, false);
  EXPECT_TRUE(stopped.error().cancelled());
  EXPECT_EQ(stopped.error().text, "cancelled");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WriteRequestTest, SubjectRequestAsksForFortyTokensWithoutTheDate) {
  server.script("/chat/completions", streamed("Lunch on Friday"));
  auto reply = request_subject_text(target, "Subject only.", "My request: lunch", std::make_shared<llm_client::CancelFlag>());
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->text, "Lunch on Friday");
  const auto sent = body(0);
  EXPECT_EQ(sent["max_tokens"], 40);
  EXPECT_EQ(sent["messages"], (nlohmann::ordered_json{{{"role", "system"}, {"content", "Subject only."}},
                                              {{"role", "user"}, {"content", "My request: lunch"}}}));
}

TEST_F(WriteRequestTest, ProgressOpensWithZeroWordsOnlyWhenAsked) {
  std::mutex mutex;
  std::vector<std::string> events;
  app.event_sink = [&](std::string_view window, std::string_view event, const wire::OrderedJson& payload) -> wire::Status {
    std::lock_guard lock(mutex);
    events.push_back(std::string(window) + " " + std::string(event) + " " + payload.dump());
    return {};
  };
  server.script("/chat/completions", streamed("one two"));
  ASSERT_TRUE(ask(false).has_value());
  EXPECT_TRUE(events.empty());
  server.script("/chat/completions", streamed("one two"));
  ASSERT_TRUE(ask(true).has_value());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "recording_overlay overlay-command-working {\"code\":\"writing\",\"count\":0}");
}

}  // namespace
}  // namespace vireth::command::write
