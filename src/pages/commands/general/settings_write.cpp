// The write every settings command shares.
#include "pages/commands/general/settings_write.h"

#include "core/events/events.h"
#include "core/logging/log.h"
#include "core/settings/store.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::commands {
namespace {

// The settings commands log as the shortcut code, where they live with the shortcut commands.
constexpr std::string_view kSettingsLogTarget = shortcut::kShortcutTarget;
constexpr std::string_view kSettingsChanged = "settings-changed";

}  // namespace

std::string unstored_message(std::string_view key, std::string_view error) {
  return fmt::format("Setting {} not stored: {}", key, error);
}

void log_unstored(std::string_view key, std::string_view error) {
  VIRETH_WARN(kSettingsLogTarget, "{}", unstored_message(key, error));
}

wire::Result<wire::OrderedJson> write_key(const Arguments& a, KeyWrite key, const wire::OrderedJson& value,
                 const std::function<void(settings::AppSettings&)>& change, const std::function<void()>& after) {
  auto store = a.service<settings::SettingsStore>("store");
  if (!store) return std::unexpected(store.error());
  events::EventBus* bus = nullptr;
  if (key.emits) {
    auto found = a.service<events::EventBus>("events");
    if (!found) return std::unexpected(found.error());
    bus = *found;
  }
  auto written = (*store)->update_settings([&](settings::AppSettings& s) {
    change(s);
    return true;
  });
  // A write that failed is reported to the page; nothing runs and nothing is announced for it.
  if (!written) {
    log_unstored(key.key, written.error());
    return std::unexpected(unstored_message(key.key, written.error()));
  }
  if (after) after();
  if (bus) {
    if (auto sent = bus->emit(kSettingsChanged, wire::OrderedJson{{"setting", key.key}, {"value", value}}); !sent)
      VIRETH_DEBUG(kSettingsLogTarget, "{} not delivered: {}", kSettingsChanged, sent.error());
  }
  return wire::OrderedJson();
}

shortcut::ShortcutApp* settings_effect_owner(const Arguments& a) {
  auto found = a.service<shortcut::ShortcutApp>("shortcuts");
  return found ? *found : nullptr;
}

void mark_model_reload(const Arguments& a) {
  if (auto* shortcuts = settings_effect_owner(a)) shortcuts->mark_model_reload_pending();
}

}  // namespace vireth::commands
