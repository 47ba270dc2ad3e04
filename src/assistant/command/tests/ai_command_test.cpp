// Tests of the AI command run against the loopback chat server: local edits, format words,
// free-form instructions, outcomes, the heard text, the trailing text and the undo hint.
#include "assistant/command/ai_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/command/tests/loopback_editor.h"
#include "test_llm_server.h"

namespace vireth::command {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

struct RunRig {
  TestLlmServer server;
  settings::AppSettings settings;
  ContextLengthCache cache;
  std::optional<FrontApp> front = FrontApp{"net.whatsapp.whatsapp", std::nullopt};
  std::vector<std::string> asked;
  std::vector<std::string> working;
  std::optional<std::uint8_t> readiness_error;
  AiEditServices edit;
  AiCommandServices services{edit, {}, {}, {}};

  RunRig() {
    edit.settings = [this] { return settings; };
    edit.prepare_editor = loopback_editor(server, &readiness_error);
    edit.frontmost_app = [this] { return front; };
    edit.open_ask_page = [this](std::string_view language, std::string_view) { asked.emplace_back(language); };
    edit.context_cache = &cache;
    services.update_settings = [this](const std::function<bool(settings::AppSettings&)>& change) { change(settings); };
    services.command_working = [this](const CommandStep& step) { working.push_back(step.code); };
  }
  std::size_t chats() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.ends_with("/chat/completions") ? 1 : 0;
    return n;
  }
};

ScriptedReply edited(const std::string& text) {
  return ScriptedReply{.body = test_servers::chat_reply_body(nlohmann::json{{"edited_text", text}}.dump())};
}

TEST(AiCommandRun, FormatWordsBecomeFormatCommandsWithoutARequest) {
  RunRig rig;
  CommandEditRequest request{.text = "  hello there ", .instruction = std::string("bold and italic")};
  const AiCommandRun run = run_ai_command(rig.services, request);
  EXPECT_EQ(run.result.outcome, outcome::kDone);
  ASSERT_EQ(run.result.steps.size(), 2u);
  EXPECT_TRUE(run.result.inline_);
  EXPECT_NE(run.text.find("hello there"), std::string::npos);
  EXPECT_NE(run.text, "hello there");
  EXPECT_EQ(rig.chats(), 0u);
  EXPECT_TRUE(rig.working.empty());
}

