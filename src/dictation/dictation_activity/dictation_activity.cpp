// The counted activity assertion and the dictation-activity record.
#include "dictation/dictation_activity/dictation_activity.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/logging/log.h"

namespace vireth::app_nap {
namespace {

std::atomic<platform::ProcessActivity*> service{nullptr};

struct Assertion {
  std::mutex mutex;
  std::uint64_t holders = 0;              // under mutex
  std::optional<std::uint64_t> token;     // under mutex; present exactly while the activity is open
};
Assertion& assertion() {
  static Assertion a;
  return a;
}

struct ActivityRecord {
  std::mutex mutex;
  DictationActivity value;  // under mutex
};
std::atomic<runtime::Clock*> activity_clock{nullptr};  // none: the steady clock

runtime::Clock& record_clock() {
  auto* clock = activity_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : runtime::steady_clock();
}

ActivityRecord& activity_record() {
  static ActivityRecord r;
  return r;
}

platform::ProcessActivity& required_service() {
  auto* s = service.load(std::memory_order_acquire);
  if (!s) {
    std::fputs("vireth: the activity service was not installed before the first hold\n", stderr);
    std::abort();
  }
  return *s;
}

}  // namespace

void set_activity_service(platform::ProcessActivity* activity) { service.store(activity, std::memory_order_release); }

void hold_off_app_nap() {
  auto& a = assertion();
  std::lock_guard lock(a.mutex);
  if (a.holders++ != 0) return;
  auto& s = required_service();
  const auto token = s.begin_activity(platform::kUserInitiatedAllowingIdleSystemSleep, kActivityReason);
  if (a.token) s.end_activity(*a.token);
  a.token = token;
  VIRETH_DEBUG(kLogTarget, "App Nap: held off");
}

void allow_app_nap(bool ends_activity) {
  if (ends_activity) {
    auto& r = activity_record();
    std::lock_guard lock(r.mutex);
    if (r.value.count > 0) --r.value.count;
    r.value.last_end = record_clock().now();
  }
  auto& a = assertion();
  std::lock_guard lock(a.mutex);
  const auto before = a.holders;
  if (a.holders > 0) --a.holders;
  if (before > 1) return;
  const auto token = std::exchange(a.token, std::nullopt);
  if (!token) return;
  required_service().end_activity(*token);
  VIRETH_DEBUG(kLogTarget, "App Nap: allowed again");
}

std::uint64_t app_nap_holders() {
  auto& a = assertion();
  std::lock_guard lock(a.mutex);
  return a.holders;
}

void begin_dictation_activity() {
  auto& r = activity_record();
  std::lock_guard lock(r.mutex);
  ++r.value.count;
}

DictationActivity dictation_activity() {
  auto& r = activity_record();
  std::lock_guard lock(r.mutex);
  return r.value;
}

void set_dictation_activity_clock(runtime::Clock* clock) {
  activity_clock.store(clock, std::memory_order_release);
}

std::optional<runtime::Clock::duration> since_last_dictation() {
  const auto activity = dictation_activity();
  if (activity.count > 0) return std::nullopt;
  if (!activity.last_end) return runtime::Clock::duration::max();
  return record_clock().now() - *activity.last_end;
}

AppNapGuard::AppNapGuard(bool ends_activity) : ends_activity_(ends_activity), held_(true) { hold_off_app_nap(); }

AppNapGuard& AppNapGuard::operator=(AppNapGuard&& other) noexcept {
  if (this != &other) {
    release();
    ends_activity_ = other.ends_activity_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void AppNapGuard::release() {
  if (!std::exchange(held_, false)) return;
  allow_app_nap(ends_activity_);
}

}  // namespace vireth::app_nap
