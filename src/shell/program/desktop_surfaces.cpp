// The desktop's panels and status item in a windowed run (see desktop_surfaces.h).
#include "shell/program/desktop_surfaces.h"

#include <chrono>

#include "dictation/actions/command_capture.h"
#include "dictation/actions/dictation_app.h"
#include "dictation/actions/dictation_job.h"
#include "assistant/answer_card/card_open.h"
#include "dictation/clipboard/paste_text.h"
#include "assistant/command/insertion_world.h"
#include "learning/learn/learning.h"
#include "learning/user_input/user_input.h"
#include "shell/program/dictation_wiring.h"
#include "pages/app_config/page_permissions.h"
#include "core/logging/log.h"
#include "platform/linux_shell.h"
#include "platform/pasteboard.h"
#include "core/settings/editor_notice.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "textops/focus.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"
#include "textops/sent_input.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::shell {

DesktopSurfaces::DesktopSurfaces(App& app, runtime::MainThread& main, void* main_window) : app_(app) {
  panels_ = platform::make_gtk_panels();
  panels_->register_window(kMainWindow, main_window);
  tray_ = platform::make_indicator_tray(app.data_dir / "tray-icons");

  overlay::OverlayHost oh;
  oh.panels = panels_.get();
  oh.events = &app.events;
  oh.clock = &runtime::steady_clock();
  oh.main_thread = &main;
  oh.settings = [&app] { return app.settings(); };
  oh.emit_active_mode = [&app] { utils::emit_active_mode(*app.handle); };
  oh.user_input_since = [&app](runtime::Clock::time_point instant) -> std::optional<bool> {
    switch (learn::user_input_since(instant, app.platform->key_listener(), runtime::steady_clock())) {
      case learn::InputSeen::Yes: return true;
      case learn::InputSeen::No: return false;
      case learn::InputSeen::Unknown: break;
    }
    return std::nullopt;
  };
  oh.note_editor_notice_shown = [&app] { settings::note_editor_notice_shown(*app.store); };
  overlay_ = std::make_unique<overlay::Overlay>(std::move(oh));

  tray::TrayHost th;
  th.tray = tray_.get();
  th.clock = &runtime::steady_clock();
  th.resources_dir = app.platform->paths().resources_dir();
  th.settings = [&app] { return app.settings(); };
  th.main_theme = [this] { return panels_->theme(kMainWindow); };
  th.wall_ms = []() -> std::optional<std::uint64_t> {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  };
  th.history_db = app.history ? app.history->paths().database : std::filesystem::path();
  th.write_clipboard = [&app](const std::string& text) -> wire::Status {
    platform::PasteboardItem item;
    item.entries.push_back({platform::kPlainTextType, text});
    if (app.platform->pasteboard().write({item}) < 0) return std::unexpected(std::string("the clipboard is unavailable"));
    return {};
  };
  th.show_main_window = [&app] { app.surfaces.show_main_window("tray menu"); };
  th.send_open_settings = [&app] { (void)app.events.emit_to(kMainWindow, "open-settings", wire::OrderedJson()); };
  th.notify = [&app](std::string_view title, std::string_view body) { app.surfaces.notify(title, body); };
  th.send_check_for_updates = [&app] { (void)app.events.emit("check-for-updates", wire::OrderedJson()); };
  th.open_fix_panel = [&app] {
    // The fix panel's opener: the main window, then the last dictation's row for its page (one
    // still being saved is waited for; its waits block a pool thread, not the runtime's workers).
    (void)app.runtime->spawn_blocking([&app] {
      app.surfaces.show_main_window("fix panel");
      const auto newest_row = [&app]() -> std::optional<std::int64_t> {
        if (!app.history) return std::nullopt;
        auto latest = tray::latest_history_entry(app.history->paths().database);
        if (!latest || !*latest) return std::nullopt;
        return (*latest)->id;
      };
      const auto id = app.learning ? learn::last_dictation_entry(app.learning->saves(), runtime::steady_clock(), newest_row)
                                   : newest_row();
      (void)app.events.emit_to(kMainWindow, "open-fix-panel", id ? wire::OrderedJson(*id) : wire::OrderedJson());
    });
  };
  th.answer_card_open = [&app] { return answer_card::answer_card_open_task(*app.handle); };
  th.cancel_current_operation = [&app] { app.handle->cancel_current_operation(); };
  th.quit = [&app] { app.surfaces.quit(); };
  tray_service_ = std::make_unique<tray::TrayService>(std::move(th), tray::tray_pulse_signals());
}

