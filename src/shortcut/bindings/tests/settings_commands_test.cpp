// The settings commands: one field per command, the event where the table has one, unknown
// enumeration words stored as the default, and the external script path check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <atomic>
#include <thread>

#include "actions/cycle_mode.h"
#include "overlay/overlay_enabled.h"
#include "shortcut/bindings/overlay_hooks.h"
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

namespace vireth::shortcut {
namespace {

using Json = wire::OrderedJson;

class SettingsEffectsTest : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    app_->overlay_window = [this](std::string_view label) -> std::optional<OverlayWindow> {
      if (label != kOverlayLabel) return std::nullopt;
      OverlayWindow w;
      w.move = [this](double, double) {
        ++repositions_;
        return wire::Status();
      };
      return w;
    };
    app_->position_overlay = [](double, double) { return std::optional<WindowPoint>(WindowPoint{10, 20}); };
    app_->build_tray_menu = [this] { ++tray_builds_; };
    app_->hide_overlay = [this](std::uint64_t) { ++hides_; };
    app_->mark_model_reload_pending = [this] { ++reloads_; };
    handle_->warm_ai_editor_for_mode = [this] { ++warmups_; };
  }
  wire::Result<Json> run(std::string_view name, Json args) {
    const auto* c = find_settings_command(name);
    EXPECT_TRUE(c) << name;
    return c ? c->run(*app_, args) : wire::Result<Json>(std::unexpected(std::string("none")));
  }
  std::vector<Emitted> named(std::string_view event) {
    std::vector<Emitted> out;
    for (auto& e : events()) {
      if (e.event == event) out.push_back(e);
    }
    return out;
  }
  std::atomic<int> repositions_{0}, tray_builds_{0}, hides_{0}, reloads_{0}, warmups_{0};
};

// Each switch with a page event writes its field and tells every window once.
TEST_F(SettingsEffectsTest, SwitchesWithEvents) {
  const std::string config = (dir_ / "config").string();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  struct Case {
    std::string_view command, setting;
    bool settings::AppSettings::*field;
  };
  for (const auto& c : {Case{"change_always_show_dock_icon_setting", "always_show_dock_icon", &settings::AppSettings::always_show_dock_icon},
                        Case{"change_autostart_setting", "autostart_enabled", &settings::AppSettings::autostart_enabled}}) {
    const auto before = named("settings-changed").size();
    ASSERT_TRUE(run(c.command, {{"enabled", true}})) << c.command;
    EXPECT_TRUE(stored().*c.field) << c.command;
    const auto emitted = named("settings-changed");
    ASSERT_EQ(emitted.size(), before + 1) << c.command;
    EXPECT_EQ(emitted.back().window, "");
    EXPECT_EQ(emitted.back().payload.dump(), fmt::format(R"({{"setting":"{}","value":true}})", c.setting));
    EXPECT_FALSE(run(c.command, {{"enabled", 1}})) << c.command;
    EXPECT_EQ(named("settings-changed").size(), before + 1) << c.command;
  }
  // The login item follows the switch.
  const auto entry = std::filesystem::path(config) / "autostart" / "vireth.desktop";
  EXPECT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(run("change_autostart_setting", {{"enabled", false}}));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(stored().autostart_enabled);
  unsetenv("XDG_CONFIG_HOME");
}

