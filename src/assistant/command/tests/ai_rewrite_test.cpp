// Tests of the AI rewrite and the context-length query against the loopback chat server, whose
// request log shows what reached the model.
#include "assistant/command/ai_rewrite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_llm_server.h"

namespace vireth::command {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

actions::EditorRequestSettings editor_at(const TestLlmServer& server) {
  actions::EditorRequestSettings editor;
  editor.provider.id = "custom";
  editor.provider.base_url = server.base_url();
  editor.model = "test-model";
  return editor;
}

ScriptedReply edited_reply(const std::string& text, const std::string& finish = "stop") {
  return ScriptedReply{.body = test_servers::chat_reply_body(nlohmann::json{{"edited_text", text}}.dump(), finish)};
}

RewriteJob job_for(const TestLlmServer& server, std::string text, std::string instruction = "Make it friendlier.") {
  RewriteJob job;
  job.system_prompt = "You edit text.";
  job.instruction = instruction;
  job.instruction_line = instruction;
  job.text = std::move(text);
  job.editor = editor_at(server);
  return job;
}

std::size_t chat_requests(const TestLlmServer& server) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.path.ends_with("/chat/completions") ? 1 : 0;
  return n;
}

TEST(RewriteLimits, CharacterLimitAndReplyBudget) {
  EXPECT_EQ(rewrite_char_limit(4096, 2000, 250), 3813u);
  EXPECT_EQ(rewrite_char_limit(100, 2000, 250), 0u);
  EXPECT_EQ(rewrite_char_limit(1'000'000, 10, 10), 12000u);
  EXPECT_EQ(edit_reply_tokens(2), 82u);
  EXPECT_EQ(edit_reply_tokens(100), 131u);
}

TEST(RewriteScope, ActionsOutsideTheTextAreRefused) {
  struct Case {
    std::string instruction;
    bool out;
  };
  const Case cases[] = {
      {"Send it to Bob", true},
      {"please could you share this", true},
      {"Hey Vireth, print it", true},
      {"delete the old file", true},
      {"Löschen", false},
      {"delete the last sentence", false},
      {"make it shorter and send nothing", false},
      {"please", false},
  };
  for (const Case& c : cases) EXPECT_EQ(instruction_out_of_scope(c.instruction), c.out) << c.instruction;
}

TEST(Rewrite, RefusalsBeforeSendingMakeNoRequest) {
  TestLlmServer server;
  ASSERT_TRUE(server.listening());
  RewriteJob job = job_for(server, std::string(3814, 'a'));
  job.system_prompt = std::string(2000, 's');
  job.instruction_line = std::string(250, 'i');
  EXPECT_EQ(run_rewrite(job).error(), outcome::kTooLong);
  RewriteJob scope = job_for(server, "Lunch at noon.", "send it to my boss");
  EXPECT_EQ(run_rewrite(scope).error(), outcome::kCannotTransform);
  scope.prompt_kind = 0;  // the scope check is for free-form instructions only
  server.always("/chat/completions", edited_reply("Lunch at noon!"));
  EXPECT_TRUE(run_rewrite(scope).has_value());
  EXPECT_EQ(chat_requests(server), 1u);
}

TEST(Rewrite, TextAtTheLimitIsSentWithTheUserMessageAndBudget) {
  TestLlmServer server;
  ASSERT_TRUE(server.listening());
  const std::string text = "See https://example.com/a today. " + std::string(3813 - 33, 'x');
  RewriteJob job = job_for(server, text);
  job.system_prompt = std::string(2000, 's');
  job.instruction_line = std::string(250, 'i');
  server.script("/chat/completions", edited_reply("See [[1]] today. " + std::string(3813 - 33, 'x')));
  const auto done = run_rewrite(job);
  ASSERT_TRUE(done.has_value()) << int(done.error());
  EXPECT_EQ(done->text, text);
  EXPECT_EQ(done->attempt, 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["max_tokens"], edit_reply_tokens(3813));
  EXPECT_EQ(body["messages"][1]["content"], "Instruction: " + std::string(250, 'i') + "\n\nText: See [[1]] today. " +
                                                std::string(3813 - 33, 'x') +
                                                "\n\nKeep every placeholder like [[1]] exactly as written.");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["required"][0], "edited_text");
}

