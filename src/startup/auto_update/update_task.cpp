// The update thread's loop, its passes, the check, the download and the quiet-moment install.
#include "startup/auto_update/update_task.h"

#include <unistd.h>

#include "startup/auto_update/kept_download.h"
#include "startup/auto_update/update_state.h"
#include "core/logging/log.h"

namespace vireth::auto_update {
namespace fs = std::filesystem;

using shell_plugins::updater::UpdaterErrorKind;

std::optional<runtime::Clock::duration> dictation_quiet_time(const app_nap::DictationActivity& activity,
                                                             runtime::Clock::time_point now) {
  if (activity.count > 0) return std::nullopt;
  if (!activity.last_end) return runtime::Clock::duration::max();
  if (*activity.last_end > now) return runtime::Clock::duration::zero();
  return now - *activity.last_end;
}

bool bundle_replaceable(const std::optional<fs::path>& executable) {
  if (!executable) return false;
  const auto bundle = shell_plugins::updater::bundle_of(*executable);
  return bundle && ::access(bundle->c_str(), W_OK) == 0 && ::access(bundle->parent_path().c_str(), W_OK) == 0;
}

void AutoUpdateTask::run(RequestChannel& requests) {
  auto wait = std::chrono::duration_cast<runtime::Clock::duration>(kFirstPassDelay);
  for (;;) {
    const auto deadline = s_.clock->now() + wait;
    for (;;) {
      const auto left = deadline - s_.clock->now();
      if (left <= runtime::Clock::duration::zero()) break;
      auto got = requests.receive_for(std::min<runtime::Clock::duration>(left, s_.clock_poll));
      if (std::holds_alternative<UpdateRequest>(got)) {
        request_check();
        break;
      }
      if (std::get<runtime::RecvError>(got) == runtime::RecvError::closed) return;
    }
    if (s_.quitting()) return;
    pass();
    wait = std::chrono::duration_cast<runtime::Clock::duration>(kPassInterval);
  }
}

void AutoUpdateTask::pass() {
  auto read = s_.store->get_settings();
  const auto settings = read ? std::move(*read) : settings::AppSettings{};
  const bool enabled = settings.update_checks_enabled;
  if (!enabled) {
    if (phase_ != Phase::Idle) {
      discard_kept_download();
      set_phase(Phase::Idle);
      VIRETH_INFO(kAutoUpdateTarget, "Auto update: turned off; nothing kept");
    }
    check_requested_ = false;
  } else {
    switch (phase_) {
      case Phase::Idle:
      case Phase::UpToDate:
      case Phase::Available: check_if_due(); break;
      case Phase::Downloading:
        if (!s_.model_download_running()) download_pass();
        break;
      case Phase::Ready: quiet_moment(settings); break;
      case Phase::Installing: break;
    }
  }
  s_.shared->store_status(current_status(enabled));
  if (restart_due_) {
    restart_due_ = false;
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: {} installed; relaunching", version_);
    s_.restart();
  }
}

void AutoUpdateTask::set_phase(Phase phase, std::string version) {
  phase_ = phase;
  version_ = std::move(version);
}

AutoUpdateStatus AutoUpdateTask::current_status(bool enabled) const {
  if (!enabled) return {AutoUpdateState::off, std::nullopt};
  switch (phase_) {
    case Phase::Idle: return {AutoUpdateState::idle, std::nullopt};
    case Phase::UpToDate: return {AutoUpdateState::upToDate, std::nullopt};
    case Phase::Downloading: return {AutoUpdateState::downloading, version_};
    case Phase::Ready: return {AutoUpdateState::ready, version_};
    case Phase::Available: return {AutoUpdateState::available, version_};
    case Phase::Installing: return {AutoUpdateState::installing, version_};
  }
  return {};
}

void AutoUpdateTask::publish(const AutoUpdateStatus& status) {
  s_.shared->store_status(status);
  if (s_.events) (void)s_.events->emit(kStatusEvent, to_json(status));
}

std::optional<fs::path> AutoUpdateTask::download_folder() const {
  if (!s_.data_dir) return std::nullopt;
  return *s_.data_dir / std::string(kDownloadFolder);
}

void AutoUpdateTask::discard_kept_download() {
  pending_.reset();
  downloaded_.reset();
  if (const auto folder = download_folder()) remove_kept_download(*folder);
}

void AutoUpdateTask::check_if_due() {
  if (check_requested_) {
    check_requested_ = false;
    if (phase_ == Phase::Available) {
      publish();
      return;
    }
    check();
    return;
  }
  if (!last_check_) {
    check();
    return;
  }
  const auto now = s_.wall_now();
  if (now < *last_check_ || now - *last_check_ >= kCheckInterval) check();
}

void AutoUpdateTask::check() {
  last_check_ = s_.wall_now();
  publish({AutoUpdateState::checking, std::nullopt});
  const auto failed = [this](const UpdateFailure& failure) {
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: check failed ({}); next check in 24 hours", debug_text(failure));
    set_phase(Phase::Idle);
    publish();
  };
  auto updater = s_.build_updater();
  if (!updater) return failed(classify(updater.error()));
  auto found = updater->check();
  if (!found && found.error().kind != UpdaterErrorKind::no_description) return failed(classify(found.error()));
  if (!found || !*found) {
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: up to date");
    set_phase(Phase::UpToDate);
    publish();
    return;
  }
  pending_ = std::move(**found);
  const std::string version = pending_->version;
  if (failed_versions_.contains(version)) {
    discard_kept_download();
    set_phase(Phase::UpToDate);
    publish();
    return;
  }
  VIRETH_INFO(kAutoUpdateTarget, "Auto update: {} is available", version);
  if (s_.bundle_replaceable()) {
    set_phase(Phase::Downloading, version);
  } else {
    discard_kept_download();
    set_phase(Phase::Available, version);
  }
  publish();
}

void AutoUpdateTask::download_pass() {
  const std::string version = version_;
  publish({AutoUpdateState::downloading, version});
  const auto done = download_update();
  if (done) {
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: {} downloaded and its signature verified", version);
    set_phase(Phase::Ready, version);
  } else if (done.error().kind == UpdateFailure::Kind::Signature) {
    VIRETH_WARN(kAutoUpdateTarget, "Auto update: {} failed its signature check; never installed", version);
    discard_kept_download();
    failed_versions_.insert(version);
    set_phase(Phase::Idle);
  } else {
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: downloading {} failed ({}); tried again at the next check", version,
                debug_text(done.error()));
    discard_kept_download();
    set_phase(Phase::Idle);
  }
  publish();
}

