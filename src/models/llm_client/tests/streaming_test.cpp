// Streamed chat requests against the loopback server: events read into an answer, pieces split
// anywhere, images, the newest-request slot, cancelling before and during a stream, the line cap.
#include "models/llm_client/streaming.h"
#include "models/llm_client/chat_completion.h"

#include <thread>

#include <gtest/gtest.h>

#include "test_llm_server.h"

namespace vireth::llm_client {
namespace {

using test_servers::ScriptedReply;
using test_servers::stream_event;
using test_servers::TestLlmServer;

TEST(StreamChunks, EachLineShape) {
  const struct {
    std::string line;
    std::optional<StreamChunk> chunk;
  } cases[] = {
      {R"(data: {"choices":[{"delta":{"content":"Hel"}}]})", StreamChunk{"Hel", std::nullopt}},
      {"  data:{\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\r\n", StreamChunk{"lo", "stop"}},
      {R"(data: {"choices":[{"finish_reason":"length"}]})", StreamChunk{"", "length"}},
      {R"(data: {"choices":[{"delta":{"content":5},"finish_reason":null}]})", StreamChunk{"", std::nullopt}},
      {"data: [DONE]", std::nullopt},
      {"data:[DONE]", std::nullopt},
      {R"(DATA: {"choices":[{"delta":{"content":"x"}}]})", std::nullopt},
      {": keep-alive", std::nullopt},
      {"event: message", std::nullopt},
      {"", std::nullopt},
      {"data:", std::nullopt},
      {"data: {not json", std::nullopt},
      {R"(data: {"choices":[]})", std::nullopt},
      {R"(data: {"other":1})", std::nullopt},
      {R"(data: [1,2])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stream_chunk(c.line), c.chunk) << c.line;
}

TEST(StreamBody, ImagesGoToTheLastUserMessage) {
  const std::vector<ChatMessage> messages = {{"user", "one"}, {"assistant", "two"}, {"user", "three"}};
  EXPECT_EQ(build_streaming_chat_body("ollama", "m", std::string("sys"), messages, {"\x89PNG", "ab"},
                                      SamplingOptions{.temperature = 0.2f}, 10u),
            R"({"model":"m","messages":[{"role":"system","content":"sys"},{"role":"user","content":"one"},)"
            R"({"role":"assistant","content":"two"},{"role":"user","content":[{"type":"text","text":"three"},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,YWI="}}]}],"stream":true,)"
            R"("reasoning_effort":"none","temperature":0.2,"max_tokens":10})");
  EXPECT_EQ(build_streaming_chat_body("custom", "m", std::nullopt, {{"assistant", "a"}}, {"img"}, std::nullopt,
                                      std::nullopt),
            R"({"model":"m","messages":[{"role":"assistant","content":"a"}],"stream":true})");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
}

// The error's kind and its text as one value, so that a failure taken for a stop (or the other
// way round) shows in the comparison.
std::string described(const RequestError& error) {
  return std::string(error.cancelled() ? "cancelled: " : "failed: ") + error.text;
}

struct Streaming : ::testing::Test {
  TestLlmServer server;
  PostProcessProvider provider;
  std::vector<std::string> pieces;
  PieceConsumer collect = [this](const std::string& piece) { pieces.push_back(piece); };
  void SetUp() override {
    provider.id = "custom";
    provider.base_url = server.base_url() + "/";
  }
  std::expected<StreamedAnswer, RequestError> stream(const RequestCancelToken& token, const PieceConsumer& consumer) {
    return stream_chat_completion(provider, "m", std::nullopt, {{"user", "question"}}, std::nullopt, std::nullopt,
                                  consumer, token);
  }
};

TEST_F(Streaming, EventsBecomeTheAnswer) {
  ScriptedReply reply;
  reply.content_type = "text/event-stream";
  // Cut anywhere: inside an event, and inside the two bytes of "é".
  const std::string events = ": hello\n\n" + stream_event("Hel") + stream_event("lo \xC3\xA9", "stop") + "data: [DONE]\n\n" +
                             R"(data: {"choices":[{"delta":{"content":"!"}}]})";
  const auto split = events.find("\xA9");
  reply.pieces = {events.substr(0, 20), events.substr(20, split - 20), events.substr(split)};
  reply.delay_between = std::chrono::milliseconds(20);
  server.script("/chat/completions", reply);
  auto token = std::make_shared<CancelFlag>();
  auto answer = stream(token, collect);
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(answer->text, "Hello \xC3\xA9!");
  EXPECT_EQ(answer->finish_reason, "stop");
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo \xC3\xA9", "!"}));
  const auto request = server.requests().at(0);
  EXPECT_FALSE(request.has_header("authorization"));
  EXPECT_EQ(request.body, R"({"model":"m","messages":[{"role":"user","content":"question"}],"stream":true})");
}

// The test server's reply table answers by what is asked, not in the order asked: the last user
// message picks the row, a row without a match answers the rest, whole or streamed as asked.
TEST_F(Streaming, TheReplyTableAnswersByTheLastUserMessage) {
  server.table("/chat/completions", {{"capital of France", "Paris is the capital."},
                                     {"joke", "Why did the chicken cross the road?"},
                                     {"", "I am not sure."}});
  struct Case {
    std::vector<ChatMessage> messages;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{{"user", "tell me a joke"}}, "Why did the chicken cross the road?"},
      // An earlier user message that matches an earlier row does not count.
      {{{"user", "capital of France?"}, {"assistant", "Paris."}, {"user", "and a joke"}},
       "Why did the chicken cross the road?"},
      {{{"user", "What is the capital of France?"}}, "Paris is the capital."},
      {{{"system", "capital of France"}, {"user", "hello"}}, "I am not sure."},
  };
  for (const auto& c : cases) {
    pieces.clear();
    auto streamed = stream_chat_completion(provider, "m", std::nullopt, c.messages, std::nullopt, std::nullopt, collect,
                                           std::make_shared<CancelFlag>());
    ASSERT_TRUE(streamed.has_value()) << streamed.error().text;
    EXPECT_EQ(streamed->text, c.answer);
    EXPECT_GT(pieces.size(), 1u) << c.answer;  // a word per event
  }
  auto whole = send_chat_completion(provider, "", "m", std::nullopt, "one joke please", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->content, "Why did the chicken cross the road?");
}

