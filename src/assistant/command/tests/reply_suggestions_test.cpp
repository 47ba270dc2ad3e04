// Tests of reply suggestions: the prompt, the cleaning of the reply lines, the checks, and the
// streamed request against the loopback chat server.
#include "assistant/command/reply_suggestions.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/command/write_checks.h"
#include "models/llm_client/streaming.h"
#include "assistant/command/tests/loopback_editor.h"
#include "test_llm_server.h"

namespace vireth::command {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

ScriptedReply streamed(const std::string& text, const std::string& finish = "stop") {
  ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event(text), test_servers::stream_event("", finish), "data: [DONE]\n\n"};
  return reply;
}

struct ReplyRig {
  TestLlmServer server;
  settings::AppSettings settings;
  int editor_checks = 0;
  AiEditServices services;
  ReplyRig() {
    services.settings = [this] { return settings; };
    services.prepare_editor = [this, editor = loopback_editor(server)] {
      ++editor_checks;
      return editor();
    };
    settings.english_style = settings::EnglishStyle::American;
  }
  nlohmann::json last_body() const { return nlohmann::json::parse(server.requests().back().body); }
};

TEST(ReplySuggestions, CountAndPrompt) {
  const std::pair<std::uint32_t, std::uint32_t> counts[] = {{0, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
  for (const auto& [count, n] : counts) EXPECT_EQ(reply_count(count), n) << count;
  const std::string three = reply_system_prompt(3, std::string("Ann"), true);
  EXPECT_NE(three.find("(never as the sender). The user is Ann. Write exactly 3 different"), std::string::npos);
  EXPECT_NE(three.find("The first says yes"), std::string::npos);
  EXPECT_TRUE(three.ends_with("use American spelling (color, organize, center)."));
  const std::string one = reply_system_prompt(1, std::nullopt, false);
  EXPECT_NE(one.find("(never as the sender). Write exactly 1 different"), std::string::npos);
  EXPECT_NE(one.find("(at most 40 words). Each takes a clearly different approach (for example: yes, no, or a "
                     "question). Each reply"),
            std::string::npos);
  EXPECT_TRUE(one.ends_with("use British spelling (colour, organise, centre)."));
}

TEST(ReplySuggestions, CandidateLines) {
  struct Case {
    std::string reply;
    std::uint32_t n;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"1. Yes\r\n2) No\n3: Maybe later?", 3, {"Yes", "No", "Maybe later?"}},
      {"- one\n* two\n\u2022 three", 3, {"one", "two", "three"}},
      {"1.5 hours works\n12 noon is fine\n42", 3, {"5 hours works", "12 noon is fine", "42"}},
      {"\"Sure\"\n\u201cNo thanks\u201d\n**Bold one**\n1. \"**Mixed**\"", 4, {"Sure", "No thanks", "Bold one", "Mixed"}},
      {"Here are three replies:\nOption 1:\nYes please\nYES PLEASE\n\n  \nNo", 3, {"Yes please", "No"}},
      {"a\nb\nc\nd\ne", 3, {"a", "b", "c"}},
      {"Option 1: yes", 1, {"Option 1: yes"}},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_candidates(c.reply, c.n), c.expected) << c.reply;
}

TEST(ReplySuggestions, NamePlaceholders) {
  EXPECT_EQ(fill_name_placeholders("Thanks, [Your Name]", std::string("Ann")), "Thanks, Ann");
  EXPECT_EQ(fill_name_placeholders("Thanks, [your name]!", std::nullopt), "Thanks, !");
  EXPECT_EQ(count_placeholders("Hi [Recipient], see [1] at [your company]"), 2u);
  EXPECT_EQ(count_placeholders("No placeholders here"), 0u);
}

TEST(ReplySuggestions, BlankMessageEndsBeforeTheEditorCheck) {
  ReplyRig rig;
  EXPECT_EQ(suggest_replies(rig.services, "suggest replies", " \n \n", 3).error(), outcome::kNothingToWrite);
  EXPECT_EQ(rig.editor_checks, 0);
  EXPECT_TRUE(rig.server.requests().empty());
}

TEST(ReplySuggestions, RequestAndChecks) {
  ReplyRig rig;
  rig.settings.updates_first_name = settings::PrivateText("Ann Lee");
  rig.server.script("/chat/completions", streamed("1. Yes, I'd love to come. [Your name]\n2. No, I can't make it.\n"
                                                  "3. Sorry, [Recipient], no.\n4. Yes\n5. No\n6. Maybe"));
  const auto replies = suggest_replies(rig.services, "suggest replies", "Can you come to the party on Friday?", 9);
  ASSERT_TRUE(replies.has_value()) << int(replies.error());
  EXPECT_EQ(*replies, (std::vector<std::string>{"Yes, I'd love to come. Ann", "No, I can't make it.", "Yes", "No"}));
  const auto body = rig.last_body();
  EXPECT_EQ(body["max_tokens"], 400);
  EXPECT_NE(std::string(body["messages"][0]["content"]).find("Write exactly 5 different"), std::string::npos);
  EXPECT_NE(std::string(body["messages"][0]["content"]).find("The user is Ann."), std::string::npos);
  EXPECT_EQ(body["messages"][1]["content"],
            "On my screen:\n\"\"\"\nCan you come to the party on Friday?\n\"\"\"\n\nMy request: suggest replies");
}

TEST(ReplySuggestions, FailuresOfTheReply) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    OutcomeCode code;
  };
  const Case cases[] = {
      {"cut off", streamed("1. Yes\n2. No\n3. Why", "length"), outcome::kTooLong},
      {"all dropped", streamed("1. [Recipient], yes\n2. Dear [Name of host]"), outcome::kFailed},
      {"server error", ScriptedReply{.status = 500, .body = "{}"}, outcome::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyRig rig;
    rig.server.script("/chat/completions", c.reply);
    EXPECT_EQ(suggest_replies(rig.services, "suggest replies", "Lunch today?", 3).error(), c.code);
  }
}

TEST(ReplySuggestions, ANewerRequestCancelsTheStream) {
  ReplyRig rig;
  ScriptedReply slow;
  slow.content_type = "text/event-stream";
  for (int i = 0; i < 100; ++i) slow.pieces.push_back(test_servers::stream_event("word "));
  slow.delay_between = std::chrono::milliseconds(100);
  rig.server.script("/chat/completions", slow);
  std::thread newer([&] {
    if (rig.server.wait_for_requests(1, std::chrono::seconds(30))) llm_client::new_request_cancel_token();
  });
  EXPECT_EQ(suggest_replies(rig.services, "suggest replies", "Lunch today?", 3).error(), outcome::kCancelled);
  newer.join();
}

}  // namespace
}  // namespace vireth::command
