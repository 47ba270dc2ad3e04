// The settings commands as data: the command, its argument, the key it writes, whether it emits,
// and the owner's effect that follows the write.
#include "pages/commands/general/settings_commands.h"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/bridge/arguments.h"
#include "core/settings/store.h"
#include "pages/app_config/page_permissions.h"
#include "pages/commands/general/languages.h"
#include "pages/commands/general/settings_write.h"
#include "startup/first_run/flow.h"
#include "learning/learn/field_watch.h"
#include "audio/audio_manager/recording_manager.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "shortcuts/shortcut/bindings/keyboard_switch.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "shortcuts/shortcut/bindings/settings_commands.h"
#include "core/strings/strings.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using S = settings::AppSettings;
using Answer = wire::Result<OrderedJson>;

// ---- switches ("enabled": boolean, or the row's own key)

using SwitchEffect = void (*)(const Arguments&, bool);  // runs after the write, before the event

struct SwitchRow {
  std::string_view command;
  std::string_view key;
  bool S::*member;
  bool emits;
  SwitchEffect after = nullptr;
  std::string_view argument = "enabled";
  std::string_view declared = "enabled: boolean";
  std::string_view doc = {};
  // The plugin whose effect the command has ("plugin:autostart"): the calling window needs the
  // permission its plugin command needs ("|enable" or "|disable"), as if the page had called it.
  std::string_view plugin = {};
};

void login_item(const Arguments&, bool on) { shortcut::apply_login_item(on); }
void warm_editor_when_on(const Arguments& a, bool on) {
  if (!on) return;
  if (auto app = a.service<app::AppHandle>("app")) (*app)->warm_ai_editor_for_mode();
}
// Switching learning off stops every re-read at once: the watcher's sessions end undecided.
void learning_off(const Arguments& a, bool on) {
  if (on) return;
  if (auto watcher = a.service<learn::FieldWatcher>("learn")) (*watcher)->learning_switched_off();
}
void editor_after_slow_switch(const Arguments& a, bool) {
  if (auto* shortcuts = settings_effect_owner(a)) shortcut::editor_after_slow_switch(*shortcuts);
}

constexpr SwitchRow kSwitches[] = {
    {"change_ptt_setting", "push_to_talk", &S::push_to_talk, false},
    {"change_audio_feedback_setting", "audio_feedback", &S::audio_feedback, false},
    {"change_start_hidden_setting", "start_hidden", &S::start_hidden, true},
    // This desktop has no dock: the window's taskbar entry follows the window, so nothing shows now.
    {"change_always_show_dock_icon_setting", "always_show_dock_icon", &S::always_show_dock_icon, true},
    {"change_autostart_setting", "autostart_enabled", &S::autostart_enabled, true, login_item, "enabled", "enabled: boolean", {},
     "plugin:autostart"},
    {"change_translate_to_english_setting", "translate_to_english", &S::translate_to_english, false},
    {"change_debug_mode_setting", "debug_mode", &S::debug_mode, true},
    {"change_auto_submit_setting", "auto_submit", &S::auto_submit, false},
    {"change_post_process_enabled_setting", "post_process_enabled", &S::post_process_enabled, false, warm_editor_when_on},
    {"change_ai_editing_on_slow_computers_setting", "ai_editing_on_slow_computers", &S::ai_editing_on_slow_computers, false,
     editor_after_slow_switch},
    {"change_experimental_enabled_setting", "experimental_enabled", &S::experimental_enabled, false},
    {"change_mute_while_recording_setting", "mute_while_recording", &S::mute_while_recording, false},
    {"change_append_trailing_space_setting", "append_trailing_space", &S::append_trailing_space, false},
    {"change_lazy_stream_close_setting", "lazy_stream_close", &S::lazy_stream_close, false},
    {"change_vad_enabled_setting", "vad_enabled", &S::vad_enabled, false},
    {"change_update_checks_setting", "update_checks_enabled", &S::update_checks_enabled, true},
    {"change_show_whats_new_on_update_setting", "show_whats_new_on_update", &S::show_whats_new_on_update, true},
    {"change_weekly_recap_enabled_setting", "weekly_recap_enabled", &S::weekly_recap_enabled, true},
    {"change_format_numbers_as_digits_setting", "format_numbers_as_digits", &S::format_numbers_as_digits, true},
    {"change_learn_from_edits_setting", "learn_from_edits", &S::learn_from_edits, false, learning_off, "enabled",
     "enabled: boolean", "Switching Learn from my edits off stops every re-read at once."},
    {"change_keep_answers_in_history_setting", "keep_answers_in_history", &S::keep_answers_in_history, false},
    {"change_screen_reading_enabled_setting", "screen_reading_enabled", &S::screen_reading_enabled, false},
    {"change_screen_auto_scroll_setting", "screen_auto_scroll", &S::screen_auto_scroll, false},
    {"change_voice_natural_setting", "voice_natural", &S::voice_natural, false},
    // The recording manager opens the microphone for each recording and knows no other mode, so
    // it is in on-demand mode already, whatever the value.
    {"update_microphone_mode", "always_on_microphone", &S::always_on_microphone, false, nullptr, "alwaysOn",
     "alwaysOn: boolean"},
};

