// The transcription manager's side of transcribing a stored recording again (a history entry's
// retry, a crash recovery): the work activity, the decode on the runtime's blocking pool with
// "decode-progress" events under the caller's key, the post-processing pass and the clipboard.
//
// Thread rules: every member may be called from any thread; the services must outlive this.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "history/history_manager/post_processing.h"
#include "history/history_manager/stored_transcription.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "platform/pasteboard.h"
#include "core/runtime/runtime.h"

namespace vireth::transcription {

// Filled by `HistoryServices::stored_transcription` in src/shell/program/history_services.cpp (from
// `shell::make_history_services`); `report_failure` only with the dictation.
struct StoredRecordingServices {
  runtime::Runtime* runtime = nullptr;
  history::PostProcessingPass* post_processing = nullptr;
  platform::Pasteboard* pasteboard = nullptr;
  // Hands an engine failure to the decoding fallback (which moves later decodes to the CPU).
  std::function<void(const std::string& error)> report_failure = [](const std::string&) {};
};

class ManagerStoredTranscription final : public history::StoredTranscription {
 public:
  ManagerStoredTranscription(TranscriptionManager manager, StoredRecordingServices services)
      : manager_(std::move(manager)), services_(std::move(services)) {}

  void begin_work() override { work_in_flight_.fetch_add(1); }
  void end_work() override { work_in_flight_.fetch_sub(1); }
  // Starts the model's load, publishes the session plan, decodes on the blocking pool and waits.
  history::Result<std::string> transcribe_stored_recording(std::vector<float> samples,
                                                           const std::string& progress_key) override;
  history::Result<history::PostProcessOutcome> run_post_process_step(const std::string& text,
                                                                     bool ai_editing_requested) override;
  history::Status write_clipboard(const std::string& text) override;

  // Retries, recoveries and dictations holding the work activity now.
  int work_in_flight() const { return work_in_flight_.load(); }
  const StoredRecordingServices& services() const { return services_; }

 private:
  settings::AppSettings settings() const;

  TranscriptionManager manager_;
  StoredRecordingServices services_;
  std::atomic<int> work_in_flight_{0};
};

}  // namespace vireth::transcription
