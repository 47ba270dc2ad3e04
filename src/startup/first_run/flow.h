// The core side of the first run's screens: the screen reached (the next launch resumes there),
// the Try screen (its recording button, its dictation read back from History), Home's
// "Get started" card, and the first name kept on this computer. The address, the first name
// and the Try words never reach a log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/first_run/first_run_app.h"

namespace vireth::first_run {

inline constexpr std::string_view kTryNotOpen = "The Try screen is not open";

// Home's welcome card: the first sentence said on the Try screen (trimmed) and when.
struct FirstWords {
  std::string text;
  std::int64_t timestamp = 0;
  bool operator==(const FirstWords&) const = default;
};
wire::OrderedJson to_json(const FirstWords& words);

// The step names of the pages (with the two older names "engine" and "modes"); a failure is the
// argument error listing the accepted names.
wire::Result<settings::FirstRunStep> parse_first_run_step(std::string_view name);
// "Welcome" ... "Done".
std::string_view step_log_name(settings::FirstRunStep step);
wire::Result<app::GetStartedItem> parse_get_started_item(std::string_view name);
std::string_view item_log_name(app::GetStartedItem item);

// Commands.
wire::Status set_first_run_step(FirstRunApp& app, std::string_view step);
void set_first_run_try(bool active);
wire::Status first_run_toggle_recording(FirstRunApp& app);
wire::Result<std::optional<std::string>> first_run_try_text(FirstRunApp& app);
wire::Result<std::optional<FirstWords>> get_first_words(FirstRunApp& app);
wire::Status get_started_mark(FirstRunApp& app, std::string_view item);
wire::Status set_first_name(FirstRunApp& app, std::string_view name);
std::vector<std::string> first_run_debug_flags();

// True while the Try screen is on display (false after every launch); any thread.
bool try_screen_open();

// Ticks one item of the card, once: nothing when the card is absent, dismissed or closed with
// "all set", or the item is ticked already; otherwise stores it, logs it and emits
// "get-started-changed" to the main window.
void mark_get_started_item(app::AppHandle& app, app::GetStartedItem item);

// While a Try dictation runs the dictation pipeline holds one: unless the result was delivered,
// its end tells the Try screen to show an empty result. `app` must outlive the guard.
class TryResultGuard {
 public:
  explicit TryResultGuard(app::AppHandle& app) : app_(&app) {}
  ~TryResultGuard();
  TryResultGuard(const TryResultGuard&) = delete;
  TryResultGuard& operator=(const TryResultGuard&) = delete;

  void result_delivered() { delivered_ = true; }

 private:
  app::AppHandle* app_;
  bool delivered_ = false;
};

}  // namespace vireth::first_run
