// What a dictation leaves per binding between its start and the end of its task: the recording's
// start instant, the session identifier of its recovery file and whether it holds the activity
// that keeps the process awake; the thread that forces the recovery file to disk once a second;
// closing a recording outside the normal stop and keeping such a recording in History; and the
// names of saved recordings.
//
// Thread rules: each map has its own mutex, held for one insert, lookup or removal; no two are
// held together. `finish_closed_recording` does file work: never on the main or coordinator
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dictation/actions/dictation_job.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "audio/audio_toolkit/session_id.h"
#include "history/history_manager/history_manager.h"

namespace vireth::actions {

// One value per binding; inserting replaces an older value.
template <class V>
class BindingRecord {
 public:
  // Gives the old value.
  std::optional<V> insert(const std::string& binding, V value) {
    std::lock_guard lock(mutex_);
    auto old = take_locked(binding);
    values_.insert_or_assign(binding, std::move(value));
    return old;
  }
  std::optional<V> take(const std::string& binding) {
    std::lock_guard lock(mutex_);
    return take_locked(binding);
  }
  std::optional<V> get(const std::string& binding) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(binding);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool contains(const std::string& binding) const {
    std::lock_guard lock(mutex_);
    return values_.contains(binding);
  }
  bool contains_value(const V& value) const {
    std::lock_guard lock(mutex_);
    for (const auto& [_, v] : values_)
      if (v == value) return true;
    return false;
  }

 private:
  std::optional<V> take_locked(const std::string& binding) {
    const auto it = values_.find(binding);
    if (it == values_.end()) return std::nullopt;
    V v = std::move(it->second);
    values_.erase(it);
    return v;
  }
  mutable std::mutex mutex_;
  std::map<std::string, V> values_;
};

BindingRecord<std::chrono::steady_clock::time_point>& RECORDING_STARTS();
BindingRecord<audio::SessionId>& SESSION_IDS();
// The dictation-activity period of a started dictation; replacing or taking an entry out and
// dropping it ends that period.
BindingRecord<app_nap::AppNapGuard>& APP_NAP_HOLDS();

// Begins a dictation-activity period: holds App Nap off (the shell's one counted activity), then
// counts the period in the dictation-activity record. The guard ends the period exactly once
// (`allow_app_nap` with true) when it is released or dropped.
[[nodiscard]] app_nap::AppNapGuard bump_session_counter();

// Whether `session` is still a value of SESSION_IDS.
bool session_still_registered(const audio::SessionId& session);

// Thread body: while the session is registered, forces the recovery file to disk once a second.
// The first failure that is not a missing file logs "Recovery WAV not synced to disk ({});
// retrying each second"; later failures are not logged.
void sync_recovery_wav_loop(std::filesystem::path path, audio::SessionId session,
                            std::chrono::milliseconds period = std::chrono::seconds(1));

// "vireth-{}.wav" with the Unix seconds; a name given out before in this process, or a file
// already in `folder`, moves on to the next second so that two saves never share a name.
std::string next_recording_name(const std::filesystem::path& folder);

// Reads the WAV back and compares its sample count: "WAV sample count mismatch: expected {}, got {}".
std::expected<void, std::string> verify_wav_samples(const std::filesystem::path& path, std::size_t expected);

struct ClosedRecording {
  std::optional<std::int64_t> duration_ms;
  std::vector<float> samples;
  const history::HistoryManager* history = nullptr;
  std::optional<audio::SessionId> session;
};

// Takes the binding's session identifier, start instant, session plan and hold out.
ClosedRecording close_open_recording(const history::HistoryManager* history, const std::string& binding,
                                     std::vector<float> samples);

// Writes the samples as a recording and keeps it in History as a closed entry without text.
// Without samples: "Closed recording has no samples; its recovery WAV stays". The caller
// finishes the dictation's job afterwards.
void finish_closed_recording(const history::HistoryManager& history, std::span<const float> samples,
                             std::optional<std::int64_t> duration_ms, const std::optional<audio::SessionId>& session);

}  // namespace vireth::actions