template <std::size_t I>
Answer switch_command(const Arguments& a) {
  constexpr const SwitchRow& row = kSwitches[I];
  auto enabled = a.value<bool>(row.argument);
  if (!enabled) return std::unexpected(enabled.error());
  const bool on = *enabled;
  if (!row.plugin.empty()) {
    const auto plugin_command = std::string(row.plugin) + (on ? "|enable" : "|disable");
    if (!shell::check_plugin_access(plugin_command, a.call().page, shell::PageOrigin::local)) {
      return std::unexpected(shell::not_allowed_by_acl(row.command));
    }
  }
  return write_key(a, {row.key, row.emits}, on, [on](S& s) { s.*(kSwitches[I].member) = on; }, [&a, on] {
    if constexpr (kSwitches[I].after != nullptr) kSwitches[I].after(a, on);
  });
}

template <std::size_t... I>
constexpr std::array<CommandRow, sizeof...(I)> switch_rows(std::index_sequence<I...>) {
  return {CommandRow{kSwitches[I].command, false, &switch_command<I>, ResultForm::value_or_error, kSwitches[I].declared,
                     "null", kSwitches[I].doc}...};
}

constexpr auto kSwitchRows = switch_rows(std::make_index_sequence<std::size(kSwitches)>());

// ---- plain values

constexpr std::string_view kNoDevice = "default";

// The device name as stored: the literal "default" is no choice.
std::optional<std::string> device_choice(std::string name) {
  if (name == kNoDevice) return std::nullopt;
  return name;
}

OrderedJson optional_json(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); }

// The numbers a setting can hold, inclusive, and how the refusal names them.
struct Bounds {
  double low;
  double high;
  std::string_view expected;
};
// A gain of the feedback sounds (the volume slider's range) and a match threshold (a score is an
// edit distance over the longer length, 0 to 1).
constexpr Bounds kUnitRange{0.0, 1.0, "a number from 0 to 1"};

// The refusal of a decoded value the setting cannot hold, in the bridge's form.
std::string out_of_bounds(const Arguments& a, std::string_view argument, const wire::Json& found, std::string_view expected) {
  return invalid_args(argument, a.command(), wire::invalid_value(found, expected));
}

// A command that stores one decoded value under its key; a number outside `bounds` is refused.
template <class T, auto Member>
Answer store_value(const Arguments& a, std::string_view argument, std::string_view key, void (*after)(const Arguments&) = nullptr,
                   const Bounds* bounds = nullptr) {
  auto value = a.value<T>(argument);
  if (!value) return std::unexpected(value.error());
  if (bounds && !(static_cast<double>(*value) >= bounds->low && static_cast<double>(*value) <= bounds->high)) {
    return std::unexpected(out_of_bounds(a, argument, wire::Json(static_cast<double>(*value)), bounds->expected));
  }
  return write_key(a, {key, false}, OrderedJson(*value), [&](S& s) { s.*Member = *value; }, [&] {
    if (after) after(a);
  });
}

Answer device_command(const Arguments& a, std::string_view key, std::optional<std::string> S::*member) {
  auto name = a.value<std::string>("deviceName");
  if (!name) return std::unexpected(name.error());
  const auto choice = device_choice(std::move(*name));
  return write_key(a, {key, false}, optional_json(choice), [&](S& s) { s.*member = choice; });
}


// A text as a refusal names it: quoted when short, else by its length alone.
wire::Json shown_text(const std::string& text) {
  constexpr std::size_t kShown = 64;
  return text.size() <= kShown ? wire::Json(text) : wire::Json("(a text of " + std::to_string(text.size()) + " bytes)");
}

Answer selected_language(const Arguments& a) {
  auto language = a.value<std::string>("language");
  if (!language) return std::unexpected(language.error());
  if (!is_dictation_language(*language)) {
    return std::unexpected(out_of_bounds(a, "language", shown_text(*language), "a dictation language code"));
  }
  return write_key(a, {"selected_language", false}, *language, [&](S& s) { s.selected_language = *language; }, [&a] {
    // The engine switch may take a while; the answer does not wait for it.
    if (auto* shortcuts = settings_effect_owner(a)) std::thread([shortcuts] { shortcut::switch_speech_engine_for_language(*shortcuts); }).detach();
  });
}