TEST(AiCommandRun, FreeFormFailuresGiveBareResults) {
  struct Case {
    std::string name;
    std::string instruction;
    std::optional<std::uint8_t> readiness_error;
    std::optional<std::string> heard;
    OutcomeCode code;
  };
  const std::string long_heard(100, 'h');
  const Case cases[] = {
      {"not ready", "Translate it into Yoruba.", std::nullopt, std::nullopt, outcome::kUnsafeChange},
      {"not ready, heard", "Translate it into Yoruba.", std::nullopt, long_heard, outcome::kTypedNotApplied},
      {"not set up", "make it sparkle", 0, std::nullopt, outcome::kNeedsEditorInline},
      {"not set up, heard", "make it sparkle", 0, std::string("make it sparkle"), outcome::kNeedsEditorInline},
      {"out of scope", "send it to Bob", std::nullopt, std::nullopt, outcome::kUnsafeChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRig rig;
    rig.readiness_error = c.readiness_error;
    CommandEditRequest request{.text = "Good morning team", .instruction = c.instruction, .heard = c.heard};
    const AiCommandRun run = run_ai_command(rig.services, request);
    EXPECT_EQ(run.result.outcome, c.code);
    EXPECT_TRUE(run.result.steps.empty());
    EXPECT_EQ(run.text, "Good morning team");
    EXPECT_EQ(rig.chats(), 0u);
    if (c.code == outcome::kTypedNotApplied) EXPECT_EQ(run.result.heard, std::string(57, 'h') + "\u2026");
    else EXPECT_FALSE(run.result.heard.has_value());
  }
  RunRig rig;
  run_ai_command(rig.services, {.text = "x", .instruction = std::string("Translate it into Yoruba.")});
  EXPECT_EQ(rig.asked, std::vector<std::string>{"Yoruba"});
  while (read_command_slot()) {}
}

TEST(AiCommandRun, FreeFormRewriteAndBlankTexts) {
  RunRig rig;
  rig.server.script("/chat/completions", edited("Good morning, dear team!"));
  const AiCommandRun run =
      run_ai_command(rig.services, {.text = "Good morning team", .instruction = std::string(" make it warmer ")});
  EXPECT_EQ(run.result.outcome, outcome::kDone);
  EXPECT_EQ(run.text, "Good morning, dear team!");
  ASSERT_EQ(run.result.steps.size(), 1u);
  EXPECT_EQ(rig.working.size(), 1u);
  const auto body = nlohmann::json::parse(rig.server.requests().back().body);
  EXPECT_NE(std::string(body["messages"][1]["content"]).find("in the same language: \u201cmake it warmer\u201d."),
            std::string::npos);

  RunRig blank;
  const AiCommandRun edits = run_ai_command(
      blank.services, {.text = "   ",
                       .edit_commands = {text::TransformStep{text::TransformKind::Upper}},
                       .instruction = std::string("make it warmer")});
  EXPECT_EQ(blank.chats(), 0u);
  EXPECT_EQ(edits.result.outcome, outcome::kDone);
}

TEST(AiCommandRun, LocalEditsKeepTheFirstFailure) {
  RunRig rig;
  const AiCommandRun partial = run_ai_command(
      rig.services, {.text = "one two three",
                     .edit_commands = {text::TextEdit{text::DeletePhrase{"seven"}}, text::TextEdit{text::DeletePhrase{"two"}}}});
  EXPECT_EQ(partial.result.outcome, outcome::kDone);
  ASSERT_EQ(partial.result.steps.size(), 1u);
  EXPECT_EQ(partial.text, "one three");

  const AiCommandRun none = run_ai_command(
      rig.services, {.text = "one two",
                     .edit_commands = {text::TextEdit{text::DeletePhrase{"seven"}}, text::TextEdit{text::DeletePhrase{"eight"}}},
                     .heard = std::string("delete seven")});
  EXPECT_EQ(none.result.outcome, outcome::kTypedNotApplied);
  EXPECT_EQ(none.result.heard, "delete seven");
  EXPECT_EQ(none.text, "one two");

  const AiCommandRun bare = run_ai_command(
      rig.services, {.text = "one two", .edit_commands = {text::TextEdit{text::DeletePhrase{"seven"}}}});
  EXPECT_EQ(bare.result.outcome, outcome::kPhraseNotFound);
}

TEST(AiCommandRun, TrailingTextAndUndoHintCounter) {
  RunRig rig;
  const CommandEditRequest request{.text = "a\nb\n",
                                   .edit_commands = {text::TransformStep{text::TransformKind::Upper}},
                                   .trailing_text = "  more "};
  for (int run_number = 1; run_number <= 4; ++run_number) {
    SCOPED_TRACE(run_number);
    const AiCommandRun run = run_ai_command(rig.services, request);
    EXPECT_EQ(run.text, "A\nB more");
    EXPECT_EQ(run.result.undo_hint, run_number <= 3);
  }
  EXPECT_EQ(rig.settings.command_undo_hints_inline, 3);
  const auto change = last_case_change();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->after, "A\nB");

}

TEST(AiCommandRun, TranslationIntoACheckLanguageIsSentAndFlagged) {
  RunRig rig;
  rig.server.script("/chat/completions", edited("Habari za asubuhi"));
  const AiCommandRun run = run_ai_command(
      rig.services, {.text = "Good morning", .edit_commands = {text::InstructionStep{text::translation_label("Swahili"),
                                                                                     text::kRegisterOther}}});
  EXPECT_EQ(run.result.outcome, outcome::kDone);
  EXPECT_EQ(run.text, "Habari za asubuhi");
  EXPECT_TRUE(run.result.check_language);
  EXPECT_EQ(rig.chats(), 1u);
}

TEST(DictationHelpers, Questions) {
  RunRig rig;
  int reads = 0;
  rig.edit.settings = [&] {
    ++reads;
    return rig.settings;
  };
  EXPECT_FALSE(question_is_command(rig.services, "what time is it"));
  EXPECT_EQ(reads, 0);
  rig.settings.talk_question_hints = 3;
  EXPECT_FALSE(question_is_command(rig.services, "what time is it?"));
  EXPECT_EQ(rig.settings.talk_question_hints, 3);
}

TEST(WarmContextLength, AsksOnlyARunningServerWithAPort) {
  TestLlmServer server;
  server.always("/api/ps", ScriptedReply{.body = R"({"models":[{"context_length":16384}]})"});
  ContextLengthCache cache;
  warm_context_length([] { return std::optional<std::uint8_t>(1); }, [&] { return std::optional(server.port()); }, cache);
  warm_context_length([] { return std::optional<std::uint8_t>(0); }, [] { return std::optional<std::uint16_t>(); }, cache);
  EXPECT_TRUE(server.requests().empty());
  warm_context_length([] { return std::optional<std::uint8_t>(0); }, [&] { return std::optional(server.port()); }, cache);
  EXPECT_EQ(cache.tokens.load(), 16384u);
}

}  // namespace
}  // namespace vireth::command
