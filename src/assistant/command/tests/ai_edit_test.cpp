// Tests of the AI edit request against the loopback chat server (prompt, register line, polish,
// shaping) and of the translation clean-up rules.
#include "assistant/command/ai_edit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/command/tests/loopback_editor.h"
#include "test_llm_server.h"
#include "text/register_helpers.h"

namespace vireth::command {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

ScriptedReply edit_reply_of(const std::string& text) {
  return ScriptedReply{.body = test_servers::chat_reply_body(nlohmann::json{{"edited_text", text}}.dump())};
}

struct EditRig {
  TestLlmServer server;
  settings::AppSettings settings;
  ContextLengthCache cache;
  std::optional<FrontApp> front;
  std::vector<std::string> asked;
  std::optional<std::uint8_t> readiness_error;
  AiEditServices services;

  EditRig() {
    services.settings = [this] { return settings; };
    services.prepare_editor = loopback_editor(server, &readiness_error);
    services.frontmost_app = [this] { return front; };
    services.open_ask_page = [this](std::string_view language, std::string_view text) {
      asked.push_back(std::string(language) + "|" + std::string(text));
    };
    services.context_cache = &cache;
    settings.english_style = settings::EnglishStyle::American;
  }
  std::vector<nlohmann::json> chats() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : server.requests())
      if (r.path.ends_with("/chat/completions")) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
};

TEST(TranslationCleanUp, GenderMarkersAndDoubledForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"Estoy cansado/a.", "Estoy cansado."},
      {"Estoy cansado(a) hoy", "Estoy cansado hoy"},
      {"Je suis d\u00e9sol\u00e9(e)", "Je suis d\u00e9sol\u00e9"},
      {"(e) au d\u00e9but", "(e) au d\u00e9but"},
      {"5(s) et 3/a", "5(s) et 3/a"},
      {"amigo(s)x", "amigo(s)x"},
      {"Querido/querida Ana", "Querido Ana"},
      {"and/or, A/B, yo/t\u00fa", "and/or, A/B, yo/t\u00fa"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(remove_gender_forms(in), out) << in;
}

TEST(TranslationCleanUp, SpanishOpeningMarks) {
  EXPECT_EQ(add_spanish_marks("Hola. Vienes? \u00bfYa? Qu\u00e9 bien!\n  Seguro?"),
            "Hola. \u00bfVienes? \u00bfYa? \u00a1Qu\u00e9 bien!\n  \u00bfSeguro?");
  EXPECT_EQ(add_spanish_marks("Sin marca"), "Sin marca");
}

TEST(AiEdit, RefusedBeforeAnyRequest) {
  EditRig rig;
  ASSERT_TRUE(rig.server.listening());
  while (read_command_slot()) {}
  EXPECT_EQ(request_ai_edit(rig.services, "Translate it into  Yor\u00f9b\u00e1 .", "Hello", 4).error(),
            outcome::kTranslationNotReady);
  EXPECT_EQ(rig.asked, std::vector<std::string>{"Yor\u00f9b\u00e1|Hello"});
  EXPECT_EQ(read_command_slot(), "Yor\u00f9b\u00e1");
  EXPECT_EQ(read_command_slot(), std::nullopt);

  for (std::uint8_t error : {0, 2, 5, 7}) {
    rig.readiness_error = error;
    EXPECT_EQ(request_ai_edit(rig.services, "Make it shorter.", "Hello there", 4).error(),
              readiness_outcome(error));
  }
  EXPECT_EQ(readiness_outcome(2), outcome::kEditorTooSlow);
  EXPECT_EQ(readiness_outcome(6), outcome::kFailed);
  rig.readiness_error.reset();

  rig.settings.post_process_prompts = {{.id = "mode_message", .name = "Message", .prompt = "  \n "}};
  EXPECT_EQ(request_ai_edit(rig.services, "Make it shorter.", "Hello there", 1).error(), outcome::kEditorNotSetUp);
  EXPECT_EQ(request_ai_edit(rig.services, "Make it shorter.", "Hello there", 0).error(), outcome::kEditorNotSetUp);
  EXPECT_TRUE(rig.chats().empty());
}

TEST(AiEdit, NamedModePromptIsTheSystemMessage) {
  EditRig rig;
  rig.settings.post_process_prompts = {{.id = "mode_message", .name = "Message", .prompt = "Tidy ${output} up. "}};
  rig.server.script("/chat/completions", edit_reply_of("Hello there, friend"));
  ASSERT_EQ(request_ai_edit(rig.services, "Make it more casual.", "Hello there friend", 1), "Hello there, friend");
  const auto chats = rig.chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0]["messages"][0]["content"], "Tidy  up.");
  EXPECT_EQ(chats[0]["messages"][1]["content"], "Transcript:\nHello there friend");
}