// The desktop as the command mode's target capture reads it: the focused element through
// accessibility, and a copy of another application's selection with the key simulator.
overlay::CommandTargetSources DesktopSurfaces::command_target_sources(DictationWiring& wiring) {
  auto& app = app_;
  auto focus = std::make_shared<std::optional<textops::FocusTarget>>();
  overlay::CommandTargetSources s;
  s.focused_element = [&app, focus]() -> std::optional<overlay::CommandTargetSources::Focused> {
    *focus = textops::get_focused_element_role(app.platform->desktop());
    if (!*focus || !(*focus)->has_element) return std::nullopt;
    return overlay::CommandTargetSources::Focused{(*focus)->element, textops::is_own_app(app.platform->desktop(), (*focus)->app)};
  };
  s.selected_text = [focus](const overlay::CommandTargetSources::Focused&) -> std::optional<std::string> {
    if (!*focus) return std::nullopt;
    auto read = textops::get_selected_text(**focus);
    if (read.kind != textops::SelectionRead::Kind::Text || read.text.empty()) return std::nullopt;
    return std::move(read.text);
  };
  s.copy_selection = [&app, &wiring]() -> std::optional<std::string> {
    auto locked = clipboard::lock_simulator(wiring.output());
    if (!locked) return std::nullopt;
    textops::note_last_paste_instant();
    auto& pasteboard = app.platform->pasteboard();
    textops::PasteboardRestore restore;
    auto copied = textops::copy_selection(*locked->second, pasteboard, restore, std::chrono::milliseconds(150));
    // The user's clipboard comes back unless someone wrote to it meanwhile.
    textops::restore_pasteboard_later(pasteboard, std::move(restore), clipboard::kClipboardRestoreWait);
    if (copied.kind != textops::CopyResult::Kind::Copied || copied.text.empty()) return std::nullopt;
    return std::move(copied.text);
  };
  s.has_last_paste = [] { return command::insertion_records().current_last_insertion().has_value(); };
  s.command_mode = [] { return actions::COMMAND_DICTATION.load(std::memory_order_acquire); };
  s.quitting = [] { return actions::APP_STOPPING.load(); };
  return s;
}

namespace {

// Rebuilds the idle menu each time "model-state-changed" is sent.
class ModelStateMenu final : public events::Sink {
 public:
  explicit ModelStateMenu(tray::TrayService& tray) : tray_(tray) {}
  std::expected<void, std::string> deliver(const events::Event& event) override {
    if (event.name == "model-state-changed") tray_.build_tray_menu(tray::TrayIconState::Idle, std::nullopt);
    return {};
  }

 private:
  tray::TrayService& tray_;
};

}  // namespace

wire::Status DesktopSurfaces::create() {
  overlay_->create_recording_overlay();
  if (auto made = tray_service_->create_tray(); !made) return made;
  app_.events.add_sink(std::make_shared<ModelStateMenu>(*tray_service_));
  tray::reset_on_theme_change(*panels_, *tray_service_);
  return {};
}

void DesktopSurfaces::connect(DictationWiring& wiring) {
  auto& d = wiring.dictation();
  auto& o = *overlay_;
  d.show_overlay = [&o](std::string_view state) { o.show_overlay(state); };
  // The dictation's own end of its use (a lost microphone's notice waits for it).
  d.hide_overlay = [&o] { o.overlay_notice(o.session(), std::nullopt); };
  d.overlay_notice = [&o](std::string_view kind) { o.overlay_notice(o.session(), overlay::notice_from_name(kind)); };
  d.mode_toast = [&o](std::string_view status, std::optional<std::uint64_t> percent, std::chrono::milliseconds shown) {
    std::optional<std::uint8_t> p;
    if (percent) p = static_cast<std::uint8_t>(std::min<std::uint64_t>(*percent, 100));
    o.show_mode_toast({"", std::string(status), p}, shown);
  };
  d.capture_command_target = [&o, this, &wiring] {
    const auto found = o.capture_command_target(command_target_sources(wiring), actions::COMMAND_TARGET_SLOT());
    clipboard::PrereadResult read;
    read.text = found.text.value_or("");
    read.element = found.element;
    return std::optional<clipboard::PrereadResult>(std::move(read));
  };
  auto& t = *tray_service_;
  d.set_tray = [&t](actions::TrayIcon icon) {
    t.update_tray_icon(icon == actions::TrayIcon::Recording      ? tray::TrayIconState::Recording
                       : icon == actions::TrayIcon::Transcribing ? tray::TrayIconState::Transcribing
                                                                 : tray::TrayIconState::Idle);
  };
  // The output ends the dictation's use of the overlay it holds now.
  wiring.output().overlay_notice = [&o](std::string_view kind, std::uint64_t) {
    o.overlay_notice(o.session(), overlay::notice_from_name(kind));
  };
  wiring.output().set_tray_idle = [&t] { t.update_tray_icon(tray::TrayIconState::Idle); };
  shortcut::use_overlay(wiring.shortcuts(), o, *panels_);
  // A microphone that goes away ends its recording as the stop key would (a release stops a
  // toggled recording too), and the dictation's end says why.
  if (app_.recording) {
    app_.recording->on_microphone_lost([this, &o](const std::string& binding) {
      o.note_microphone_lost();
      if (const auto coordinator = app_.coordinator()) coordinator->send(binding, "microphone_lost", false, true);
    });
  }
  wiring.shortcuts().build_tray_menu = [&t] { t.build_tray_menu(tray::TrayIconState::Idle, std::nullopt); };
}

}  // namespace vireth::shell
