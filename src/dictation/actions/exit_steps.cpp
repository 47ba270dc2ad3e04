// The dictation's exit steps.
#include "dictation/actions/exit_steps.h"

#include <future>
#include <thread>

#include "dictation/actions/dictation_job.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_finish.h"
#include "core/logging/log.h"

namespace vireth::actions {
namespace {

using Clock = std::chrono::steady_clock;

enum class Walk { Next, Deadline };

// One job of the snapshot; the job's lock is held only while its phase is read or waited on.
Walk take_or_wait(const history::HistoryManager& history, const DictationJobPtr& job, Clock::time_point deadline) {
  std::unique_lock lock(job->mutex);
  for (;;) {
    const JobPhase old = std::exchange(job->phase, JobPhase::TakenByExit);
    if (holds_stop_data(old)) {
      VIRETH_INFO(kLogTarget, "Exit: keeping the stopping recording in History (closed, no text)");
      while (job->wav == WavSaveState::Unknown) {
        if (Clock::now() >= deadline) return Walk::Deadline;
        job->changed.wait_until(lock, deadline);
      }
      const bool saved_state = job->wav == WavSaveState::Saved;
      const StopData data = job->data.value_or(StopData{});
      lock.unlock();
      const bool saved = saved_state && verify_wav_samples(data.wav_path, data.sample_count).has_value();
      insert_dictation_history(history, data.wav_name, saved, "", data.session, data.duration_ms);
      finish_job(job);
      return Walk::Next;
    }
    if (old == JobPhase::Stopping || old == JobPhase::Decoding) {
      job->phase = old;
      if (Clock::now() >= deadline) return Walk::Deadline;
      if (job->changed.wait_until(lock, deadline) == std::cv_status::timeout && job->phase == old) return Walk::Deadline;
      continue;
    }
    job->phase = old;
    return Walk::Next;
  }
}

}  // namespace

void exit_stopping_step(const history::HistoryManager& history, Clock::time_point deadline,
                        std::shared_ptr<ExitReplies> reply) {
  bool done = true;
  for (const auto& job : open_dictation_jobs()) {
    if (take_or_wait(history, job, deadline) == Walk::Deadline) {
      done = false;
      break;
    }
  }
  if (reply) reply->send({"stopping", done});
}

void exit_recording_step(DictationApp& app, Clock::time_point deadline, std::shared_ptr<ExitReplies> reply) {
  bool done = true;
  if (app.recording) {
    if (auto closed = app.recording->cancel_recording()) {
      cancel_rolling(app);
      auto record = close_open_recording(app.history, closed->binding_id, std::move(closed->samples));
      if (!record.session) record.session = closed->session;
      if (app.history) {
        // The store runs on its own thread so that the deadline bounds this step's wait.
        auto stored = std::async(std::launch::async, [history = app.history, record = std::move(record)] {
          finish_closed_recording(*history, record.samples, record.duration_ms, record.session);
        });
        done = stored.wait_until(deadline) == std::future_status::ready;
        if (!done) std::thread([s = std::move(stored)]() mutable { s.wait(); }).detach();
      }
    }
  }
  if (reply) reply->send({"recording", done});
}

}  // namespace vireth::actions
