// Tests of the AI edit prompts and of the application kinds.
#include "assistant/command/prompts.h"

#include <gtest/gtest.h>

#include "text/transform_prompt.h"

namespace vireth::command {
namespace {

TEST(CommandPrompt, ProofreaderPromptIsFiveParagraphsOf1493Bytes) {
  EXPECT_EQ(proofreader_prompt().size(), 1493u);
  EXPECT_EQ(std::count(proofreader_prompt().begin(), proofreader_prompt().end(), '\n'), 4);
  EXPECT_FALSE(proofreader_prompt().ends_with('\n'));
}

TEST(CommandPrompt, ChoosesThePromptByInstructionThenKind) {
  const std::string universal = text::transform_system_prompt(true);
  struct Case {
    std::uint8_t kind;
    std::string instruction;
    std::string system;  // "" named mode, "P" proofreader, "U" universal, "T" translation
    std::optional<std::string_view> mode;
  };
  const Case cases[] = {
      {2, "Fix the grammar.", "P", std::nullopt},
      {9, "Proofread and correct it.", "P", std::nullopt},
      {2, "fix the grammar.", "", "default_improve_transcriptions"},
      {0, "Fix the grammar", "", "mode_professional"},
      {1, "Make it shorter.", "", "mode_message"},
      {3, "Make it shorter.", "", "mode_note"},
      {4, "Make it shorter.", "U", std::nullopt},
      {9, "Make it shorter.", "U", std::nullopt},
      {1, "Translate it into   Spanish .", "T", std::nullopt},
      {1, "Translate it into   .", "", "mode_message"},
      {4, "Translate it into Spanish", "U", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction + " kind " + std::to_string(c.kind));
    const CommandPrompt p = build_command_prompt(c.kind, c.instruction, true, std::nullopt, false);
    EXPECT_EQ(p.named_mode, c.mode);
    EXPECT_EQ(p.instruction_line, c.instruction);
    EXPECT_FALSE(p.email.has_value());
    if (c.system == "P") EXPECT_EQ(p.system_prompt, proofreader_prompt());
    if (c.system == "U") EXPECT_EQ(p.system_prompt, universal);
    if (c.system == "") EXPECT_EQ(p.system_prompt, "");
    if (c.system == "T") {
      EXPECT_TRUE(p.system_prompt.starts_with(universal + "\nTRANSLATION: "));
      EXPECT_NE(p.system_prompt.find("native speaker of Spanish would"), std::string::npos);
    }
  }
}

TEST(CommandPrompt, TranslationNotesAndEnglishOutput) {
  const std::string paragraph_end = "rewrite anything that sounds translated.";
  const auto french = build_command_prompt(4, "Translate it into French.", false, std::nullopt, false);
  EXPECT_FALSE(french.output_is_english);
  const auto note = text::language_style_note("French");
  ASSERT_TRUE(note.has_value());
  EXPECT_TRUE(french.system_prompt.ends_with(paragraph_end + " " + std::string(*note)));
  const auto italian = build_command_prompt(4, "Translate it into Italian.", false, std::nullopt, false);
  EXPECT_TRUE(italian.system_prompt.ends_with(paragraph_end));
  EXPECT_FALSE(italian.output_is_english);
  EXPECT_TRUE(build_command_prompt(4, "Translate it into English.", false, std::nullopt, false).output_is_english);
  EXPECT_TRUE(build_command_prompt(4, "Translate it into english (US).", false, std::nullopt, false).output_is_english);
}

TEST(CommandPrompt, EmailSubjectRuleFollowsTheMailApplication) {
  const auto in_mail = build_command_prompt(0, "Turn it into an email.", true, std::string("Ann"), true);
  ASSERT_TRUE(in_mail.email.has_value());
  EXPECT_EQ(*in_mail.email, (EmailDetails{std::string("Ann"), true}));
  EXPECT_EQ(in_mail.instruction_line,
            "Turn it into an email, written by the sender. No subject line. Then a greeting line, then the message in "
            "clear, short paragraphs, keeping every fact and who does what exactly, then a sign-off. Greet the "
            "recipient by name only if the text names them; never invent a name.");
  EXPECT_EQ(in_mail.system_prompt, text::transform_system_prompt(true));
  EXPECT_FALSE(in_mail.named_mode.has_value());
  const auto elsewhere = build_command_prompt(0, "Turn it into an email.", false, std::nullopt, false);
  EXPECT_NE(elsewhere.instruction_line.find(
                "sender. First a line \"Subject: \" with a short subject, then a blank line. Then a greeting"),
            std::string::npos);
}

TEST(AppKind, ByIdentifierAndBrowserTitle) {
  struct Case {
    std::string id;
    std::optional<std::string> title;
    AppKind kind;
  };
  const Case cases[] = {
      {"COM.APPLE.MAIL", std::nullopt, AppKind::Email},
      {"Slack.exe", std::nullopt, AppKind::Chat},
      {"md.obsidian", std::nullopt, AppKind::Document},
      {"com.jetbrains.pycharm", std::nullopt, AppKind::Code},
      {"zed.exe", std::nullopt, AppKind::Code},
      {"com.apple.finder", std::nullopt, AppKind::Unknown},
      {"", std::string("Gmail"), AppKind::Unknown},
      {"com.google.chrome", std::string("Inbox - Gmail"), AppKind::Email},
      {"firefox.exe", std::string("Slack | general"), AppKind::Chat},
      {"com.google.chrome", std::string("Outlook and Word"), AppKind::Email},
      {"com.apple.safari", std::string("Passwords"), AppKind::Document},
      {"arc.exe", std::nullopt, AppKind::Unknown},
      {"com.apple.safari", std::string("News"), AppKind::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(classify_app_kind(c.id, c.title), c.kind);
  }
}

}  // namespace
}  // namespace vireth::command
