// The per-binding records of a dictation, the recovery sync loop and closed recordings.
#include "dictation/actions/session_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "dictation/actions/capture_path.h"
#include "dictation/actions/history_handoff.h"
#include "core/private_files/private_files.h"
#include "transcription/session_switches/session_switches.h"
#include "audio/audio_toolkit/live_sessions.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"

namespace vireth::actions {

BindingRecord<std::chrono::steady_clock::time_point>& RECORDING_STARTS() {
  static BindingRecord<std::chrono::steady_clock::time_point> record;
  return record;
}
BindingRecord<audio::SessionId>& SESSION_IDS() {
  static BindingRecord<audio::SessionId> record;
  return record;
}
BindingRecord<app_nap::AppNapGuard>& APP_NAP_HOLDS() {
  // Never destroyed: a period still filed when the process ends needs no release.
  static auto* record = new BindingRecord<app_nap::AppNapGuard>;
  return *record;
}

app_nap::AppNapGuard bump_session_counter() {
  app_nap::AppNapGuard period(true);
  app_nap::begin_dictation_activity();
  return period;
}

bool session_still_registered(const audio::SessionId& session) { return SESSION_IDS().contains_value(session); }

namespace {

// Opens, flushes to permanent storage and closes; an interrupted call is retried.
std::expected<void, int> flush_file(const std::filesystem::path& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  if (err != 0) return std::unexpected(err);
  return {};
}

}  // namespace

void sync_recovery_wav_loop(std::filesystem::path path, audio::SessionId session, std::chrono::milliseconds period) {
  bool failed_once = false;
  while (session_still_registered(session)) {
    std::this_thread::sleep_for(period);  // resumes after interruptions with the time left
    if (!session_still_registered(session)) break;
    if (auto flushed = flush_file(path); !flushed) {
      if (!failed_once && flushed.error() != ENOENT)
        VIRETH_WARN(kLogTarget, "Recovery WAV not synced to disk ({}); retrying each second",
                    std::strerror(flushed.error()));
      failed_once = true;
    }
  }
}

std::string next_recording_name(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::int64_t> given;
  std::lock_guard lock(mutex);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (;; ++seconds) {
    const std::string name = fmt::format("vireth-{}.wav", seconds);
    std::error_code ec;
    if (given.contains(seconds) || std::filesystem::exists(folder / name, ec)) continue;
    given.insert(seconds);
    return name;
  }
}

std::expected<void, std::string> verify_wav_samples(const std::filesystem::path& path, std::size_t expected) {
  auto reader = audio::open_wav_reader(path);
  if (!reader) return std::unexpected(reader.error());
  if (reader->len() != expected)
    return std::unexpected(fmt::format("WAV sample count mismatch: expected {}, got {}", expected, reader->len()));
  return {};
}

ClosedRecording close_open_recording(const history::HistoryManager* history, const std::string& binding,
                                     std::vector<float> samples) {
  ClosedRecording closed;
  closed.session = SESSION_IDS().take(binding);
  if (const auto started = RECORDING_STARTS().take(binding)) {
    closed.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *started).count();
  }
  (void)SESSION_PLANS().take(binding);
  (void)APP_NAP_HOLDS().take(binding);  // dropping the guard ends the dictation-activity period
  closed.samples = std::move(samples);
  closed.history = history;
  return closed;
}

void finish_closed_recording(const history::HistoryManager& history, std::span<const float> samples,
                             std::optional<std::int64_t> duration_ms, const std::optional<audio::SessionId>& session) {
  // However it ends, the closed recording is no longer being saved.
  const auto leave = [&session] {
    if (session) audio::leave_live_session(*session);
  };
  if (samples.empty()) {
    leave();
    VIRETH_WARN(kLogTarget, "Closed recording has no samples; its recovery WAV stays");
    return;
  }
  const auto folder = history.paths().recordings;
  (void)files::make_private_folder(folder);  // a folder that cannot be made fails the save below
  const std::string name = next_recording_name(folder);
  const auto path = folder / name;
  auto written = audio::save_wav_file(path, samples);
  if (written) written = verify_wav_samples(path, samples.size());
  if (!written) VIRETH_WARN(kLogTarget, "Failed to save WAV file: {}", written.error());
  insert_dictation_history(history, name, written.has_value(), "", session, duration_ms);
  leave();
}

}  // namespace vireth::actions
