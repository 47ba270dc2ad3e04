// The AI editor's reminder card, overlay notice and ready moment.
#include "startup/first_run/editor_reminder.h"

#include <chrono>
#include <limits>

#include "dictation/mode_selection/mode_selection.h"

namespace vireth::first_run {
namespace {

void add_one(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Hides the overlay after its delay unless a dictation owns it now.
void hide_overlay_unless_dictating(FirstRunApp& app) {
  if (!app.overlay_owned_by_dictation()) app.hide_overlay(app.overlay_session());
}

wire::Status settings_change(FirstRunApp& app, const std::function<bool(settings::AppSettings&)>& change) {
  const auto updated = app.store().update_settings(change);
  if (!updated) return std::unexpected(updated.error());
  return {};
}

}  // namespace

wire::OrderedJson to_json(const EditorReminder& reminder) {
  return wire::OrderedJson{{"applies", reminder.applies}, {"show", reminder.show}};
}

bool reminder_card_shows(bool applies, const settings::AppSettings& s, std::int64_t now) {
  if (!applies || s.editor_reminder_not_now > 1) return false;
  return !s.editor_reminder_snoozed_at || now - *s.editor_reminder_snoozed_at >= kSnoozeSeconds;
}

EditorReminder get_editor_reminder(FirstRunApp& app) {
  const bool applies = utils::clean_mode_needs_editor(app.app());
  const auto s = app.store().get_settings();
  if (!s) return {applies, false};
  return {applies, reminder_card_shows(applies, *s, unix_now())};
}

wire::Status snooze_editor_reminder(FirstRunApp& app) {
  const auto now = unix_now();
  return settings_change(app, [now](settings::AppSettings& s) {
    s.editor_reminder_snoozed_at = now;
    add_one(s.editor_reminder_not_now);
    return true;
  });
}

void open_ai_editor_setup(FirstRunApp& app) {
  hide_overlay_unless_dictating(app);
  app.show_main_window();
  (void)app.app().emit_to("main", "open-ai-editor-setup", nullptr);
}

wire::Status close_editor_notice(FirstRunApp& app) {
  auto counted = settings_change(app, [](settings::AppSettings& s) {
    add_one(s.editor_notice_closed);
    return true;
  });
  hide_overlay_unless_dictating(app);
  return counted;
}

wire::Status dismiss_editor_aha(FirstRunApp& app) {
  return settings_change(app, [](settings::AppSettings& s) {
    if (!s.editor_aha_pending) return false;
    s.editor_aha_pending = false;
    return true;
  });
}

wire::Status editor_aha_succeeded(FirstRunApp& app) {
  return settings_change(app, [](settings::AppSettings& s) {
    if (!s.editor_aha_pending && s.editor_aha_done) return false;
    s.editor_aha_pending = false;
    s.editor_aha_done = true;
    return true;
  });
}

}  // namespace vireth::first_run
