// The settings commands (see settings_commands.h).
#include "shortcut/bindings/settings_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/cycle_mode.h"
#include "lib/login_item.h"
#include "logging/log.h"
#include "managers/model_download/editor_store.h"
#include "overlay/overlay_enabled.h"
#include "settings/editor_speed.h"
#include "shortcut/bindings/accelerator_commands.h"
#include "shortcut/bindings/overlay_hooks.h"
#include "utils/mode_selection.h"
#include "settings/enums.h"
#include "strings/strings.h"

namespace vireth::shortcut {
namespace {

using settings::AppSettings;
using Json = wire::OrderedJson;
using Run = std::function<wire::Result<Json>(ShortcutApp&, const Json&)>;

std::string argument_error(std::string_view key) { return fmt::format("missing or invalid argument '{}'", key); }

// Applies `change` in one update of the store; emits "settings-changed" with `value` when `event`.
// `after` runs between the save and the event.
wire::Result<Json> update(ShortcutApp& app, const std::function<void(AppSettings&)>& change, bool event,
                          std::string_view setting, const Json& value, const std::function<void()>& after = {}) {
  const auto r = app.store().update_settings([&](AppSettings& s) {
    change(s);
    return true;
  });
  if (!r) return std::unexpected(r.error());
  if (after) after();
  if (event) {
    Json payload;
    payload["setting"] = setting;
    payload["value"] = value;
    (void)app.emit_all("settings-changed", payload);
  }
  return Json();
}

// `effect` runs after the save with the app and the new value.
template <class T>
Run field_command(std::string_view key, T AppSettings::*field, std::string_view setting, bool event,
                  std::function<void(ShortcutApp&, const T&)> effect = {}) {
  return [=](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
    const auto it = args.find(key);
    if (it == args.end()) return std::unexpected(argument_error(key));
    T value;
    if constexpr (std::is_same_v<T, bool>) {
      if (!it->is_boolean()) return std::unexpected(argument_error(key));
      value = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      if (!it->is_number_unsigned() && !(it->is_number_integer() && it->template get<std::int64_t>() >= 0)) {
        return std::unexpected(argument_error(key));
      }
      value = it->template get<std::uint64_t>();
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!it->is_number()) return std::unexpected(argument_error(key));
      value = it->template get<T>();
    } else {
      if (!it->is_string()) return std::unexpected(argument_error(key));
      value = it->template get<std::string>();
    }
    return update(app, [&](AppSettings& s) { s.*field = value; }, event, setting, Json(value),
                  effect ? std::function<void()>([&] { effect(app, value); }) : std::function<void()>());
  };
}

// An enumerated setting: an accepted word sets its value, any other logs `warning` and stores
// `fallback`; `alias` is a word taken silently as `fallback`.
template <settings::SettingsEnum E>
Run enum_command(std::string_view key, E AppSettings::*field, E fallback, std::string_view warning,
                 std::string_view alias = {}, std::function<void(ShortcutApp&, E)> effect = {}) {
  return [=](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::unexpected(argument_error(key));
    const auto word = it->get<std::string>();
    E value = fallback;
    bool known = !alias.empty() && word == alias;
    for (const auto& n : settings::EnumNames<E>::names) {
      if (n.written && n.text == word) {
        value = static_cast<E>(n.variant);
        known = true;
      }
    }
    if (!known) VIRETH_WARN(kShortcutTarget, "{}", fmt::format(fmt::runtime(warning), word));
    return update(app, [&](AppSettings& s) { s.*field = value; }, false, {}, Json(),
                  effect ? std::function<void()>([&] { effect(app, value); }) : std::function<void()>());
  };
}

std::string string_argument(const Json& args, std::string_view key, bool& bad) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    bad = true;
    return {};
  }
  return it->get<std::string>();
}

