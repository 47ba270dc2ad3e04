// The first run's screens, the Try screen and the Get started card.
#include "startup/first_run/flow.h"

#include <atomic>
#include <chrono>

#include "core/logging/log.h"
#include "startup/first_run/email.h"
#include "text/utf8_chars.h"

namespace vireth::first_run {
namespace {

std::atomic<bool> try_open{false};

constexpr std::string_view kStepLogNames[] = {"Welcome", "Language", "Permissions", "AiEditor",
                                              "Try",     "Email",    "Ready",       "Done"};

struct ItemName {
  std::string_view wire, log;
};
constexpr ItemName kItems[] = {{"dictated", "Dictated"},
                               {"switched_mode", "SwitchedMode"},
                               {"opened_history", "OpenedHistory"},
                               {"dismissed", "Dismissed"},
                               {"all_set_shown", "AllSetShown"}};

bool& item_flag(settings::GetStarted& card, app::GetStartedItem item) {
  switch (item) {
    case app::GetStartedItem::Dictated: return card.dictated;
    case app::GetStartedItem::SwitchedMode: return card.switched_mode;
    case app::GetStartedItem::OpenedHistory: return card.opened_history;
    case app::GetStartedItem::Dismissed: return card.dismissed;
    case app::GetStartedItem::AllSetShown: break;
  }
  return card.all_set_shown;
}

// The History row a settings field names: none when the field is empty, no history is in the
// state or the row is gone; the read error's text otherwise.
wire::Result<std::optional<HistoryRow>> history_row(FirstRunApp& app,
                                                    std::optional<std::int64_t> settings::AppSettings::*field) {
  const auto s = app.store().get_settings();
  if (!s) return std::unexpected(s.error());
  const auto id = (*s).*field;
  if (!id || !app.read_history_row) return std::optional<HistoryRow>();
  auto row = app.read_history_row(*id);
  if (!row) return std::unexpected(row.error());
  if (*row && text::trim_white_space((*row)->transcription_text).empty()) return std::optional<HistoryRow>();
  return std::move(*row);
}

}  // namespace

wire::OrderedJson to_json(const FirstWords& words) {
  return wire::OrderedJson{{"text", words.text}, {"timestamp", words.timestamp}};
}

wire::Result<settings::FirstRunStep> parse_first_run_step(std::string_view name) {
  settings::FirstRunStep step{};
  if (auto read = settings::read_value(wire::Json(std::string(name)), step); !read) return std::unexpected(read.error());
  return step;
}

std::string_view step_log_name(settings::FirstRunStep step) { return kStepLogNames[static_cast<int>(step)]; }

wire::Result<app::GetStartedItem> parse_get_started_item(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kItems); ++i) {
    if (kItems[i].wire == name) return static_cast<app::GetStartedItem>(i);
  }
  std::vector<std::string_view> accepted;
  for (const auto& item : kItems) accepted.push_back(item.wire);
  return std::unexpected(wire::unknown_variant(name, accepted));
}

std::string_view item_log_name(app::GetStartedItem item) { return kItems[static_cast<int>(item)].log; }

wire::Status set_first_run_step(FirstRunApp& app, std::string_view name) {
  const auto step = parse_first_run_step(name);
  if (!step) return std::unexpected(step.error());
  bool changed = false;
  auto updated = app.store().update_settings([&](settings::AppSettings& s) {
    if (s.first_run_step == *step) return false;
    changed = true;
    s.first_run_step = *step;
    if (*step == settings::FirstRunStep::Done) {
      // The first run is complete, whether or not a model was selected during it: without this
      // a speech model the user put into the models folder would never be selected.
      s.onboarding_completed = true;
      const auto now = unix_now();
      if (!s.get_started) s.get_started = settings::GetStarted{};
      if (!s.last_weekly_recap_shown) s.last_weekly_recap_shown = now;
    }
    return true;
  });
  if (!updated) return std::unexpected(updated.error());
  if (changed) VIRETH_INFO(kLogTarget, "First run: step {}", step_log_name(*step));
  if (changed && *step == settings::FirstRunStep::Done && app.finished) app.finished();
  return {};
}

void set_first_run_try(bool active) { try_open.store(active, std::memory_order_release); }

bool try_screen_open() { return try_open.load(std::memory_order_acquire); }

wire::Status first_run_toggle_recording(FirstRunApp& app) {
  if (!try_screen_open()) return std::unexpected(std::string(kTryNotOpen));
  VIRETH_INFO(kLogTarget, "First run: recording toggled from the Try screen's button");
  if (!app.coordinator_send) {
    VIRETH_WARN("vireth_app_lib::signal_handle", "TranscriptionCoordinator not initialized");
    return {};
  }
  app.coordinator_send(CoordinatorPress{"transcribe", "first_run_click", true, false});
  return {};
}

wire::Result<std::optional<std::string>> first_run_try_text(FirstRunApp& app) {
  auto row = history_row(app, &settings::AppSettings::first_run_try_entry);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*row)->transcription_text));
}

wire::Result<std::optional<FirstWords>> get_first_words(FirstRunApp& app) {
  auto row = history_row(app, &settings::AppSettings::first_words_entry);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FirstWords>();
  return std::optional<FirstWords>(FirstWords{std::string(text::trim_white_space((*row)->transcription_text)), (*row)->timestamp});
}

wire::Status get_started_mark(FirstRunApp& app, std::string_view name) {
  const auto item = parse_get_started_item(name);
  if (!item) return std::unexpected(item.error());
  mark_get_started_item(app.app(), *item);
  return {};
}

void mark_get_started_item(app::AppHandle& app, app::GetStartedItem item) {
  bool ticked = false;
  const auto updated = app.store().update_settings([&](settings::AppSettings& s) {
    if (!s.get_started || s.get_started->dismissed || s.get_started->all_set_shown) return false;
    auto& flag = item_flag(*s.get_started, item);
    if (flag) return false;
    flag = true;
    ticked = true;
    return true;
  });
  if (!updated || !ticked) return;
  VIRETH_INFO(kLogTarget, "Get started: {}", item_log_name(item));
  (void)app.emit_to("main", "get-started-changed", nullptr);
}

wire::Status set_first_name(FirstRunApp& app, std::string_view name) {
  const auto trimmed = text::trim_white_space(name);
  auto updated = app.store().update_settings([&](settings::AppSettings& s) {
    if (trimmed.empty()) s.updates_first_name.reset();
    else s.updates_first_name = settings::PrivateText(std::string(trimmed));
    return true;
  });
  if (!updated) return std::unexpected(updated.error());
  if (trimmed.empty()) VIRETH_INFO(kLogTarget, "Settings: first name cleared");
  else VIRETH_INFO(kLogTarget, "Settings: first name kept on this computer");
  return {};
}

std::vector<std::string> first_run_debug_flags() { return {}; }

TryResultGuard::~TryResultGuard() {
  if (delivered_) return;
  (void)app_->emit_to("main", "first-run-try",
                      wire::OrderedJson{{"phase", "result"}, {"raw", nullptr}, {"edited", nullptr}, {"edited_mode", nullptr}});
}

}  // namespace vireth::first_run
