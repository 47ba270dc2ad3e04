// The settings commands on the core over the simulated platform: the key each writes, the
// "settings-changed" events, the owners' effects, refusals that write nothing, and no lost
// concurrent key.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pages/commands/history/history_commands.h"
#include "pages/commands/testing/sim_core.h"
#include "core/logging/log.h"
#include "history/history_manager/post_processing.h"
#include "history/history_manager/stored_transcription.h"
#include "core/app/overlay_state.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands() : core_(fs::path(::testing::TempDir()) / "settings-commands") {
    history_manager_ = std::make_unique<history::HistoryManager>(
        history::HistoryPaths{core_.data_dir() / "history.db", core_.data_dir() / "recordings", core_.data_dir() / "recovery"},
        *core_.store, core_.events);
    history_ = std::make_unique<HistoryCommandContext>(
        HistoryCommandContext{*history_manager_, transcription_, post_processing_, core_.runtime});
    core_.services.add_unowned(*history_);
  }

  Answer call(const std::string& name, OrderedJson arguments, const std::string& window = "main") {
    std::promise<Answer> answer;
    EXPECT_TRUE(core_.table->invoke(CommandCall{name, std::move(arguments), window, [&](Answer a) { answer.set_value(std::move(a)); }}))
        << name;
    return answer.get_future().get();  // a task row answers from a worker
  }
  OrderedJson page() { return settings::encode_page(*core_.store->get_settings()); }
  OrderedJson stored(std::string_view key) { return page()[std::string(key)]; }
  std::string store_bytes() { return bytes_of(core_.store->file()); }
  std::vector<events::Event> settings_events() { return core_.heard->named("settings-changed"); }

  // An executable script owned by this user, as the external paste method needs.
  fs::path script() {
    const auto path = fs::path(::testing::TempDir()) / "settings-commands-paste.sh";
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  testing::SimCore core_;
  history::MissingTranscriptionManager transcription_;
  history::MissingPostProcessing post_processing_;
  std::unique_ptr<history::HistoryManager> history_manager_;
  std::unique_ptr<HistoryCommandContext> history_;
};

struct Row {
  std::string command;
  OrderedJson arguments;  // for a switch: the argument's key only
  std::string key;
  OrderedJson value;  // what the page form holds afterwards; for a switch: none
  bool emits = false;
};

bool is_switch(const Row& row) { return row.arguments.is_string(); }