TEST(Rewrite, AttemptsAndTheirOutcomes) {
  const std::string text = "Please bring the 3 blue folders to the meeting room tomorrow morning.";
  const std::string kept = "Could you bring the 3 blue folders to the meeting room tomorrow morning?";
  const std::string changed = "Could you bring the 4 blue folders to the meeting room tomorrow morning?";
  const std::string lost = "Sure thing, 3 of them.";
  struct Case {
    std::string name;
    std::vector<ScriptedReply> replies;
    std::expected<std::uint8_t, OutcomeCode> expected;  // attempt or outcome
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"kept", {edited_reply(kept)}, 1, 1},
      {"number then kept", {edited_reply(changed), edited_reply(kept)}, 2, 2},
      {"lost twice", {edited_reply(lost), edited_reply(lost)}, std::unexpected(outcome::kUnsafeChange), 2},
      {"lost then number", {edited_reply(lost), edited_reply(changed)}, std::unexpected(outcome::kDetailsChanged), 2},
      {"length", {edited_reply(kept, "length")}, std::unexpected(outcome::kFailed), 1},
      {"marker", {edited_reply("CANNOT_TRANSFORM")}, std::unexpected(outcome::kCannotTransform), 1},
      {"not structured", {ScriptedReply{.body = test_servers::chat_reply_body(kept)}},
       std::unexpected(outcome::kFailed), 1},
      {"server error", {ScriptedReply{.status = 500, .body = "{}"}}, std::unexpected(outcome::kFailed), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLlmServer server;
    ASSERT_TRUE(server.listening());
    for (const auto& reply : c.replies) server.script("/chat/completions", reply);
    const auto result = run_rewrite(job_for(server, text));
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << int(result.error());
      EXPECT_EQ(result->attempt, *c.expected);
      EXPECT_EQ(result->text, kept);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expected.error());
    }
    EXPECT_EQ(chat_requests(server), c.requests);
  }
}

TEST(Rewrite, SecondAttemptAsksToKeepNumbers) {
  TestLlmServer server;
  ASSERT_TRUE(server.listening());
  server.script("/chat/completions", edited_reply("Bring 4 folders, please."));
  server.script("/chat/completions", edited_reply("Bring 3 folders, please."));
  ASSERT_TRUE(run_rewrite(job_for(server, "Bring 3 folders.")).has_value());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body)["messages"][1]["content"],
            "Instruction: Make it friendlier.\n\nText: Bring 3 folders.");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["messages"][1]["content"],
            "Instruction: Make it friendlier.\n\nText: Bring 3 folders.\n\n"
            "Keep every number, date, link and email exactly.");
}

TEST(ContextLength, LargestListedValueIsCached) {
  TestLlmServer server;
  ASSERT_TRUE(server.listening());
  server.always("/api/ps", ScriptedReply{.body = R"({"models":[{"context_length":8192},{"name":"x"},)"
                                                 R"({"context_length":32768},{"context_length":-1}]})"});
  ContextLengthCache cache;
  EXPECT_EQ(query_context_length(server.port(), cache), 32768u);
  EXPECT_EQ(query_context_length(server.port(), cache), 32768u);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/ps");
}

TEST(ContextLength, UnusableRepliesGiveTheDefaultAndAskAgain) {
  const std::string bodies[] = {R"({"models":[]})", R"({"models":[{"context_length":0}]})", "not json",
                                R"({"other":1})", R"({"models":[{"context_length":"8192"}]})"};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    TestLlmServer server;
    ASSERT_TRUE(server.listening());
    server.always("/api/ps", ScriptedReply{.body = body});
    ContextLengthCache cache;
    EXPECT_EQ(query_context_length(server.port(), cache), kDefaultContextLength);
    EXPECT_EQ(query_context_length(server.port(), cache), kDefaultContextLength);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(cache.tokens.load(), 0u);
  }
}

TEST(ContextLength, SilentServerGivesTheDefaultWithinTheTimeLimit) {
  TestLlmServer silent(0, /*serve_now=*/false);
  ASSERT_TRUE(silent.listening());
  ContextLengthCache cache;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(query_context_length(silent.port(), cache), kDefaultContextLength);
  // The 3 s limit ends the wait; the bound here only catches a request that never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(cache.tokens.load(), 0u);
}

}  // namespace
}  // namespace vireth::command