Answer app_language(const Arguments& a) {
  auto language = a.value<std::string>("language");
  if (!language) return std::unexpected(language.error());
  if (!is_language_tag(*language)) return std::unexpected(out_of_bounds(a, "language", shown_text(*language), "a language tag"));
  return write_key(a, {"app_language", false}, *language, [&](S& s) { s.app_language = *language; }, [&a] {
    if (auto* shortcuts = settings_effect_owner(a)) shortcuts->build_tray_menu();
  });
}

// The script's path is checked before it is stored: only an executable file owned by this user
// or by root is ever run for pasting.
Answer external_script_path(const Arguments& a) {
  auto path = a.optional<std::string>("path");
  if (!path) return std::unexpected(path.error());
  if (*path) {
    if (auto checked = shortcut::check_external_script(**path); !checked) return std::unexpected(checked.error());
  }
  return write_key(a, {"external_script_path", false}, optional_json(*path), [&](S& s) { s.external_script_path = *path; });
}

// The words go into the personal dictionary, which keeps them from then on, and leave the old
// list; while the dictionary is unavailable they stay in the list (start-up moves them later).
// The move is an effect that takes time: it runs on a thread of its own, so that neither the
// answer nor the main thread waits for a long list, and the words leave the list once it is
// done, so that a quit before then leaves them there for the next start's move.
Answer custom_words(const Arguments& a) {
  auto words = a.value<std::vector<std::string>>("words");
  if (!words) return std::unexpected(words.error());
  auto* shortcuts = settings_effect_owner(a);
  std::function<void()> move;
  if (shortcuts && shortcuts->mirror_custom_words) {
    auto store = a.service<settings::SettingsStore>("store");
    if (!store) return std::unexpected(store.error());
    move = [mirror = shortcuts->mirror_custom_words, store = *store, list = *words] {
      mirror(list);
      const std::unordered_set<std::string> moved(list.begin(), list.end());
      auto left = store->update_settings([&](S& s) {
        std::erase_if(s.custom_words, [&](const std::string& word) { return moved.contains(word); });
        return true;
      });
      if (!left) log_unstored("custom_words", left.error());
    };
  }
  // Words still on their way from an earlier call stay in the list beside these.
  const auto keep = [&](S& s) {
    if (!move) {
      s.custom_words = *words;
      return;
    }
    const std::unordered_set<std::string> listed(s.custom_words.begin(), s.custom_words.end());
    for (const auto& word : *words)
      if (!listed.contains(word)) s.custom_words.push_back(word);
  };
  return write_key(a, {"custom_words", false}, *words, keep, [&move] {
    if (!move) return;
    try {
      std::thread(move).detach();
    } catch (const std::system_error&) {
      move();  // no thread to be had: the move runs here
    }
  });
}

Answer whats_new_version(const Arguments& a) {
  auto version = a.value<std::string>("version");
  if (!version) return std::unexpected(version.error());
  const std::string trimmed(strings::trim(*version));
  return write_key(a, {"whats_new_last_seen_version", true}, trimmed, [&](S& s) { s.whats_new_last_seen_version = trimmed; });
}

Answer weekly_recap_shown(const Arguments& a) {
  auto shown = a.optional<std::int64_t>("shownAt");
  if (!shown) return std::unexpected(shown.error());
  return write_key(a, {"last_weekly_recap_shown", true}, *shown ? OrderedJson(**shown) : OrderedJson(),
                   [&](S& s) { s.last_weekly_recap_shown = *shown; });
}

Answer voice_choice(const Arguments& a) {
  auto choice = a.value<std::string>("choice");
  if (!choice) return std::unexpected(choice.error());
  const auto& voices = voice::NATURAL_VOICES;
  if (std::none_of(voices.begin(), voices.end(), [&](const voice::NaturalVoice& v) { return v.name == *choice; }))
    return std::unexpected(std::string("unknown voice"));
  return write_key(a, {"voice_choice", false}, *choice, [&](S& s) { s.voice_choice = *choice; });
}

Answer selected_prompt(const Arguments& a) {
  auto id = a.value<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto app = a.service<app::AppHandle>("app");
  if (!app) return std::unexpected(app.error());
  if (auto selected = utils::set_selected_prompt(**app, *id); !selected) return std::unexpected(selected.error());
  return OrderedJson();
}