TEST_F(SettingsCommands, EachCommandWritesItsKeyAndExactlyElevenEmit) {
  // The keyboard back end starts elsewhere than where the command moves it.
  ASSERT_TRUE(core_.store->update_settings([](settings::AppSettings& s) {
    s.keyboard_implementation = settings::KeyboardImplementation::ShellShortcuts;
    return true;
  }));
  const auto prompts = core_.store->get_settings()->post_process_prompts;
  const auto selected = core_.store->get_settings()->post_process_selected_prompt_id;
  ASSERT_GE(prompts.size(), 2u);
  const auto other_prompt = prompts[0].id == selected ? prompts[1].id : prompts[0].id;
  const auto script_path = script();
  settings::AppSettings named;
  named.updates_first_name = settings::PrivateText("Ada");
  const auto first_name = settings::encode_page(named)["updates_first_name"];

  const std::vector<Row> rows = {
      {"change_ptt_setting", "enabled", "push_to_talk", {}},
      {"change_audio_feedback_setting", "enabled", "audio_feedback", {}},
      {"change_start_hidden_setting", "enabled", "start_hidden", {}, true},
      {"change_always_show_dock_icon_setting", "enabled", "always_show_dock_icon", {}, true},
      {"change_autostart_setting", "enabled", "autostart_enabled", {}, true},
      {"change_translate_to_english_setting", "enabled", "translate_to_english", {}},
      {"change_debug_mode_setting", "enabled", "debug_mode", {}, true},
      {"change_auto_submit_setting", "enabled", "auto_submit", {}},
      {"change_post_process_enabled_setting", "enabled", "post_process_enabled", {}},
      {"change_ai_editing_on_slow_computers_setting", "enabled", "ai_editing_on_slow_computers", {}},
      {"change_experimental_enabled_setting", "enabled", "experimental_enabled", {}},
      {"change_mute_while_recording_setting", "enabled", "mute_while_recording", {}},
      {"change_append_trailing_space_setting", "enabled", "append_trailing_space", {}},
      {"change_lazy_stream_close_setting", "enabled", "lazy_stream_close", {}},
      {"change_vad_enabled_setting", "enabled", "vad_enabled", {}},
      {"change_update_checks_setting", "enabled", "update_checks_enabled", {}, true},
      {"change_show_whats_new_on_update_setting", "enabled", "show_whats_new_on_update", {}, true},
      {"change_weekly_recap_enabled_setting", "enabled", "weekly_recap_enabled", {}, true},
      {"change_format_numbers_as_digits_setting", "enabled", "format_numbers_as_digits", {}, true},
      {"change_learn_from_edits_setting", "enabled", "learn_from_edits", {}},
      {"change_keep_answers_in_history_setting", "enabled", "keep_answers_in_history", {}},
      {"change_screen_reading_enabled_setting", "enabled", "screen_reading_enabled", {}},
      {"change_screen_auto_scroll_setting", "enabled", "screen_auto_scroll", {}},
      {"change_voice_natural_setting", "enabled", "voice_natural", {}},
      {"update_microphone_mode", "alwaysOn", "always_on_microphone", {}},
      {"change_sound_theme_setting", {{"theme", "pop"}}, "sound_theme", "pop"},
      {"change_overlay_position_setting", {{"position", "top"}}, "overlay_position", "top"},
      {"change_overlay_style_setting", {{"style", "live"}}, "overlay_style", "live"},
      {"change_paste_method_setting", {{"method", "external_script"}}, "paste_method", "external_script"},
      {"change_typing_tool_setting", {{"tool", "xdotool"}}, "typing_tool", "xdotool"},
      {"change_clipboard_handling_setting", {{"handling", "copy_to_clipboard"}}, "clipboard_handling", "copy_to_clipboard"},
      {"change_auto_submit_key_setting", {{"key", "ctrl_enter"}}, "auto_submit_key", "ctrl_enter"},
      {"change_keyboard_implementation_setting", {{"implementation", "vireth_keys"}}, "keyboard_implementation", "vireth_keys",
       true},
      {"change_english_style_setting", {{"style", "british"}}, "english_style", "british"},
      {"change_transcribe_accelerator_setting", {{"accelerator", "gpu"}}, "transcribe_accelerator", "gpu"},
      {"change_ort_accelerator_setting", {{"accelerator", "cuda"}}, "ort_accelerator", "cuda"},
      {"set_log_level", {{"level", "debug"}}, "log_level", "debug"},
      {"set_model_unload_timeout", {{"timeout", "min5"}}, "model_unload_timeout", "min5"},
      {"change_audio_feedback_volume_setting", {{"volume", 0.25}}, "audio_feedback_volume", 0.25},
      {"change_selected_language_setting", {{"language", "de"}}, "selected_language", "de"},
      {"change_word_correction_threshold_setting", {{"threshold", 0.3}}, "word_correction_threshold", 0.3},
      {"change_extra_recording_buffer_setting", {{"ms", 250}}, "extra_recording_buffer_ms", 250},
      {"change_paste_delay_ms_setting", {{"ms", 90}}, "paste_delay_ms", 90},
      {"change_external_script_path_setting", {{"path", script_path.string()}}, "external_script_path", script_path.string()},
      {"update_custom_words", {{"words", {"Vireth", "Xvfb"}}}, "custom_words", {"Vireth", "Xvfb"}},
      {"change_app_language_setting", {{"language", "fr"}}, "app_language", "fr"},
      {"change_whats_new_last_seen_version_setting", {{"version", " 9.9.9 "}}, "whats_new_last_seen_version", "9.9.9", true},
      {"change_last_weekly_recap_shown_setting", {{"shownAt", 1700000000}}, "last_weekly_recap_shown", 1700000000, true},
      {"change_transcribe_gpu_device", {{"device", 2}}, "transcribe_gpu_device", 2},
      {"change_voice_choice_setting", {{"choice", "bf_emma"}}, "voice_choice", "bf_emma"},
      {"set_post_process_selected_prompt", {{"id", other_prompt}}, "post_process_selected_prompt_id", other_prompt},
      {"set_first_name", {{"name", "  Ada \t"}}, "updates_first_name", first_name},
      {"set_selected_microphone", {{"deviceName", "USB Mic"}}, "selected_microphone", "USB Mic"},
      {"set_selected_output_device", {{"deviceName", "Speakers"}}, "selected_output_device", "Speakers"},
      {"set_clamshell_microphone", {{"deviceName", "Lid Mic"}}, "clamshell_microphone", "Lid Mic"},
      {"update_history_limit", {{"limit", 42}}, "history_limit", 42},
      {"update_recording_retention_period", {{"period", "weeks2"}}, "recording_retention_period", "weeks2"},
  };
  ASSERT_EQ(rows.size(), 57u);

  const auto xdg = fs::path(::testing::TempDir()) / "settings-commands-config";
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);  // the login item goes here
  std::set<std::string> emitting;
  const auto check = [&](const Row& row, const OrderedJson& arguments, const OrderedJson& value) {
    core_.heard->clear();
    auto expected = page();
    expected[row.key] = value;
    const auto answer = call(row.command, arguments);
    const OrderedJson answered = row.command == "change_keyboard_implementation_setting"
                                     ? OrderedJson{{"success", true}, {"reset_bindings", OrderedJson::array()}}
                                     : OrderedJson();
    EXPECT_EQ(answer, Answer(answered)) << row.command;
    EXPECT_EQ(page(), expected) << row.command << ": only its key changes, to " << value.dump();
    const auto events = settings_events();
    if (!row.emits) {
      EXPECT_TRUE(events.empty()) << row.command;
      return;
    }
    emitting.insert(row.command);
    ASSERT_EQ(events.size(), 1u) << row.command;
    EXPECT_FALSE(events[0].window.has_value()) << row.command << ": sent to every window";
    EXPECT_EQ(events[0].payload["setting"], row.key) << row.command;
    EXPECT_EQ(events[0].payload["value"], value) << row.command;
  };
  for (const auto& row : rows) {
    if (is_switch(row)) {
      for (const bool on : {true, false, true}) check(row, {{row.arguments.get<std::string>(), on}}, on);
    } else {
      check(row, row.arguments, row.value);
    }
  }
  EXPECT_EQ(emitting.size(), 11u);
  ::unsetenv("XDG_CONFIG_HOME");
}

