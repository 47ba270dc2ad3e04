// The counted activity assertion around dictation work: while a dictation records, transcribes
// and pastes with another application in front, the system is told that this is user-initiated
// work (on macOS so that App Nap leaves the process alone; on Linux the platform's assertion is a
// token only). Overlapping holders share one assertion: the first opens it, the last closes it.
// Also the dictation-activity record that the self-update waits on.
//
// Thread rules: every function may be called from any thread. Two locks: the dictation-activity
// lock is taken before, and never together with, the assertion's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/runtime/clock.h"
#include "platform/activity.h"

namespace vireth::app_nap {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::app_nap::imp";
inline constexpr std::string_view kActivityReason = "Recording or transcribing a dictation";

// Installs the platform service the assertion is begun on; set-up calls it before any dictation.
// `activity` must outlive every later hold. A hold without a service is a programming error and
// stops the process.
void set_activity_service(platform::ProcessActivity* activity);

// Adds one holder; the first holder begins the activity (debug "App Nap: held off").
void hold_off_app_nap();
// When `ends_activity`, first closes one dictation-activity period; then removes one holder and
// ends the activity when none remains (debug "App Nap: allowed again"). Without a holder the
// count stays 0 and nothing else happens.
void allow_app_nap(bool ends_activity);

// The number of holders now.
std::uint64_t app_nap_holders();

// The dictation-activity record: periods begun by the dictation pipeline after its hold, ended
// by allow_app_nap(true).
struct DictationActivity {
  std::uint64_t count = 0;
  std::optional<std::chrono::steady_clock::time_point> last_end;  // none until a period ended
};
void begin_dictation_activity();
DictationActivity dictation_activity();
// The clock the record's instants are read from (the steady clock until set); `clock` must live
// as long as the process.
void set_dictation_activity_clock(runtime::Clock* clock);
// How long ago the last dictation period ended: none while a period is open, the largest
// duration when none has ended yet.
std::optional<runtime::Clock::duration> since_last_dictation();

// One hold, let go exactly once: on release() or when the guard goes, whichever comes first.
// Moving the guard moves the obligation.
class AppNapGuard {
 public:
  // Holds off at once.
  explicit AppNapGuard(bool ends_activity);
  ~AppNapGuard() { release(); }
  AppNapGuard(AppNapGuard&& other) noexcept : ends_activity_(other.ends_activity_), held_(other.held_) {
    other.held_ = false;
  }
  AppNapGuard& operator=(AppNapGuard&& other) noexcept;
  AppNapGuard(const AppNapGuard&) = delete;
  AppNapGuard& operator=(const AppNapGuard&) = delete;

  void release();

 private:
  bool ends_activity_ = false;
  bool held_ = false;
};

}  // namespace vireth::app_nap
