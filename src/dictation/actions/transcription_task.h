// The task that carries one dictation from its stop to the inserted text: stops the recording,
// saves it in the background, finishes the transcription, applies the spoken edits, runs the
// post-processing pass, hands the text to the main thread for pasting, saves the History entry
// and always fires the coordinator's finish signal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "dictation/actions/dictation_app.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "dictation/clipboard/preread.h"
#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::actions {

// What the stop hands to the task (moved into it).
struct TaskInputs {
  std::string binding;
  std::chrono::steady_clock::time_point stop_instant;
  std::chrono::steady_clock::duration key_handler{};  // the stop action's own time
  DictationJobPtr job;
  std::uint64_t session_counter = 0;  // the recording manager's counter at stop
  // The binding's dictation-activity period, absent when it held none; the task ends it when it
  // ends, or when it is dropped.
  std::optional<app_nap::AppNapGuard> app_nap_old;
  bool live_text = false;
  std::optional<std::uint64_t> caret_generation;
  bool mode_code = false;
  bool uses_llm = false;
  bool command = false;
  std::optional<clipboard::PrereadHandle> preread;
  bool first_run_try = false;
  // The coordinator's sender, taken at the stop, which the finish signal reaches: the task may
  // still run when the coordinator is gone (at exit), and its signal is then dropped.
  std::optional<coordinator::TranscriptionCoordinator> coordinator;
};

// Runs on the task runtime; every way out finishes the job and fires the finish signal.
void run_transcription_task(DictationApp& app, TaskInputs inputs);

}  // namespace vireth::actions