// Decoding refusals and the commands' own failures leave the store file as it was and emit nothing.
TEST_F(SettingsCommands, RefusalsWriteNothing) {
  ASSERT_EQ(call("change_ptt_setting", {{"enabled", true}}), Answer(OrderedJson()));
  int reloads = 0;
  core_.shortcuts->mark_model_reload_pending = [&] { ++reloads; };
  // Paths the external paste method must not run: relative, not executable, a folder, missing.
  const auto scripts = fs::path(::testing::TempDir()) / "settings-commands-scripts";
  fs::create_directories(scripts);
  const auto not_executable = scripts / "notes.txt";
  std::ofstream(not_executable) << "x";
  const auto script_refusal = [](const std::string& path) {
    return "The script '" + path + "' must be given as an absolute path to an executable file owned by you or by root";
  };
  const auto before = store_bytes();
  core_.heard->clear();
  const auto bridge = [](std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  };
  const struct {
    const char* command;
    OrderedJson arguments;
    std::string error;  // the whole message, or the prefix of a bridge refusal
    bool prefix = false;
  } cases[] = {
      {"update_recording_retention_period", {{"period", "weeks_2"}}, "Invalid retention period: weeks_2"},
      {"change_voice_choice_setting", {{"choice", "x"}}, "unknown voice"},
      {"change_voice_choice_setting", {{"choice", "AM_MICHAEL"}}, "unknown voice"},
      {"set_post_process_selected_prompt", {{"id", "nope"}}, "Prompt with id 'nope' not found"},
      {"change_english_style_setting",
       {{"style", "British"}},
       bridge("style", "change_english_style_setting") + "unknown variant `British`, expected one of `auto`, `british`, `american`"},
      {"set_model_unload_timeout", {{"timeout", "min_5"}}, bridge("timeout", "set_model_unload_timeout"), true},
      {"change_ort_accelerator_setting", {{"accelerator", "metal"}}, bridge("accelerator", "change_ort_accelerator_setting"), true},
      {"change_sound_theme_setting", {{"theme", 3}}, bridge("theme", "change_sound_theme_setting"), true},
      {"change_extra_recording_buffer_setting", {{"ms", -1}}, bridge("ms", "change_extra_recording_buffer_setting"), true},
      {"change_transcribe_gpu_device", {{"device", 4294967296LL}}, bridge("device", "change_transcribe_gpu_device"), true},
      {"update_custom_words", {{"words", {"a", 1}}}, bridge("words", "update_custom_words"), true},
      {"change_last_weekly_recap_shown_setting", {{"shownAt", "today"}}, bridge("shownAt", "change_last_weekly_recap_shown_setting"),
       true},
      {"update_microphone_mode", {{"enabled", true}}, bridge("alwaysOn", "update_microphone_mode"), true},
      {"set_first_name", OrderedJson::object(), bridge("name", "set_first_name"), true},
      {"change_keyboard_implementation_setting", {{"implementation", nullptr}},
       bridge("implementation", "change_keyboard_implementation_setting"), true},
      {"change_external_script_path_setting", {{"path", "paste.sh"}}, script_refusal("paste.sh")},
      {"change_external_script_path_setting", {{"path", not_executable.string()}}, script_refusal(not_executable.string())},
      {"change_external_script_path_setting", {{"path", scripts.string()}}, script_refusal(scripts.string())},
      {"change_external_script_path_setting", {{"path", (scripts / "missing").string()}},
       script_refusal((scripts / "missing").string())},
      {"change_ptt_setting", {{"enabled", "yes"}}, bridge("enabled", "change_ptt_setting"), true},
      {"change_always_show_dock_icon_setting", {{"enabled", 1}}, bridge("enabled", "change_always_show_dock_icon_setting"), true},
      {"change_autostart_setting", {{"enabled", 1}}, bridge("enabled", "change_autostart_setting"), true},
      {"change_paste_delay_ms_setting", {{"ms", -5}}, bridge("ms", "change_paste_delay_ms_setting"), true},
      {"change_english_style_setting", {{"style", "canadian"}}, bridge("style", "change_english_style_setting"), true},
      {"change_selected_language_setting", {{"language", 3}}, bridge("language", "change_selected_language_setting"), true},
      {"change_app_language_setting", {{"language", 3}}, bridge("language", "change_app_language_setting"), true},
      {"change_overlay_style_setting", {{"style", 3}}, bridge("style", "change_overlay_style_setting"), true},
      {"change_transcribe_accelerator_setting", {{"accelerator", "metal"}}, bridge("accelerator", "change_transcribe_accelerator_setting"),
       true},
      {"change_ort_accelerator_setting", OrderedJson::object(), bridge("accelerator", "change_ort_accelerator_setting"), true},
      {"change_transcribe_gpu_device", {{"device", 2147483648LL}}, bridge("device", "change_transcribe_gpu_device"), true},
      {"change_transcribe_gpu_device", {{"device", "0"}}, bridge("device", "change_transcribe_gpu_device"), true},
      // Values the settings cannot hold: the volume slider's range, a threshold a score can reach,
      // the language list's codes and the form of a language tag.
      {"change_audio_feedback_volume_setting", {{"volume", -1}},
       bridge("volume", "change_audio_feedback_volume_setting") + "invalid value: floating point `-1.0`, expected a number from 0 to 1"},
      {"change_audio_feedback_volume_setting", {{"volume", 1.5}},
       bridge("volume", "change_audio_feedback_volume_setting") + "invalid value: floating point `1.5`, expected a number from 0 to 1"},
      {"change_audio_feedback_volume_setting", {{"volume", -1e308}},
       bridge("volume", "change_audio_feedback_volume_setting") + "invalid value: floating point `-inf`, expected a number from 0 to 1"},
      {"change_word_correction_threshold_setting", {{"threshold", -1e308}},
       bridge("threshold", "change_word_correction_threshold_setting") +
           "invalid value: floating point `-1e+308`, expected a number from 0 to 1"},
      {"change_word_correction_threshold_setting", {{"threshold", 1.01}},
       bridge("threshold", "change_word_correction_threshold_setting") + "invalid value: floating point `1.01`, expected a number from 0 to 1"},
      {"change_selected_language_setting", {{"language", "xx"}},
       bridge("language", "change_selected_language_setting") + "invalid value: string \"xx\", expected a dictation language code"},
      {"change_selected_language_setting", {{"language", std::string("en\0", 3)}},
       bridge("language", "change_selected_language_setting") + "invalid value: string \"en\\u{0}\", expected a dictation language code"},
      {"change_selected_language_setting", {{"language", "\u202Een"}},
       bridge("language", "change_selected_language_setting") + "invalid value: string \"\u202Een\", expected a dictation language code"},
      {"change_selected_language_setting", {{"language", std::string(10 << 10, 'e')}},
       bridge("language", "change_selected_language_setting") +
           "invalid value: string \"(a text of 10240 bytes)\", expected a dictation language code"},
      {"change_app_language_setting", {{"language", std::string("de\0", 3)}},
       bridge("language", "change_app_language_setting") + "invalid value: string \"de\\u{0}\", expected a language tag"},
      {"change_app_language_setting", {{"language", "\u202Ede"}},
       bridge("language", "change_app_language_setting") + "invalid value: string \"\u202Ede\", expected a language tag"},
      {"change_app_language_setting", {{"language", std::string(10 << 10, 'e')}},
       bridge("language", "change_app_language_setting") + "invalid value: string \"(a text of 10240 bytes)\", expected a language tag"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.arguments);
    ASSERT_FALSE(answer.has_value()) << c.command << " " << c.arguments.dump();
    if (c.prefix) {
      EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  EXPECT_EQ(store_bytes(), before);
  EXPECT_TRUE(core_.heard->events().empty());
  EXPECT_EQ(reloads, 0) << "a refused accelerator or device marks no model reload";
}

// The edges of what the settings can hold are stored; the login item is changed only from a
// window whose page permissions let it call the autostart plugin itself.
TEST_F(SettingsCommands, ValuesAtTheirEdgesAreStoredAndAutostartNeedsTheMainWindow) {
  const struct {
    const char* command;
    OrderedJson arguments;
    const char* key;
    OrderedJson stored;
  } cases[] = {
      {"change_audio_feedback_volume_setting", {{"volume", 0}}, "audio_feedback_volume", 0.0},
      {"change_audio_feedback_volume_setting", {{"volume", 1}}, "audio_feedback_volume", 1.0},
      {"change_word_correction_threshold_setting", {{"threshold", 0}}, "word_correction_threshold", 0.0},
      {"change_word_correction_threshold_setting", {{"threshold", 1}}, "word_correction_threshold", 1.0},
      {"change_selected_language_setting", {{"language", "auto"}}, "selected_language", "auto"},
      {"change_selected_language_setting", {{"language", "zh-Hant"}}, "selected_language", "zh-Hant"},
      {"change_app_language_setting", {{"language", ""}}, "app_language", ""},
      {"change_app_language_setting", {{"language", "EN-gb"}}, "app_language", "EN-gb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.arguments), Answer(OrderedJson())) << c.command << " " << c.arguments.dump();
    EXPECT_EQ(stored(c.key), c.stored) << c.command << " " << c.arguments.dump();
  }

  const fs::path config = fs::path(::testing::TempDir()) / "settings-commands-autostart";
  fs::remove_all(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto entry = config / "autostart" / "vireth.desktop";
  const auto before = store_bytes();
  for (const char* window : {"recording_overlay", "answer_card", ""}) {
    for (const bool on : {true, false}) {
      EXPECT_EQ(call("change_autostart_setting", {{"enabled", on}}, window),
                Answer(std::unexpected(std::string("Command change_autostart_setting not allowed by ACL"))))
          << window << " " << on;
    }
  }
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(store_bytes(), before);
  EXPECT_EQ(call("change_autostart_setting", {{"enabled", true}}), Answer(OrderedJson()));
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(stored("autostart_enabled"), true);
  ::unsetenv("XDG_CONFIG_HOME");
}

// An unknown string stores the enumeration's default and says so in the log; an accepted one
// (or the position's "none") is stored without a word.
TEST_F(SettingsCommands, EnumeratedStringsFallBackToTheirDefault) {
  const fs::path logs = fs::path(::testing::TempDir()) / "settings-commands-logs";
  fs::remove_all(logs);
  ASSERT_TRUE(log::init({.console = false, .log_dir = logs}).has_value());
  const struct {
    const char* command;
    const char* argument;
    const char* word;
    const char* key;
    const char* stored;
    const char* warning;  // empty: none
  } cases[] = {
      {"change_sound_theme_setting", "theme", "Marimba", "sound_theme", "marimba",
       "Invalid sound theme 'Marimba', defaulting to marimba"},
      {"change_sound_theme_setting", "theme", "pop", "sound_theme", "pop", ""},
      {"change_sound_theme_setting", "theme", "Pop", "sound_theme", "marimba", "Invalid sound theme 'Pop', defaulting to marimba"},
      {"change_overlay_position_setting", "position", "top", "overlay_position", "top", ""},
      {"change_overlay_position_setting", "position", "none", "overlay_position", "bottom", ""},
      {"change_overlay_position_setting", "position", "left", "overlay_position", "bottom",
       "Invalid overlay position 'left', defaulting to bottom"},
      {"change_overlay_style_setting", "style", "Live", "overlay_style", "minimal",
       "Invalid overlay style 'Live', defaulting to minimal"},
      {"change_paste_method_setting", "method", "direct", "paste_method", "direct", ""},
      {"change_paste_method_setting", "method", "ctrl_v ", "paste_method", "ctrl_v",
       "Invalid paste method 'ctrl_v ', defaulting to ctrl_v"},
      {"change_typing_tool_setting", "tool", "xdotool", "typing_tool", "xdotool", ""},
      {"change_typing_tool_setting", "tool", "", "typing_tool", "auto", "Invalid typing tool '', defaulting to auto"},
      {"change_clipboard_handling_setting", "handling", "copy_to_clipboard", "clipboard_handling", "copy_to_clipboard", ""},
      {"change_clipboard_handling_setting", "handling", "copy", "clipboard_handling", "dont_modify",
       "Invalid clipboard handling 'copy', defaulting to dont_modify"},
      {"change_auto_submit_key_setting", "key", "cmd_enter", "auto_submit_key", "cmd_enter", ""},
      {"change_auto_submit_key_setting", "key", "shift_enter", "auto_submit_key", "enter",
       "Invalid auto submit key 'shift_enter', defaulting to enter"},
  };
  std::size_t seen = 0;
  log::Capture capture(log::Level::warn);
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, {{c.argument, c.word}}), Answer(OrderedJson())) << c.command << " " << c.word;
    if (*c.warning) {
      EXPECT_TRUE(capture.contains(log::Level::warn, shortcut::kShortcutTarget, c.warning)) << "logged as the shortcut code";
    }
    EXPECT_EQ(stored(c.key), c.stored) << c.command << " " << c.word;
    log::flush();
    const auto text = bytes_of(logs / "vireth.log");
    const auto warnings = std::count(text.begin(), text.end(), '\n');
    if (*c.warning) {
      EXPECT_NE(text.find(c.warning), std::string::npos) << c.warning;
      EXPECT_EQ(static_cast<std::size_t>(warnings), seen + 1) << c.command << " " << c.word;
    } else {
      EXPECT_EQ(static_cast<std::size_t>(warnings), seen) << c.command << " " << c.word << ": no warning";
    }
    seen = static_cast<std::size_t>(warnings);
  }
  ASSERT_TRUE(log::init({.console = false, .log_dir = std::nullopt}).has_value());
}

// Null (and the device name "default", and a blank first name) clear a key; the first name never
// reaches the log.
TEST_F(SettingsCommands, ClearingValues) {
  const fs::path logs = fs::path(::testing::TempDir()) / "settings-commands-clear-logs";
  fs::remove_all(logs);
  ASSERT_TRUE(log::init({.console = false, .log_dir = logs}).has_value());
  const auto script_path = script().string();
  const struct {
    const char* command;
    OrderedJson set;
    OrderedJson clear;
    const char* key;
  } cases[] = {
      {"change_external_script_path_setting", {{"path", script_path}}, {{"path", nullptr}}, "external_script_path"},
      {"change_external_script_path_setting", {{"path", script_path}}, OrderedJson::object(), "external_script_path"},
      {"change_last_weekly_recap_shown_setting", {{"shownAt", 5}}, {{"shownAt", nullptr}}, "last_weekly_recap_shown"},
      {"set_selected_microphone", {{"deviceName", "Default"}}, {{"deviceName", "default"}}, "selected_microphone"},
      {"set_selected_output_device", {{"deviceName", "x"}}, {{"deviceName", "default"}}, "selected_output_device"},
      {"set_clamshell_microphone", {{"deviceName", "x"}}, {{"deviceName", "default"}}, "clamshell_microphone"},
      {"set_first_name", {{"name", "Grace"}}, {{"name", " \t "}}, "updates_first_name"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(call(c.command, c.set), Answer(OrderedJson())) << c.command;
    ASSERT_FALSE(stored(c.key).is_null()) << c.command;
    core_.heard->clear();
    EXPECT_EQ(call(c.command, c.clear), Answer(OrderedJson())) << c.command;
    EXPECT_TRUE(stored(c.key).is_null()) << c.command << " " << c.clear.dump();
  }
  const auto events = settings_events();  // of the last weekly recap's clearing
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(call("change_last_weekly_recap_shown_setting", {{"shownAt", nullptr}}), Answer(OrderedJson()));
  ASSERT_EQ(settings_events().size(), 1u);
  EXPECT_EQ(settings_events()[0].payload, (OrderedJson{{"setting", "last_weekly_recap_shown"}, {"value", nullptr}}));
  log::flush();
  const auto text = bytes_of(logs / "vireth.log");
  EXPECT_NE(text.find("Settings: first name kept on this computer"), std::string::npos);
  EXPECT_NE(text.find("Settings: first name cleared"), std::string::npos);
  EXPECT_EQ(text.find("Grace"), std::string::npos);
  ASSERT_TRUE(log::init({.console = false, .log_dir = std::nullopt}).has_value());
}

// The effects the owners carry out after the write.
TEST_F(SettingsCommands, OwnersCarryOutTheEffects) {
  int reloads = 0, trays = 0, warms = 0, switched = 0;
  std::mutex mirror_mutex;
  std::vector<std::string> mirrored;
  core_.shortcuts->mark_model_reload_pending = [&] { ++reloads; };
  core_.shortcuts->build_tray_menu = [&] { ++trays; };
  core_.shortcuts->mirror_custom_words = [&](const std::vector<std::string>& words) {
    std::lock_guard lock(mirror_mutex);
    mirrored = words;
  };
  core_.handle->warm_ai_editor_for_mode = [&] { ++warms; };
  core_.handle->mark_get_started_item = [&](app::GetStartedItem item) { switched += item == app::GetStartedItem::SwitchedMode; };

  for (const auto& [command, arguments] : std::vector<std::pair<std::string, OrderedJson>>{
           {"change_transcribe_accelerator_setting", {{"accelerator", "cpu"}}},
           {"change_ort_accelerator_setting", {{"accelerator", "rocm"}}},
           {"change_transcribe_gpu_device", {{"device", -1}}}}) {
    EXPECT_EQ(call(command, arguments), Answer(OrderedJson())) << command;
  }
  EXPECT_EQ(reloads, 3);
  EXPECT_EQ(call("change_english_style_setting", {{"style", "american"}}), Answer(OrderedJson()));
  EXPECT_EQ(reloads, 3) << "the English style loads no model";

  EXPECT_EQ(call("change_app_language_setting", {{"language", "de"}}), Answer(OrderedJson()));
  EXPECT_EQ(trays, 1);

  // The speech engine follows the language on a thread of its own; its failure is only logged.
  {
    log::Capture capture(log::Level::warn);
    std::atomic<int> loads{0};
    core_.shortcuts->start_model_load = [&] {
      ++loads;
      return wire::Status(std::unexpected(std::string("no model selected")));
    };
    constexpr std::string_view not_switched = "Speech engine for the new language not switched: no model selected";
    EXPECT_EQ(call("change_selected_language_setting", {{"language", "nl"}}), Answer(OrderedJson()));
    for (int i = 0; i < 3000 && !capture.contains(log::Level::warn, shortcut::kShortcutTarget, not_switched); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(capture.contains(log::Level::warn, shortcut::kShortcutTarget, not_switched));
    EXPECT_EQ(loads, 1);
    core_.shortcuts->start_model_load = [] { return wire::Status(); };
  }

  // The overlay is placed again after a position or style change; the style "none" turns it off.
  int moves = 0;
  core_.shortcuts->overlay_window = [&](std::string_view label) -> std::optional<shortcut::OverlayWindow> {
    if (label != shortcut::kOverlayLabel) return std::nullopt;
    shortcut::OverlayWindow window;
    window.move = [&](double, double) {
      ++moves;
      return wire::Status();
    };
    return window;
  };
  core_.shortcuts->position_overlay = [](double, double) { return std::optional<shortcut::WindowPoint>({10, 20}); };
  EXPECT_EQ(call("change_overlay_style_setting", {{"style", "none"}}), Answer(OrderedJson()));
  EXPECT_FALSE(overlay::overlay_enabled);
  EXPECT_EQ(call("change_overlay_style_setting", {{"style", "Live"}}), Answer(OrderedJson()));
  EXPECT_EQ(stored("overlay_style"), "minimal");
  EXPECT_TRUE(overlay::overlay_enabled);
  EXPECT_EQ(call("change_overlay_position_setting", {{"position", "top"}}), Answer(OrderedJson()));
  EXPECT_EQ(moves, 3);

  EXPECT_EQ(call("change_post_process_enabled_setting", {{"enabled", false}}), Answer(OrderedJson()));
  EXPECT_EQ(warms, 0);
  EXPECT_EQ(call("change_post_process_enabled_setting", {{"enabled", true}}), Answer(OrderedJson()));
  EXPECT_EQ(warms, 1);
  // Nothing was measured slow here: allowing slow computers warms the editor up as well.
  EXPECT_EQ(call("change_ai_editing_on_slow_computers_setting", {{"enabled", true}}), Answer(OrderedJson()));
  EXPECT_EQ(warms, 2);

  // The words go into the personal dictionary, which keeps them from then on.
  // The words go to the dictionary on a thread of their own, after the answer.
  EXPECT_EQ(call("update_custom_words", {{"words", {"Vireth", "Xvfb"}}}), Answer(OrderedJson()));
  const auto mirrored_now = [&] {
    std::lock_guard lock(mirror_mutex);
    return mirrored;
  };
  // They stay in the list until the dictionary holds them.
  for (int i = 0; i < 3000 && stored("custom_words") != OrderedJson::array(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(mirrored_now(), (std::vector<std::string>{"Vireth", "Xvfb"}));
  EXPECT_EQ(stored("custom_words"), OrderedJson::array());

  // The mode selection: a change ticks "switched mode"; the same id again writes and tells the
  // main window, but ticks nothing.
  const auto settings = *core_.store->get_settings();
  const auto& prompts = settings.post_process_prompts;
  const auto other = prompts[0].id == settings.post_process_selected_prompt_id ? prompts[1].id : prompts[0].id;
  for (int round = 0; round < 2; ++round) {
    core_.heard->clear();
    EXPECT_EQ(call("set_post_process_selected_prompt", {{"id", other}}), Answer(OrderedJson()));
    EXPECT_EQ(stored("post_process_selected_prompt_id"), other);
    const auto told = core_.heard->named("mode-selection-changed");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].window, std::optional<std::string>("main"));
    EXPECT_EQ(told[0].payload, other);
    EXPECT_EQ(switched, 1) << "round " << round;
  }

  // The login item follows the autostart switch.
  const auto xdg = fs::path(::testing::TempDir()) / "settings-commands-autostart";
  fs::remove_all(xdg);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  const auto entry = xdg / "autostart" / "vireth.desktop";
  EXPECT_EQ(call("change_autostart_setting", {{"enabled", true}}), Answer(OrderedJson()));
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(call("change_autostart_setting", {{"enabled", false}}), Answer(OrderedJson()));
  EXPECT_FALSE(fs::exists(entry));
  // A login item that cannot be written is dropped: the setting is written all the same.
  fs::remove_all(xdg);
  std::ofstream(xdg) << "a file where the folder should be";
  EXPECT_EQ(call("change_autostart_setting", {{"enabled", true}}), Answer(OrderedJson()));
  EXPECT_EQ(stored("autostart_enabled"), true);
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove(xdg);
}

TEST_F(SettingsCommands, AMissingArgumentIsTheBridgesMessage) {
  EXPECT_EQ(call("change_ptt_setting", OrderedJson::object()),
            Answer(std::unexpected(std::string("invalid args `enabled` for command `change_ptt_setting`: command "
                                               "change_ptt_setting missing required key enabled"))));
}

// Eight threads of settings commands, each with keys of its own, beside the pipeline's writes of
// another key for ten seconds: every key ends as its writer last left it.
TEST_F(SettingsCommands, NoConcurrentKeyIsLost) {
  const struct {
    const char* command;
    const char* argument;
    const char* key;
    OrderedJson (*value)(int i);
  } writers[] = {
      {"change_ptt_setting", "enabled", "push_to_talk", [](int i) { return OrderedJson(i % 2 == 0); }},
      {"change_debug_mode_setting", "enabled", "debug_mode", [](int i) { return OrderedJson(i % 2 == 1); }},
      {"change_paste_delay_ms_setting", "ms", "paste_delay_ms", [](int i) { return OrderedJson(i); }},
      {"change_transcribe_gpu_device", "device", "transcribe_gpu_device", [](int i) { return OrderedJson(i); }},
      {"change_last_weekly_recap_shown_setting", "shownAt", "last_weekly_recap_shown", [](int i) { return OrderedJson(i); }},
      {"change_whats_new_last_seen_version_setting", "version", "whats_new_last_seen_version",
       [](int i) { return OrderedJson(std::to_string(i)); }},
      {"change_sound_theme_setting", "theme", "sound_theme", [](int i) { return OrderedJson(i % 2 ? "pop" : "custom"); }},
      {"update_history_limit", "limit", "history_limit", [](int i) { return OrderedJson(i); }},
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::atomic<bool> failed{false};
  std::uint32_t counted = 0;
  std::vector<OrderedJson> last(std::size(writers));
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < deadline) {
        if (!core_.store->update_settings([](settings::AppSettings& s) {
              ++s.editor_reminder_dictations;
              return true;
            }))
          failed = true;
        ++counted;
      }
    });
    for (std::size_t t = 0; t < std::size(writers); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
          const auto value = writers[t].value(i);
          if (!call(writers[t].command, {{writers[t].argument, value}})) failed = true;
          last[t] = value;
        }
      });
    }
  }
  EXPECT_FALSE(failed.load());
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(core_.store->get_settings()->editor_reminder_dictations, counted);
  for (std::size_t t = 0; t < std::size(writers); ++t) {
    EXPECT_EQ(stored(writers[t].key), last[t]) << writers[t].command;
  }
}

