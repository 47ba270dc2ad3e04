// The update thread "auto-update": once a day, and whenever a request arrives, it checks for a
// newer signed release, downloads and verifies it (or takes it from the download kept on disk),
// and installs it at a quiet moment, then asks the shell to restart. Every step is published as
// an `AutoUpdateStatus` ("auto-update-status") and stored in the shared state.
//
// Thread rules: `run` is the body of the update thread, the only writer of the task's data and
// of the kept download folder; `pass` is for tests that drive passes themselves. The services
// must outlive the task.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dictation/dictation_activity/dictation_activity.h"
#include "startup/auto_update/shared.h"
#include "core/events/events.h"
#include "core/runtime/clock.h"
#include "core/settings/store.h"
#include "startup/updater/updater.h"

namespace vireth::auto_update {

inline constexpr std::chrono::seconds kFirstPassDelay{20};
inline constexpr std::chrono::seconds kPassInterval{30};
inline constexpr std::chrono::seconds kCheckInterval{86'400};
inline constexpr std::chrono::seconds kQuietAfterDictation{600};

// What the passes read and do; the set-up fills them from the application's services.
// Filled by `update_services` in src/shell/program/update_start.cpp, which `shell::start_updates`
// calls when it starts the update thread (not in portable mode, not with VIRETH_UPDATE_CHECKS
// "off"); `clock`, `wall_now`, `clock_poll` and `dictation_activity` keep their defaults.
struct UpdateServices {
  settings::SettingsStore* store = nullptr;
  std::optional<std::filesystem::path> data_dir;  // none: nothing is kept on disk
  std::shared_ptr<AutoUpdateShared> shared;
  events::EventBus* events = nullptr;
  runtime::Clock* clock = &runtime::steady_clock();  // the waits and the quiet time
  std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
  // How often a wait looks at the clock again (tests that move a manual clock use a short one).
  std::chrono::milliseconds clock_poll{kPassInterval};
  std::function<std::expected<shell_plugins::updater::Updater, shell_plugins::updater::UpdaterError>()> build_updater;
  std::function<bool()> bundle_replaceable = [] { return false; };
  std::function<bool()> is_recording = [] { return false; };
  std::function<bool()> model_download_running = [] { return false; };
  std::function<app_nap::DictationActivity()> dictation_activity = app_nap::dictation_activity;
  // The window "main": visible (none when it does not exist or cannot tell) and in front.
  std::function<std::optional<bool>()> main_window_visible = [] { return std::nullopt; };
  std::function<bool()> main_window_in_front = [] { return false; };
  std::function<bool()> quitting = [] { return false; };
  std::function<void()> restart = [] {};
};

// None while a dictation is in progress; otherwise the time since the last one ended (zero when
// that lies ahead of `now`), or the largest duration when none ended in this run.
std::optional<runtime::Clock::duration> dictation_quiet_time(const app_nap::DictationActivity& activity,
                                                             runtime::Clock::time_point now);

// The bundle the executable runs from can be replaced: it exists and both it and the folder
// holding it may be written.
bool bundle_replaceable(const std::optional<std::filesystem::path>& executable);

class AutoUpdateTask {
 public:
  enum class Phase { Idle, UpToDate, Downloading, Ready, Available, Installing };

  explicit AutoUpdateTask(UpdateServices services) : s_(std::move(services)) {}
  AutoUpdateTask(const AutoUpdateTask&) = delete;
  AutoUpdateTask& operator=(const AutoUpdateTask&) = delete;

  // Waits 20 s before the first pass and 30 s before each later one; a request starts a pass at
  // once and asks for a check. Returns when the channel is closed or the application quits.
  void run(RequestChannel& requests);

  // One pass, then the status stored (without an event).
  void pass();
  // What a message on the channel does besides starting a pass.
  void request_check() { check_requested_ = true; }

  Phase phase() const { return phase_; }
  const std::string& phase_version() const { return version_; }

 private:
  using UpdateResult = std::expected<void, UpdateFailure>;

  void set_phase(Phase phase, std::string version = {});
  AutoUpdateStatus current_status(bool enabled) const;
  void publish(const AutoUpdateStatus& status);
  void publish() { publish(current_status(true)); }
  void discard_kept_download();
  std::optional<std::filesystem::path> download_folder() const;

  void check_if_due();
  void check();
  void download_pass();
  UpdateResult download_update();
  void quiet_moment(const settings::AppSettings& settings);
  std::optional<std::string_view> wait_reason(const settings::AppSettings& settings) const;
  void install();

  UpdateServices s_;
  Phase phase_ = Phase::Idle;
  std::string version_;  // of the phase, when it has one
  std::optional<shell_plugins::updater::UpdateDescriptor> pending_;
  std::optional<std::filesystem::path> downloaded_;  // the verified package
  std::set<std::string> failed_versions_;
  std::optional<std::chrono::system_clock::time_point> last_check_;
  bool check_requested_ = false;
  std::optional<std::string> last_wait_reason_;
  bool restart_due_ = false;
};

}  // namespace vireth::auto_update
