// Tests of the help answers, the "can you" replies and the shortcut labels.
#include "text/about/help_texts.h"

#include <gtest/gtest.h>

namespace vireth::text::about {
namespace {

bool has(const std::optional<std::string>& text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

TEST(HelpTexts, FillsTheTopics) {
  const AboutContext unset;
  const auto shortcuts = about_answer("What's my shortcut?", unset);
  EXPECT_TRUE(has(shortcuts, "- Dictate: not set\n- Talk to Vireth: not set\n- Switch mode: not set\n- Pause: not "
                             "set\n- Cancel: not set"))
      << shortcuts.value_or("(none)");
  EXPECT_TRUE(has(about_answer("how do I dictate an email?", unset),
                  "Press its shortcut (set it in Settings › General), talk,"));
  EXPECT_TRUE(has(about_answer("What's the shortcut to pause?", unset), "Pause doesn't have a shortcut"));
  AboutContext set;
  set.pause_shortcut = "⌥ P";
  set.dictation_languages = {"English", "French"};
  set.platform = "linux";
  EXPECT_TRUE(has(about_answer("What's the shortcut to pause?", set), "**Press ⌥ P to pause a recording.**"));
  EXPECT_TRUE(has(about_answer("which languages do you speak?", set), "Your dictation languages are English, French."));
  const auto trouble_mac = about_answer("Vireth isn't typing anything", unset);
  const auto trouble_other = about_answer("Vireth isn't typing anything", set);
  EXPECT_TRUE(has(trouble_mac, "macOS's Privacy & Security"));
  EXPECT_FALSE(has(trouble_mac, "Windows' microphone settings"));
  EXPECT_TRUE(has(trouble_other, "Windows' microphone settings"));
  EXPECT_TRUE(has(trouble_other, "press Ctrl+V."));
  EXPECT_FALSE(has(trouble_other, "macOS's"));
  EXPECT_EQ(about_answer("Who made Vireth?", unset), std::nullopt);
  EXPECT_EQ(about_answer("What is the capital of France?", unset), std::nullopt);
  EXPECT_TRUE(has(about_answer("What is Vireth?", unset), "Vireth was created by"));
}

TEST(HelpTexts, CanYouReplies) {
  EXPECT_EQ(can_you_reply("Can you send an email saying I'm late?"), std::nullopt);
  EXPECT_TRUE(has(can_you_reply("Can you set an alarm?"), "I can't set reminders"));
  EXPECT_TRUE(has(can_you_reply("Do you remember what I said?"), "I don't remember things"));
  EXPECT_EQ(can_you_reply("Set an alarm"), std::nullopt);
}

TEST(HelpTexts, ShortcutLabels) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"command+shift+space", "⇧⌘ Space"}, {"shift_left+ctrl+a", "⌃⇧ A"}, {"alt+alt+f4", "⌥ F4"},
      {"ctrl+", "⌃"},                      {"space", "Space"},           {"", ""},
      {"ctrl+escape", "⌃ Esc"},            {"fn+pagedown", "fn Pagedown"},
  };
  for (const auto& [binding, label] : cases) EXPECT_EQ(shortcut_label(binding), label) << binding;
}

}  // namespace
}  // namespace vireth::text::about
