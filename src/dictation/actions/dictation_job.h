// The shared progress record of one dictation between its stop and its end: the phase that the
// transcription task, the cancel and the orderly exit hand over to each other, the stop's data and
// the result of the recording's WAV save; the process-wide list of open jobs; and the flag that
// quitting has begun.
//
// Thread rules: a job's phase, data and save result are guarded by the job's own mutex and
// signalled on its condition variable; the list has its own mutex. The two are never held
// together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_toolkit/session_id.h"

namespace vireth::actions {

// The phases by their stored values; 0, 1 and 3 hold stop data.
enum class JobPhase : std::uint8_t {
  Stopped = 0,
  StoppedTimed = 1,
  Stopping = 2,
  StoppedAgain = 3,
  Decoding = 4,
  TakenByExit = 5,
  Done = 6,
};
bool holds_stop_data(JobPhase phase);

struct StopData {
  std::optional<std::int64_t> duration_ms;
  std::string wav_name;
  std::filesystem::path wav_path;
  std::size_t sample_count = 0;
  std::optional<audio::SessionId> session;
};

enum class WavSaveState : std::uint8_t { Unknown, Failed, Saved };

struct DictationJob {
  std::mutex mutex;
  std::condition_variable changed;
  JobPhase phase = JobPhase::Stopping;  // under `mutex`
  std::optional<StopData> data;         // under `mutex`
  WavSaveState wav = WavSaveState::Unknown;  // under `mutex`

  // Stores the data and wakes the waiters, only while Stopping; otherwise drops them.
  void set_stop_data(StopData stop);
  // Stopped, Stopping or 3 → Decoding, true; false once the exit has taken the job.
  bool begin_decode();
  // Sets the save result once and wakes the waiters.
  void set_wav_result(bool saved);
};
using DictationJobPtr = std::shared_ptr<DictationJob>;

// A new job in phase Stopping, appended to the list.
DictationJobPtr register_dictation_job();
// The jobs open now, in list order.
std::vector<DictationJobPtr> open_dictation_jobs();
// Done, waiters woken, the job out of the list.
void finish_job(const DictationJobPtr& job);

// Set when the orderly exit begins.
extern std::atomic<bool> APP_STOPPING;

}  // namespace vireth::actions