// What the Settings page sends for push-to-talk and its clamped recording limits reaches the
// settings file on disk at once, under the file's "settings" key.
TEST_F(SettingsCommands, ThePagesWritesLandInTheSettingsFile) {
  ASSERT_EQ(core_.store->file().filename(), "settings_store.json");
  const struct {
    std::string command;
    OrderedJson arguments;
    std::string key;
    OrderedJson value;
  } writes[] = {
      {"change_ptt_setting", {{"enabled", true}}, "push_to_talk", true},
      {"update_history_limit", {{"limit", 1}}, "history_limit", 1},
      {"update_history_limit", {{"limit", 10000}}, "history_limit", 10000},
      {"change_ptt_setting", {{"enabled", false}}, "push_to_talk", false},
  };
  for (const auto& w : writes) {
    ASSERT_EQ(call(w.command, w.arguments), Answer(OrderedJson())) << w.command;
    const auto file = OrderedJson::parse(store_bytes());
    EXPECT_EQ(file["settings"][w.key], w.value) << w.command << " " << w.arguments.dump();
  }
}

// A store that cannot be written (its folder gone, a file in its place, as a full or failing disk
// leaves it): the command answers the failure, the record stays what the file holds, no owner's
// effect runs and nothing is announced.
TEST_F(SettingsCommands, AWriteThatFailsIsAnErrorAndChangesNothing) {
  int trays = 0;
  core_.shortcuts->build_tray_menu = [&] { ++trays; };
  ASSERT_EQ(stored("debug_mode"), false);
  ASSERT_EQ(stored("app_language"), "en");
  const auto folder = core_.data_dir();
  const auto away = fs::path(folder.string() + ".away");
  fs::remove_all(away);
  fs::rename(folder, away);
  std::ofstream(folder) << "not a folder";
  const struct {
    std::string command;
    OrderedJson arguments;
    std::string key;
  } writes[] = {{"change_debug_mode_setting", {{"enabled", true}}, "debug_mode"},
                {"change_app_language_setting", {{"language", "de"}}, "app_language"}};
  for (const auto& w : writes) {
    const auto answer = call(w.command, w.arguments);
    ASSERT_FALSE(answer) << w.command;
    EXPECT_TRUE(answer.error().starts_with("Setting " + w.key + " not stored: ")) << answer.error();
  }
  EXPECT_EQ(stored("debug_mode"), false);
  EXPECT_EQ(stored("app_language"), "en");
  EXPECT_EQ(trays, 0) << "the language's effect ran for a write that failed";
  EXPECT_TRUE(settings_events().empty());
  fs::remove(folder);
  fs::rename(away, folder);
  EXPECT_EQ(OrderedJson::parse(store_bytes())["settings"]["debug_mode"], false);
}

}  // namespace
}  // namespace vireth::commands
