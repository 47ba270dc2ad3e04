// The dictation jobs and their list.
#include "dictation/actions/dictation_job.h"

#include <algorithm>

namespace vireth::actions {
namespace {

struct JobList {
  std::mutex mutex;
  std::vector<DictationJobPtr> jobs;
};
JobList& job_list() {
  static JobList list;
  return list;
}

}  // namespace

std::atomic<bool> APP_STOPPING{false};

bool holds_stop_data(JobPhase phase) {
  return phase == JobPhase::Stopped || phase == JobPhase::StoppedTimed || phase == JobPhase::StoppedAgain;
}

void DictationJob::set_stop_data(StopData stop) {
  {
    std::lock_guard lock(mutex);
    if (phase != JobPhase::Stopping) return;
    phase = stop.duration_ms ? JobPhase::StoppedTimed : JobPhase::Stopped;
    data = std::move(stop);
  }
  changed.notify_all();
}

bool DictationJob::begin_decode() {
  std::lock_guard lock(mutex);
  if (holds_stop_data(phase) || phase == JobPhase::Stopping) {
    phase = JobPhase::Decoding;
    return true;
  }
  return false;
}

void DictationJob::set_wav_result(bool saved) {
  {
    std::lock_guard lock(mutex);
    if (wav != WavSaveState::Unknown) return;
    wav = saved ? WavSaveState::Saved : WavSaveState::Failed;
  }
  changed.notify_all();
}

DictationJobPtr register_dictation_job() {
  auto job = std::make_shared<DictationJob>();
  auto& list = job_list();
  std::lock_guard lock(list.mutex);
  list.jobs.push_back(job);
  return job;
}

std::vector<DictationJobPtr> open_dictation_jobs() {
  auto& list = job_list();
  std::lock_guard lock(list.mutex);
  return list.jobs;
}

void finish_job(const DictationJobPtr& job) {
  if (!job) return;
  {
    std::lock_guard lock(job->mutex);
    job->phase = JobPhase::Done;
  }
  job->changed.notify_all();
  auto& list = job_list();
  std::lock_guard lock(list.mutex);
  std::erase(list.jobs, job);
}

}  // namespace vireth::actions