// The fields whose change sets off an effect elsewhere, without a page event.
TEST_F(SettingsEffectsTest, FieldsWithEffects) {
  std::atomic<int> loads{0};
  app_->start_model_load = [&] {
    ++loads;
    return wire::Status(std::unexpected(std::string("no model selected")));
  };
  ASSERT_TRUE(run("change_selected_language_setting", {{"language", "de"}}));
  EXPECT_EQ(stored().selected_language, "de");
  for (int i = 0; i < 200 && !capture_.contains(log::Level::warn, kShortcutTarget,
                                                 "Speech engine for the new language not switched: no model selected"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(capture_.contains(log::Level::warn, kShortcutTarget, "Speech engine for the new language not switched: no model selected"));

  ASSERT_TRUE(run("change_app_language_setting", {{"language", "fr"}}));
  EXPECT_EQ(stored().app_language, "fr");
  EXPECT_EQ(tray_builds_, 1);

  ASSERT_TRUE(run("change_overlay_style_setting", {{"style", "none"}}));
  EXPECT_EQ(stored().overlay_style, settings::OverlayStyle::None);
  EXPECT_FALSE(overlay::overlay_enabled);
  ASSERT_TRUE(run("change_overlay_style_setting", {{"style", "Live"}}));
  EXPECT_EQ(stored().overlay_style, settings::OverlayStyle::Minimal);
  EXPECT_TRUE(overlay::overlay_enabled);
  EXPECT_TRUE(capture_.contains(log::Level::warn, kShortcutTarget, "Invalid overlay style 'Live', defaulting to minimal"));
  ASSERT_TRUE(run("change_overlay_position_setting", {{"position", "top"}}));
  EXPECT_EQ(repositions_, 3);

  ASSERT_TRUE(run("change_post_process_enabled_setting", {{"enabled", false}}));
  EXPECT_FALSE(stored().post_process_enabled);
  EXPECT_EQ(warmups_, 0);
  ASSERT_TRUE(run("change_post_process_enabled_setting", {{"enabled", true}}));
  EXPECT_EQ(warmups_, 1);
  // Nothing measured slow here: the editor warms up.
  ASSERT_TRUE(run("change_ai_editing_on_slow_computers_setting", {{"enabled", true}}));
  EXPECT_TRUE(stored().ai_editing_on_slow_computers);
  EXPECT_EQ(warmups_, 2);
  EXPECT_TRUE(named("settings-changed").empty());
  for (const auto& [command, key] : {std::pair{"change_selected_language_setting", "language"},
                                     std::pair{"change_app_language_setting", "language"},
                                     std::pair{"change_overlay_style_setting", "style"}}) {
    EXPECT_FALSE(run(command, {{key, 3}})) << command;
  }
  EXPECT_EQ(stored().app_language, "fr");
}

TEST_F(SettingsEffectsTest, Prompts) {
  const auto added = run("add_post_process_prompt", {{"name", "Mine"}, {"prompt", "Fix it"}});
  ASSERT_TRUE(added);
  const auto id = (*added)["id"].get<std::string>();
  EXPECT_EQ(id.rfind("prompt_", 0), 0u);
  EXPECT_EQ((*added)["is_builtin"], false);
  EXPECT_EQ((*added)["uses_llm"], true);
  EXPECT_EQ(stored().post_process_prompts.back().name, "Mine");
  ASSERT_TRUE(run("update_post_process_prompt", {{"id", id}, {"name", "Ours"}, {"prompt", "Fix"}}));
  EXPECT_EQ(stored().post_process_prompts.back().prompt, "Fix");

  const auto builtin = stored().post_process_prompts.front();
  ASSERT_TRUE(actions::is_builtin_mode_id(builtin.id));
  struct Refusal {
    std::string_view command;
    Json args;
    std::string text;
  };
  for (const auto& r : {Refusal{"update_post_process_prompt", {{"id", "nope"}, {"name", "a"}, {"prompt", "b"}}, "Prompt with id 'nope' not found"},
                        Refusal{"update_post_process_prompt", {{"id", builtin.id}, {"name", "x"}, {"prompt", builtin.prompt}}, "Built-in modes cannot be renamed"},
                        Refusal{"update_post_process_prompt", {{"id", builtin.id}, {"name", builtin.name}, {"prompt", "x"}}, "Built-in mode instructions cannot be edited"},
                        Refusal{"delete_post_process_prompt", {{"id", builtin.id}}, "Built-in modes cannot be deleted"},
                        Refusal{"delete_post_process_prompt", {{"id", "nope"}}, "Prompt with id 'nope' not found"},
                        Refusal{"set_post_process_selected_prompt", {{"id", "nope"}}, "Prompt with id 'nope' not found"}}) {
    const auto before = stored();
    const auto result = run(r.command, r.args);
    ASSERT_FALSE(result) << r.text;
    EXPECT_EQ(result.error(), r.text);
    EXPECT_EQ(stored().post_process_prompts, before.post_process_prompts) << r.text;
  }
  ASSERT_TRUE(run("update_post_process_prompt", {{"id", builtin.id}, {"name", builtin.name}, {"prompt", builtin.prompt}}));

  // Deleting the selected prompt falls back to the default mode when it is there.
  ASSERT_TRUE(run("set_post_process_selected_prompt", {{"id", id}}));
  EXPECT_EQ(stored().post_process_selected_prompt_id, id);
  const auto warmed = warmups_.load();
  ASSERT_TRUE(run("delete_post_process_prompt", {{"id", id}}));
  EXPECT_EQ(stored().post_process_selected_prompt_id, "default_improve_transcriptions");
  EXPECT_EQ(warmups_, warmed + 1);
  const auto after = stored();
  EXPECT_TRUE(std::none_of(after.post_process_prompts.begin(), after.post_process_prompts.end(),
                           [&](const settings::LLMPrompt& p) { return p.id == id; }));
}

TEST_F(SettingsEffectsTest, CustomWordsAndSupportGuide) {
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
    s.custom_words = {"old"};
    return true;
  }));
  ASSERT_TRUE(run("update_custom_words", {{"words", {"Vireth", "Zephyrine"}}}));  // no dictionary yet
  EXPECT_TRUE(stored().custom_words.empty());
  std::vector<std::string> mirrored;
  app_->mirror_custom_words = [&](const std::vector<std::string>& words) { mirrored = words; };
  ASSERT_TRUE(run("update_custom_words", {{"words", {"Vireth"}}}));
  EXPECT_EQ(mirrored, std::vector<std::string>{"Vireth"});
  EXPECT_TRUE(stored().custom_words.empty());
  EXPECT_FALSE(run("update_custom_words", {{"words", {"a", 1}}}));

  int shown = 0;
  app_->show_main_window = [&] { ++shown; };
  overlay_dictation = true;
  ASSERT_TRUE(run("open_support_guide", Json::object()));
  EXPECT_EQ(hides_, 0);  // the dictation keeps its overlay
  overlay_dictation = false;
  ASSERT_TRUE(run("open_support_guide", Json::object()));
  EXPECT_EQ(hides_, 1);
  EXPECT_EQ(shown, 2);
  const auto guide = named("open-support-guide");
  ASSERT_EQ(guide.size(), 2u);
  EXPECT_EQ(guide[0].window, "main");
  EXPECT_TRUE(guide[0].payload.is_null());
}

}  // namespace
}  // namespace vireth::shortcut
