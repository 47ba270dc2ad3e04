// The settings commands as data: the command, the key it writes, and whether it emits.
#include "commands/general/settings_commands.h"

#include <array>
#include <utility>

#include "commands/arguments.h"
#include "events/events.h"
#include "logging/log.h"
#include "settings/store.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

constexpr std::string_view kSettingsLogTarget = "vireth_app_lib::commands";
constexpr std::string_view kSettingsChanged = "settings-changed";

struct SwitchRow {
  std::string_view command;
  std::string_view key;
  bool settings::AppSettings::*member;
  bool emits;
};

using S = settings::AppSettings;
constexpr SwitchRow kSwitches[] = {
    {"change_ptt_setting", "push_to_talk", &S::push_to_talk, false},
    {"change_audio_feedback_setting", "audio_feedback", &S::audio_feedback, false},
    {"change_start_hidden_setting", "start_hidden", &S::start_hidden, true},
    {"change_translate_to_english_setting", "translate_to_english", &S::translate_to_english, false},
    {"change_debug_mode_setting", "debug_mode", &S::debug_mode, true},
    {"change_auto_submit_setting", "auto_submit", &S::auto_submit, false},
    {"change_experimental_enabled_setting", "experimental_enabled", &S::experimental_enabled, false},
    {"change_mute_while_recording_setting", "mute_while_recording", &S::mute_while_recording, false},
    {"change_append_trailing_space_setting", "append_trailing_space", &S::append_trailing_space, false},
    {"change_lazy_stream_close_setting", "lazy_stream_close", &S::lazy_stream_close, false},
    {"change_vad_enabled_setting", "vad_enabled", &S::vad_enabled, false},
    {"change_update_checks_setting", "update_checks_enabled", &S::update_checks_enabled, true},
    {"change_show_whats_new_on_update_setting", "show_whats_new_on_update", &S::show_whats_new_on_update, true},
    {"change_weekly_recap_enabled_setting", "weekly_recap_enabled", &S::weekly_recap_enabled, true},
    {"change_format_numbers_as_digits_setting", "format_numbers_as_digits", &S::format_numbers_as_digits, true},
    {"change_keep_answers_in_history_setting", "keep_answers_in_history", &S::keep_answers_in_history, false},
    {"change_screen_reading_enabled_setting", "screen_reading_enabled", &S::screen_reading_enabled, false},
    {"change_screen_auto_scroll_setting", "screen_auto_scroll", &S::screen_auto_scroll, false},
    {"change_voice_natural_setting", "voice_natural", &S::voice_natural, false},
};

// Writes one key; a store failure is logged, not answered (the pages reload the record).
Answer write_key(const Arguments& a, std::string_view key, bool emits, const OrderedJson& value,
                 const std::function<void(settings::AppSettings&)>& change) {
  auto store = a.service<settings::SettingsStore>("store");
  if (!store) return std::unexpected(store.error());
  events::EventBus* bus = nullptr;
  if (emits) {
    auto found = a.service<events::EventBus>("events");
    if (!found) return std::unexpected(found.error());
    bus = *found;
  }
  auto written = (*store)->update_settings([&](settings::AppSettings& s) {
    change(s);
    return true;
  });
  if (!written) VIRETH_WARN(kSettingsLogTarget, "Setting {} not stored: {}", key, written.error());
  if (bus) {
    if (auto sent = bus->emit(kSettingsChanged, OrderedJson{{"setting", key}, {"value", value}}); !sent)
      VIRETH_DEBUG(kSettingsLogTarget, "{} not delivered: {}", kSettingsChanged, sent.error());
  }
  return OrderedJson();
}

template <std::size_t I>
Answer switch_command(const Arguments& a) {
  constexpr const SwitchRow& row = kSwitches[I];
  auto enabled = a.value<bool>("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  return write_key(a, row.key, row.emits, *enabled, [on = *enabled](settings::AppSettings& s) { s.*(kSwitches[I].member) = on; });
}

template <std::size_t... I>
constexpr std::array<CommandRow, sizeof...(I)> switch_rows(std::index_sequence<I...>) {
  return {CommandRow{kSwitches[I].command, false, &switch_command<I>, ResultForm::value_or_error, "enabled: boolean", "null"}...};
}

constexpr auto kSwitchRows = switch_rows(std::make_index_sequence<std::size(kSwitches)>());

}  // namespace

std::span<const CommandRow> settings_command_rows() { return kSwitchRows; }

}  // namespace vireth::commands