TEST(AiEdit, TranslationRegisterAndPolish) {
  const std::string casual = "Hey, can't wait to see you tonight!";
  const std::string neutral = "The cat sleeps on the sofa.";
  const std::string professional = "Dear Mr Smith, please find the report attached. Kind regards";
  ASSERT_EQ(text::detect_register(casual), 1);
  ASSERT_EQ(text::detect_register(neutral), 2);
  ASSERT_EQ(text::detect_register(professional), 0);
  struct Case {
    std::string target, text;
    bool register_line, polished;
  };
  const Case cases[] = {
      {"German", casual, true, true},       {" Deutsch ", neutral, false, true},
      {"Spanish", casual, true, false},     {"Espa\u00f1ol", professional, true, true},
      {"Italian", casual, false, false},    {"Fran\u00e7ais", professional, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EditRig rig;
    rig.server.script("/chat/completions", edit_reply_of("Primera/primero versi\u00f3n"));
    rig.server.script("/chat/completions", edit_reply_of("Pulida(o) versi\u00f3n"));
    const auto result = request_ai_edit(rig.services, "Translate it into " + c.target + ".", c.text, 4);
    ASSERT_TRUE(result.has_value()) << int(result.error());
    EXPECT_EQ(*result, c.polished ? "Pulida versi\u00f3n" : "Primera versi\u00f3n");
    const auto chats = rig.chats();
    ASSERT_EQ(chats.size(), c.polished ? 2u : 1u);
    const std::string system = chats[0]["messages"][0]["content"];
    EXPECT_EQ(system.find("REGISTER: ") != std::string::npos, c.register_line);
    if (c.polished) {
      EXPECT_EQ(chats[1]["messages"][1]["content"],
                "English text:\n" + c.text + "\n\nTranslation to polish:\nPrimera/primero versi\u00f3n");
      EXPECT_EQ(chats[1]["max_tokens"], edit_reply_tokens(24));
      EXPECT_EQ(chats[1]["response_format"]["json_schema"]["schema"],
                nlohmann::json::parse(R"({"type":"object","properties":{"edited_text":{"type":"string"}},)"
                                      R"("required":["edited_text"],"additionalProperties":false})"));
    }
  }
}

TEST(AiEdit, PolishThatChangesTheAddressFormOrANumberIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"Kannst du um 5 kommen?", "K\u00f6nnen Sie um 5 kommen?"},
      {"Kannst du um 5 kommen?", "Kannst du kommen?"},
  };
  for (const auto& [first, polished] : cases) {
    SCOPED_TRACE(polished);
    EditRig rig;
    rig.server.script("/chat/completions", edit_reply_of(first));
    rig.server.script("/chat/completions", edit_reply_of(polished));
    EXPECT_EQ(request_ai_edit(rig.services, "Translate it into German.", "Can you come at 5?", 4), first);
    EXPECT_EQ(rig.chats().size(), 2u);
  }
}

TEST(AiEdit, EmailLosesItsSubjectLineOnlyInAMailApplication) {
  for (bool mail : {true, false}) {
    SCOPED_TRACE(mail);
    EditRig rig;
    rig.front = FrontApp{mail ? "com.apple.mail" : "com.apple.notes", std::nullopt};
    rig.server.script("/chat/completions", edit_reply_of("SUBJECT: Lunch\nHi Bob,\n\nLunch is at noon.\n\nBest regards,"));
    const auto result = request_ai_edit(rig.services, "Turn it into an email.", "tell bob lunch is at noon", 4);
    ASSERT_TRUE(result.has_value()) << int(result.error());
    EXPECT_EQ(result->starts_with("SUBJECT: Lunch"), !mail) << *result;
    EXPECT_NE(result->find("Lunch is at noon."), std::string::npos);
    const std::string line = rig.chats().at(0)["messages"][1]["content"];
    EXPECT_EQ(line.find("No subject line.") != std::string::npos, mail);
  }
}

TEST(CaseMemory, KeepsTheLastChangeTrimmed) {
  remember_case_change(" HELLO ", " hello\n");
  remember_case_change("  WORLD", "world ");
  const auto change = last_case_change();
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->after, "WORLD");
  EXPECT_EQ(change->before, "world");
}

}  // namespace
}  // namespace vireth::command
