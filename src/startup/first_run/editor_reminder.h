// After the first run: the reminder of the AI editor for a user who did not set it up (Home's
// card and the overlay's notice), and the one-time ready moment for a user who did.
#pragma once

#include <cstdint>

#include "startup/first_run/first_run_app.h"

namespace vireth::first_run {

// Home's card comes back this many seconds after "Not now" (and not one second earlier).
inline constexpr std::int64_t kSnoozeSeconds = 604'800;

struct EditorReminder {
  bool applies = false;  // the reminders apply at all
  bool show = false;     // Home's card shows now
  bool operator==(const EditorReminder&) const = default;
};
wire::OrderedJson to_json(const EditorReminder& reminder);

// Rule reminder_card_shows at `now` (unix seconds).
bool reminder_card_shows(bool applies, const settings::AppSettings& settings, std::int64_t now);

// Commands.
EditorReminder get_editor_reminder(FirstRunApp& app);
wire::Status snooze_editor_reminder(FirstRunApp& app);
void open_ai_editor_setup(FirstRunApp& app);
wire::Status close_editor_notice(FirstRunApp& app);
wire::Status dismiss_editor_aha(FirstRunApp& app);
wire::Status editor_aha_succeeded(FirstRunApp& app);

}  // namespace vireth::first_run