TEST_F(Streaming, ImagesAreSentWithTheStreamedQuestion) {
  ScriptedReply reply;
  reply.pieces = {stream_event("A cat.", "stop")};
  server.script("/chat/completions", reply);
  auto answer = stream_chat_with_images(provider, "m", std::nullopt, {{"user", "what is this"}}, {"PNGDATA"},
                                        std::nullopt, std::nullopt, collect, std::make_shared<CancelFlag>());
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(answer->text, "A cat.");
  EXPECT_NE(server.requests().at(0).body.find("data:image/png;base64,UE5HREFUQQ=="), std::string::npos);
}

TEST_F(Streaming, CancelledBeforeConnectingAndMidStream) {
  auto token = std::make_shared<CancelFlag>();
  token->set();
  EXPECT_EQ(described(stream(token, collect).error()), "cancelled: cancelled");
  EXPECT_TRUE(server.requests().empty());

  ScriptedReply slow;
  for (int i = 0; i < 20; ++i) slow.pieces.push_back(stream_event("word "));
  slow.delay_between = std::chrono::milliseconds(300);
  server.script("/chat/completions", slow);
  auto running = std::make_shared<CancelFlag>();
  // The consumer stops the stream after its first piece, as the Ask answer's vetting does.
  const auto started = std::chrono::steady_clock::now();
  auto answer = stream(running, [&](const std::string& piece) {
    pieces.push_back(piece);
    running->set();
  });
  EXPECT_EQ(described(answer.error()), "cancelled: cancelled");
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

  // A token set from another thread while the body streams.
  server.script("/chat/completions", slow);
  auto other = std::make_shared<CancelFlag>();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    other->set();
  });
  const auto before = std::chrono::steady_clock::now();
  answer = stream(other, nullptr);
  const auto took = std::chrono::steady_clock::now() - before;
  canceller.join();
  EXPECT_EQ(described(answer.error()), "cancelled: cancelled");
  EXPECT_LT(took, std::chrono::milliseconds(1200));
}

TEST_F(Streaming, FailuresAndTheLineCap) {
  ScriptedReply error;
  error.status = 503;
  error.body = "busy";
  server.script("/chat/completions", error);
  EXPECT_EQ(described(stream(std::make_shared<CancelFlag>(), collect).error()),
            "failed: API request failed with status 503 Service Unavailable: error body of 4 bytes");

  ScriptedReply endless;
  endless.pieces = {"data: " + std::string(kMaxStreamLineBytes / 2, 'x'), std::string(kMaxStreamLineBytes / 2 + 10, 'y')};
  server.script("/chat/completions", endless);
  auto answer = stream(std::make_shared<CancelFlag>(), collect);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(described(answer.error()), "failed: Stream failed: a line of the stream is longer than 1048576 bytes");

  // Short lines whose contents together pass the text cap.
  ScriptedReply long_text;
  const std::string line = test_servers::stream_event(std::string(64 * 1024, 'z'));
  long_text.pieces.assign(17, line);
  server.script("/chat/completions", long_text);
  answer = stream(std::make_shared<CancelFlag>(), collect);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(described(answer.error()), "failed: Stream failed: the answer is longer than 1048576 bytes");

  provider.base_url = "http://127.0.0.2:1/v1";
  EXPECT_EQ(described(stream(std::make_shared<CancelFlag>(), collect).error()), "failed: " + std::string(kRefusedMessage));
}

TEST(RequestSlot, ANewerRequestStopsTheOlder) {
  auto first = new_request_cancel_token();
  EXPECT_FALSE(first->is_set());
  auto second = new_request_cancel_token();
  EXPECT_TRUE(first->is_set());
  EXPECT_FALSE(second->is_set());
  clear_request_slot(first);
  EXPECT_EQ(current_request_token(), second);
  clear_request_slot(std::make_shared<CancelFlag>());  // an equal value is not the same token
  EXPECT_EQ(current_request_token(), second);
  clear_request_slot(second);
  EXPECT_EQ(current_request_token(), nullptr);
}

TEST(FirstPiece, TimesTheFirstPieceWithText) {
  auto timer = std::make_shared<FirstPieceTimer>(std::chrono::steady_clock::now() - std::chrono::milliseconds(40));
  auto consumer = first_piece_timer(timer);
  consumer("  \n");
  EXPECT_FALSE(timer->seen());
  consumer("Hi");
  EXPECT_TRUE(timer->seen());
  EXPECT_GE(timer->milliseconds(), 40u);
  const auto first = timer->milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  consumer("again");
  EXPECT_EQ(timer->milliseconds(), first);
  FirstPieceTimer future(std::chrono::steady_clock::now() + std::chrono::hours(1));
  future("x");
  EXPECT_EQ(future.milliseconds(), 0u);
}

}  // namespace
}  // namespace vireth::llm_client