std::optional<std::int64_t> optional_integer(const Json& args, std::string_view key, bool& bad) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) bad = true;
  return bad ? std::nullopt : std::optional(it->get<std::int64_t>());
}

std::vector<SettingsCommand> build() {
  using settings::AutoSubmitKey, settings::ClipboardHandling, settings::OverlayPosition, settings::OverlayStyle,
      settings::PasteMethod, settings::SoundTheme, settings::TypingTool;
  std::vector<SettingsCommand> c = {
      {"change_ptt_setting", field_command("enabled", &AppSettings::push_to_talk, "push_to_talk", false)},
      {"change_audio_feedback_setting", field_command("enabled", &AppSettings::audio_feedback, "audio_feedback", false)},
      {"change_audio_feedback_volume_setting",
       field_command("volume", &AppSettings::audio_feedback_volume, "audio_feedback_volume", false)},
      {"change_start_hidden_setting", field_command("enabled", &AppSettings::start_hidden, "start_hidden", true)},
      {"change_translate_to_english_setting",
       field_command("enabled", &AppSettings::translate_to_english, "translate_to_english", false)},
      {"change_debug_mode_setting", field_command("enabled", &AppSettings::debug_mode, "debug_mode", true)},
      {"change_word_correction_threshold_setting",
       field_command("threshold", &AppSettings::word_correction_threshold, "word_correction_threshold", false)},
      {"change_extra_recording_buffer_setting",
       field_command("ms", &AppSettings::extra_recording_buffer_ms, "extra_recording_buffer_ms", false)},
      {"change_paste_delay_ms_setting", field_command("ms", &AppSettings::paste_delay_ms, "paste_delay_ms", false)},
      {"change_auto_submit_setting", field_command("enabled", &AppSettings::auto_submit, "auto_submit", false)},
      {"change_experimental_enabled_setting",
       field_command("enabled", &AppSettings::experimental_enabled, "experimental_enabled", false)},
      {"change_mute_while_recording_setting",
       field_command("enabled", &AppSettings::mute_while_recording, "mute_while_recording", false)},
      {"change_append_trailing_space_setting",
       field_command("enabled", &AppSettings::append_trailing_space, "append_trailing_space", false)},
      {"change_lazy_stream_close_setting",
       field_command("enabled", &AppSettings::lazy_stream_close, "lazy_stream_close", false)},
      {"change_vad_enabled_setting", field_command("enabled", &AppSettings::vad_enabled, "vad_enabled", false)},
      {"change_update_checks_setting",
       field_command("enabled", &AppSettings::update_checks_enabled, "update_checks_enabled", true)},
      {"change_show_whats_new_on_update_setting",
       field_command("enabled", &AppSettings::show_whats_new_on_update, "show_whats_new_on_update", true)},
      {"change_weekly_recap_enabled_setting",
       field_command("enabled", &AppSettings::weekly_recap_enabled, "weekly_recap_enabled", true)},
      {"change_format_numbers_as_digits_setting",
       field_command("enabled", &AppSettings::format_numbers_as_digits, "format_numbers_as_digits", true)},
      {"change_sound_theme_setting", enum_command("theme", &AppSettings::sound_theme, SoundTheme::Marimba,
                                                  "Invalid sound theme '{}', defaulting to marimba")},
      {"change_overlay_position_setting",
       enum_command<OverlayPosition>("position", &AppSettings::overlay_position, OverlayPosition::Bottom,
                                     "Invalid overlay position '{}', defaulting to bottom", "none",
                                     [](ShortcutApp& app, OverlayPosition) { reposition_overlay(app); })},
      {"change_paste_method_setting", enum_command("method", &AppSettings::paste_method, PasteMethod::CtrlV,
                                                   "Invalid paste method '{}', defaulting to ctrl_v")},
      {"change_typing_tool_setting", enum_command("tool", &AppSettings::typing_tool, TypingTool::Auto,
                                                  "Invalid typing tool '{}', defaulting to auto")},
      {"change_clipboard_handling_setting",
       enum_command("handling", &AppSettings::clipboard_handling, ClipboardHandling::DontModify,
                    "Invalid clipboard handling '{}', defaulting to dont_modify")},
      {"change_auto_submit_key_setting", enum_command("key", &AppSettings::auto_submit_key, AutoSubmitKey::Enter,
                                                      "Invalid auto submit key '{}', defaulting to enter")},
  };
  c.push_back({"change_english_style_setting", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 settings::EnglishStyle style{};
                 const auto it = args.find("style");
                 if (it == args.end() || !settings::read_value(wire::Json(*it), style)) {
                   return std::unexpected(argument_error("style"));
                 }
                 return update(app, [&](AppSettings& s) { s.english_style = style; }, false, {}, Json());
               }});
  c.push_back({"change_external_script_path_setting", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 std::optional<std::string> path;
                 if (const auto it = args.find("path"); it != args.end() && !it->is_null()) {
                   if (!it->is_string()) return std::unexpected(argument_error("path"));
                   path = it->get<std::string>();
                   if (auto ok = check_external_script(*path); !ok) return std::unexpected(ok.error());
                 }
                 return update(app, [&](AppSettings& s) { s.external_script_path = path; }, false, {}, Json());
               }});
  c.push_back({"change_whats_new_last_seen_version_setting",
               [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 const auto it = args.find("version");
                 if (it == args.end() || !it->is_string()) return std::unexpected(argument_error("version"));
                 const std::string version(strings::trim(it->get<std::string>()));
                 return update(app, [&](AppSettings& s) { s.whats_new_last_seen_version = version; }, true,
                               "whats_new_last_seen_version", Json(version));
               }});
  c.push_back({"change_last_weekly_recap_shown_setting",
               [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 bool bad = false;
                 const auto shown = optional_integer(args, "shownAt", bad);
                 if (bad) return std::unexpected(argument_error("shownAt"));
                 return update(app, [&](AppSettings& s) { s.last_weekly_recap_shown = shown; }, true,
                               "last_weekly_recap_shown", shown ? Json(*shown) : Json());
               }});
  c.push_back({"mark_talk_tip_shown", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 const auto code = args.find("code");
                 const auto day = args.find("day");
                 if (code == args.end() || !code->is_string()) return std::unexpected(argument_error("code"));
                 if (day == args.end() || !day->is_number_integer()) return std::unexpected(argument_error("day"));
                 const auto text = code->get<std::string>();
                 const auto d = day->get<std::int64_t>();
                 return update(app, [&](AppSettings& s) {
                   if (std::find(s.talk_tips_shown.begin(), s.talk_tips_shown.end(), text) == s.talk_tips_shown.end()) {
                     s.talk_tips_shown.push_back(text);
                   }
                   s.talk_tip_last_day = d;
                 }, false, {}, Json());
               }});
  c.push_back({"change_always_show_dock_icon_setting",
               // There is no dock on this desktop: the window's taskbar entry follows the window.
               field_command("enabled", &AppSettings::always_show_dock_icon, "always_show_dock_icon", true)});
  c.push_back({"change_autostart_setting",
               field_command<bool>("enabled", &AppSettings::autostart_enabled, "autostart_enabled", true,
                                   [](ShortcutApp&, const bool& enabled) { apply_login_item(enabled); })});
  c.push_back({"change_selected_language_setting",
               field_command<std::string>("language", &AppSettings::selected_language, "selected_language", false,
                                          [](ShortcutApp& app, const std::string&) {
                                            std::thread([&app] { switch_speech_engine_for_language(app); }).detach();
                                          })});
  c.push_back({"change_app_language_setting",
               field_command<std::string>("language", &AppSettings::app_language, "app_language", false,
                                          [](ShortcutApp& app, const std::string&) { app.build_tray_menu(); })});
  c.push_back({"change_overlay_style_setting",
               enum_command<OverlayStyle>("style", &AppSettings::overlay_style, OverlayStyle::Minimal,
                                          "Invalid overlay style '{}', defaulting to minimal", {},
                                          [](ShortcutApp& app, OverlayStyle style) {
                                            overlay::overlay_enabled = style != OverlayStyle::None;
                                            reposition_overlay(app);
                                          })});
  c.push_back({"change_post_process_enabled_setting",
               field_command<bool>("enabled", &AppSettings::post_process_enabled, "post_process_enabled", false,
                                   [](ShortcutApp& app, const bool& enabled) {
                                     if (enabled) app.app().warm_ai_editor_for_mode();
                                   })});
  c.push_back({"change_ai_editing_on_slow_computers_setting",
               field_command<bool>("enabled", &AppSettings::ai_editing_on_slow_computers, "ai_editing_on_slow_computers",
                                   false, [](ShortcutApp& app, const bool&) { editor_after_slow_switch(app); })});
  c.push_back({"add_post_process_prompt", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 bool bad = false;
                 const auto name = string_argument(args, "name", bad);
                 if (bad) return std::unexpected(argument_error("name"));
                 const auto text = string_argument(args, "prompt", bad);
                 if (bad) return std::unexpected(argument_error("prompt"));
                 const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch()).count();
                 settings::LLMPrompt prompt{fmt::format("prompt_{}", ms), name, text, false, true};
                 const auto r = update(app, [&](AppSettings& s) { s.post_process_prompts.push_back(prompt); }, false, {}, Json());
                 if (!r) return r;
                 Json j;
                 j["id"] = prompt.id;
                 j["name"] = prompt.name;
                 j["prompt"] = prompt.prompt;
                 j["is_builtin"] = prompt.is_builtin;
                 j["uses_llm"] = prompt.uses_llm;
                 return j;
               }});
  c.push_back({"update_post_process_prompt", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 bool bad = false;
                 const auto id = string_argument(args, "id", bad);
                 if (bad) return std::unexpected(argument_error("id"));
                 const auto name = string_argument(args, "name", bad);
                 if (bad) return std::unexpected(argument_error("name"));
                 const auto text = string_argument(args, "prompt", bad);
                 if (bad) return std::unexpected(argument_error("prompt"));
                 std::string refusal;
                 const auto r = app.store().update_settings([&](AppSettings& s) {
                   const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                                                [&](const settings::LLMPrompt& p) { return p.id == id; });
                   if (it == s.post_process_prompts.end()) {
                     refusal = fmt::format("Prompt with id '{}' not found", id);
                   } else if (actions::is_builtin_mode_id(id) && it->name != name) {
                     refusal = "Built-in modes cannot be renamed";
                   } else if (actions::is_builtin_mode_id(id) && it->prompt != text) {
                     refusal = "Built-in mode instructions cannot be edited";
                   } else {
                     it->name = name;
                     it->prompt = text;
                   }
                   return refusal.empty();
                 });
                 if (!refusal.empty()) return std::unexpected(refusal);
                 if (!r) return std::unexpected(r.error());
                 return Json();
               }});
  c.push_back({"delete_post_process_prompt", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 bool bad = false;
                 const auto id = string_argument(args, "id", bad);
                 if (bad) return std::unexpected(argument_error("id"));
                 if (actions::is_builtin_mode_id(id)) return std::unexpected(std::string("Built-in modes cannot be deleted"));
                 std::string refusal;
                 const auto r = app.store().update_settings([&](AppSettings& s) {
                   auto& prompts = s.post_process_prompts;
                   const auto before = prompts.size();
                   std::erase_if(prompts, [&](const settings::LLMPrompt& p) { return p.id == id; });
                   if (prompts.size() == before) {
                     refusal = fmt::format("Prompt with id '{}' not found", id);
                     return false;
                   }
                   if (s.post_process_selected_prompt_id == id) {
                     const auto fallback = std::find_if(prompts.begin(), prompts.end(), [](const settings::LLMPrompt& p) {
                       return p.id == "default_improve_transcriptions";
                     });
                     if (fallback != prompts.end()) s.post_process_selected_prompt_id = fallback->id;
                     else if (!prompts.empty()) s.post_process_selected_prompt_id = prompts.front().id;
                     else s.post_process_selected_prompt_id.reset();
                   }
                   return true;
                 });
                 if (!refusal.empty()) return std::unexpected(refusal);
                 if (!r) return std::unexpected(r.error());
                 utils::emit_active_mode(app.app());
                 app.app().warm_ai_editor_for_mode();
                 return Json();
               }});
  c.push_back({"set_post_process_selected_prompt", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 bool bad = false;
                 const auto id = string_argument(args, "id", bad);
                 if (bad) return std::unexpected(argument_error("id"));
                 if (auto r = utils::set_selected_prompt(app.app(), id); !r) return std::unexpected(r.error());
                 return Json();
               }});
  c.push_back({"update_custom_words", [](ShortcutApp& app, const Json& args) -> wire::Result<Json> {
                 const auto it = args.find("words");
                 if (it == args.end() || !it->is_array()) return std::unexpected(argument_error("words"));
                 std::vector<std::string> words;
                 for (const auto& w : *it) {
                   if (!w.is_string()) return std::unexpected(argument_error("words"));
                   words.push_back(w.get<std::string>());
                 }
                 if (app.mirror_custom_words) app.mirror_custom_words(words);
                 return update(app, [](AppSettings& s) { s.custom_words.clear(); }, false, {}, Json());
               }});
  c.push_back({"open_support_guide", [](ShortcutApp& app, const Json&) -> wire::Result<Json> {
                 if (!overlay_dictation) app.hide_overlay(overlay_session);
                 app.show_main_window();
                 (void)app.app().emit_to("main", "open-support-guide", Json());
                 return Json();
               }});
  add_accelerator_commands(c);
  c.push_back({"get_available_typing_tools",
               [](ShortcutApp&, const Json&) -> wire::Result<Json> { return Json::array({"auto"}); }});
  return c;
}

}  // namespace