Answer first_name(const Arguments& a) {
  auto name = a.value<std::string>("name");
  if (!name) return std::unexpected(name.error());
  auto first_run = a.service<first_run::FirstRunApp>("firstRun");
  if (!first_run) return std::unexpected(first_run.error());
  if (auto stored = first_run::set_first_name(**first_run, *name); !stored) log_unstored("updates_first_name", stored.error());
  return OrderedJson();
}

Answer selected_microphone(const Arguments& a) {
  auto written = device_command(a, "selected_microphone", &S::selected_microphone);
  if (!written) return written;
  auto recording = a.service<audio::AudioRecordingManager>("audioManager");
  if (!recording) return std::unexpected(recording.error());
  if (auto reopened = (*recording)->on_selected_microphone_changed(); !reopened) return std::unexpected(reopened.error());
  return written;
}

Answer keyboard_implementation(const Arguments& a) {
  auto implementation = a.value<std::string>("implementation");
  if (!implementation) return std::unexpected(implementation.error());
  auto shortcuts = a.service<shortcut::ShortcutApp>("shortcuts");
  if (!shortcuts) return std::unexpected(shortcuts.error());
  auto changed = shortcut::change_keyboard_implementation_setting(**shortcuts, *implementation);
  if (!changed) return std::unexpected(changed.error());
  return shortcut::to_json(*changed);
}

constexpr CommandRow kValueRows[] = {
    {"change_audio_feedback_volume_setting", false,
     [](const Arguments& a) {
       return store_value<float, &S::audio_feedback_volume>(a, "volume", "audio_feedback_volume", nullptr, &kUnitRange);
     },
     ResultForm::value_or_error, "volume: float32", "null"},
    {"change_selected_language_setting", false, selected_language, ResultForm::value_or_error, "language: string", "null"},
    {"change_word_correction_threshold_setting", false,
     [](const Arguments& a) {
       return store_value<double, &S::word_correction_threshold>(a, "threshold", "word_correction_threshold", nullptr, &kUnitRange);
     },
     ResultForm::value_or_error, "threshold: float64", "null"},
    {"change_extra_recording_buffer_setting", false,
     [](const Arguments& a) { return store_value<std::uint64_t, &S::extra_recording_buffer_ms>(a, "ms", "extra_recording_buffer_ms"); },
     ResultForm::value_or_error, "ms: uint64", "null"},
    {"change_paste_delay_ms_setting", false,
     [](const Arguments& a) { return store_value<std::uint64_t, &S::paste_delay_ms>(a, "ms", "paste_delay_ms"); },
     ResultForm::value_or_error, "ms: uint64", "null"},
    {"change_external_script_path_setting", false, external_script_path, ResultForm::value_or_error, "path: string or null",
     "null"},
    {"update_custom_words", false, custom_words, ResultForm::value_or_error, "words: list of string", "null"},
    {"change_app_language_setting", false, app_language, ResultForm::value_or_error, "language: string", "null"},
    {"change_whats_new_last_seen_version_setting", false, whats_new_version, ResultForm::value_or_error, "version: string",
     "null"},
    {"change_last_weekly_recap_shown_setting", false, weekly_recap_shown, ResultForm::value_or_error, "shownAt: int64 or null",
     "null"},
    {"change_transcribe_gpu_device", false,
     [](const Arguments& a) {
       return store_value<std::int32_t, &S::transcribe_gpu_device>(a, "device", "transcribe_gpu_device", mark_model_reload);
     },
     ResultForm::value_or_error, "device: int32", "null"},
    {"change_voice_choice_setting", false, voice_choice, ResultForm::value_or_error, "choice: string", "null"},
    {"set_post_process_selected_prompt", false, selected_prompt, ResultForm::value_or_error, "id: string", "null"},
    {"set_first_name", false, first_name, ResultForm::value_or_error, "name: string", "null"},
    {"set_selected_microphone", false, selected_microphone, ResultForm::value_or_error, "deviceName: string", "null"},
    {"set_selected_output_device", false,
     [](const Arguments& a) { return device_command(a, "selected_output_device", &S::selected_output_device); },
     ResultForm::value_or_error, "deviceName: string", "null"},
    {"set_clamshell_microphone", false,
     [](const Arguments& a) { return device_command(a, "clamshell_microphone", &S::clamshell_microphone); },
     ResultForm::value_or_error, "deviceName: string", "null"},
    {"change_keyboard_implementation_setting", false, keyboard_implementation, ResultForm::value_or_error,
     "implementation: string", "ImplementationChangeResult"},
};

}  // namespace

std::span<const CommandRow> settings_command_rows() { return kSwitchRows; }
std::span<const CommandRow> settings_value_command_rows() { return kValueRows; }

}  // namespace vireth::commands
