// The settings commands: one field per command, the event where the table has one, unknown
// enumeration words stored as the default, and the external script path check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "shortcut/bindings/settings_commands.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using Json = wire::OrderedJson;

class SettingsCommandsTest : public ShortcutTest {
 protected:
  wire::Result<Json> run(std::string_view name, Json args) {
    const auto* c = find_settings_command(name);
    EXPECT_TRUE(c) << name;
    return c ? c->run(*app_, args) : wire::Result<Json>(std::unexpected(std::string("none")));
  }
};

TEST_F(SettingsCommandsTest, FieldsAndEvents) {
  ASSERT_TRUE(run("change_start_hidden_setting", {{"enabled", true}}));
  EXPECT_TRUE(stored().start_hidden);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].payload.dump(), R"({"setting":"start_hidden","value":true})");
  ASSERT_TRUE(run("change_ptt_setting", {{"enabled", true}}));
  EXPECT_TRUE(stored().push_to_talk);
  EXPECT_EQ(events().size(), 1u);  // no event for push-to-talk
  EXPECT_FALSE(run("change_ptt_setting", {{"enabled", "yes"}}));
  EXPECT_FALSE(run("change_paste_delay_ms_setting", {{"ms", -5}}));
  ASSERT_TRUE(run("change_paste_delay_ms_setting", {{"ms", 250}}));
  EXPECT_EQ(stored().paste_delay_ms, 250u);
  ASSERT_TRUE(run("change_whats_new_last_seen_version_setting", {{"version", "  1.2.3 "}}));
  EXPECT_EQ(stored().whats_new_last_seen_version, "1.2.3");
  ASSERT_TRUE(run("change_last_weekly_recap_shown_setting", {{"shownAt", nullptr}}));
  EXPECT_EQ(events().back().payload.dump(), R"({"setting":"last_weekly_recap_shown","value":null})");
  ASSERT_TRUE(run("mark_talk_tip_shown", {{"code", "tip1"}, {"day", 20000}}));
  ASSERT_TRUE(run("mark_talk_tip_shown", {{"code", "tip1"}, {"day", 20001}}));
  EXPECT_EQ(stored().talk_tips_shown, std::vector<std::string>{"tip1"});
  EXPECT_EQ(stored().talk_tip_last_day, 20001);
  EXPECT_EQ(run("get_available_typing_tools", Json::object())->dump(), R"(["auto"])");
}

TEST_F(SettingsCommandsTest, EnumeratedSettings) {
  ASSERT_TRUE(run("change_sound_theme_setting", {{"theme", "Pop"}}));
  EXPECT_EQ(stored().sound_theme, settings::SoundTheme::Marimba);
  EXPECT_TRUE(capture_.contains(log::Level::warn, kShortcutTarget, "Invalid sound theme 'Pop', defaulting to marimba"));
  ASSERT_TRUE(run("change_sound_theme_setting", {{"theme", "pop"}}));
  EXPECT_EQ(stored().sound_theme, settings::SoundTheme::Pop);
  capture_.clear();
  ASSERT_TRUE(run("change_overlay_position_setting", {{"position", "top"}}));
  ASSERT_TRUE(run("change_overlay_position_setting", {{"position", "none"}}));
  EXPECT_EQ(stored().overlay_position, settings::OverlayPosition::Bottom);
  EXPECT_TRUE(capture_.records(kShortcutTarget).empty());
  ASSERT_TRUE(run("change_english_style_setting", {{"style", "british"}}));
  EXPECT_FALSE(run("change_english_style_setting", {{"style", "canadian"}}));
  EXPECT_EQ(stored().english_style, settings::EnglishStyle::British);
}

TEST_F(SettingsCommandsTest, ExternalScriptPath) {
  const auto dir = dir_ / "scripts";
  std::filesystem::create_directories(dir);
  const auto script = dir / "paste.sh";
  std::ofstream(script) << "#!/bin/sh\n";
  chmod(script.c_str(), 0700);
  const auto plain = dir / "notes.txt";
  std::ofstream(plain) << "x";
  for (const std::string& bad : {std::string("paste.sh"), plain.string(), dir.string(), (dir / "missing").string()}) {
    const auto r = run("change_external_script_path_setting", {{"path", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("absolute path to an executable file owned by you or by root"), std::string::npos);
  }
  EXPECT_FALSE(stored().external_script_path);
  ASSERT_TRUE(run("change_external_script_path_setting", {{"path", script.string()}}));
  EXPECT_EQ(stored().external_script_path, script.string());
  ASSERT_TRUE(run("change_external_script_path_setting", Json::object()));
  EXPECT_FALSE(stored().external_script_path);
}

}  // namespace
}  // namespace vireth::shortcut