// The login item for this program, enabled or disabled; failures are logged and otherwise ignored.
void apply_login_item(bool enabled) {
  const auto entry = shell::login_item_path();
  if (!entry) return;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto r = enabled ? (ec ? std::expected<void, std::string>(std::unexpected(ec.message()))
                               : shell::enable_login_item(*entry, exe))
                         : shell::disable_login_item(*entry);
  if (!r) VIRETH_WARN(kShortcutTarget, "Login item not changed: {}", r.error());
}

// The AI editor after the slow-computer switch: the local server stops when the editor was
// measured too slow for its model here (and slow computers are not allowed); else it warms up.
void editor_after_slow_switch(ShortcutApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return;
  if (settings::editor_measured_slow(*s, model_download::ollama_model_from_settings(*s), app.app().facts())) {
    if (app.stop_sidecar) (void)app.runtime().spawn([stop = app.stop_sidecar] { stop(); });
    return;
  }
  app.app().warm_ai_editor_for_mode();
}

wire::Status check_external_script(const std::string& path) {
  const auto refused = [&] {
    return std::unexpected(fmt::format(
        "The script '{}' must be given as an absolute path to an executable file owned by you or by root", path));
  };
  if (path.empty() || path.front() != '/') return refused();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
  if (st.st_uid != getuid() && st.st_uid != 0) return refused();
  if (access(path.c_str(), X_OK) != 0) return refused();
  return {};
}

std::span<const SettingsCommand> settings_commands() {
  static const auto table = build();
  return table;
}

const SettingsCommand* find_settings_command(std::string_view name) {
  for (const auto& c : settings_commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vireth::shortcut