AutoUpdateTask::UpdateResult AutoUpdateTask::download_update() {
  if (!pending_) return std::unexpected(UpdateFailure::other("nothing found"));
  auto updater = s_.build_updater();
  if (!updater) return std::unexpected(classify(updater.error()));
  const auto folder = download_folder();
  if (!folder) return std::unexpected(UpdateFailure::other("no data folder to download into"));
  // A kept package is taken only when it still carries the pending release's signature.
  if (auto kept = take_kept_download(*folder, pending_->version,
                                     [&](const fs::path& package) { return updater->verify(*pending_, package).has_value(); })) {
    downloaded_ = std::move(*kept);
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: {} taken from the download kept on disk", pending_->version);
    return {};
  }
  // Written into the kept folder as it arrives: the package is never held in memory.
  const auto into = start_download(*folder);
  if (!into) return std::unexpected(UpdateFailure::other("the download folder cannot be made: " + into.error()));
  if (auto done = updater->download(*pending_, *into); !done) return std::unexpected(classify(done.error()));
  downloaded_ = keep_download(*folder, pending_->version);
  return {};
}

std::optional<std::string_view> AutoUpdateTask::wait_reason(const settings::AppSettings& settings) const {
  if (s_.is_recording()) return "recording";
  const auto quiet = dictation_quiet_time(s_.dictation_activity(), s_.clock->now());
  if (!quiet) return "dictating";
  if (*quiet < kQuietAfterDictation) return "dictated recently";
  if (s_.model_download_running()) return "downloading";
  if (s_.main_window_in_front()) return "window in front";
  if (settings.first_run_step != settings::FirstRunStep::Done) return "first run";
  return std::nullopt;
}

void AutoUpdateTask::quiet_moment(const settings::AppSettings& settings) {
  if (const auto reason = wait_reason(settings)) {
    if (last_wait_reason_ != *reason) {
      VIRETH_INFO(kAutoUpdateTarget, "Auto update: {} waits ({})", version_, *reason);
      last_wait_reason_ = std::string(*reason);
    }
    check_requested_ = false;
    publish({AutoUpdateState::ready, version_});
    return;
  }
  install();
}

void AutoUpdateTask::install() {
  const std::string version = version_;
  last_wait_reason_.reset();
  VIRETH_INFO(kAutoUpdateTarget, "Auto update: installing {} at a quiet moment", version);
  publish({AutoUpdateState::installing, version});
  auto update = std::exchange(pending_, std::nullopt);
  auto package = std::exchange(downloaded_, std::nullopt);
  const auto installed = [&]() -> UpdateResult {
    if (!update) return std::unexpected(UpdateFailure::other("nothing found"));
    if (!package) return std::unexpected(UpdateFailure::other("nothing downloaded"));
    auto updater = s_.build_updater();
    if (!updater) return std::unexpected(classify(updater.error()));
    write_relaunch_record(s_.data_dir, update->version, update->notes.value_or(""), s_.main_window_visible);
    if (auto done = updater->install(*package); !done) {
      remove_relaunch_record(s_.data_dir);
      return std::unexpected(classify(done.error()));
    }
    return {};
  }();
  if (!installed) {
    VIRETH_WARN(kAutoUpdateTarget, "Auto update: installing {} failed ({}); not retried this run", version,
                debug_text(installed.error()));
    discard_kept_download();
    failed_versions_.insert(version);
    set_phase(Phase::Idle);
    publish();
    return;
  }
  set_phase(Phase::Installing, version);
  restart_due_ = true;
}

}  // namespace vireth::auto_update
