// The services a retry or a recovery needs from the transcription manager and the dictation
// pipeline: the work activity, the transcription of stored samples with its "decode-progress"
// events, the post-processing pass and the clipboard. The transcription manager implements
// StoredTranscription (dictation/stored_recording/stored_recording.h); MissingTranscriptionManager
// serves where no transcription manager is running and answers every transcription with an error.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "history/history_manager/history_manager.h"

namespace vireth::history {

// What the dictation's post-processing pass gives back.
struct PostProcessOutcome {
  std::string transcription_text;
  std::vector<AppliedChange> applied_changes;
  std::string output_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> prompt_name;
  std::optional<std::string> prompt_id;
  bool ai_editing_requested = false;
};

// Must outlive the commands that use it; every member may be called from any thread.
class StoredTranscription {
 public:
  virtual ~StoredTranscription() = default;
  // Takes and releases the work activity (transcription work in flight); paired exactly once.
  virtual void begin_work() = 0;
  virtual void end_work() = 0;
  // The transcript of whole samples, reporting progress under `progress_key`; the error is the
  // engine's text or "Transcription task panicked: <task error>".
  virtual Result<std::string> transcribe_stored_recording(std::vector<float> samples, const std::string& progress_key) = 0;
  virtual Result<PostProcessOutcome> run_post_process_step(const std::string& text, bool ai_editing_requested) = 0;
  virtual Status write_clipboard(const std::string& text) = 0;
};

inline constexpr std::string_view kNoTranscriptionManager = "The transcription manager is not available";

class MissingTranscriptionManager final : public StoredTranscription {
 public:
  void begin_work() override { ++work_in_flight_; }
  void end_work() override { --work_in_flight_; }
  Result<std::string> transcribe_stored_recording(std::vector<float>, const std::string&) override {
    return std::unexpected(std::string(kNoTranscriptionManager));
  }
  Result<PostProcessOutcome> run_post_process_step(const std::string&, bool) override {
    return std::unexpected(std::string(kNoTranscriptionManager));
  }
  Status write_clipboard(const std::string&) override { return std::unexpected(std::string("no clipboard")); }
  int work_in_flight() const { return work_in_flight_; }

 private:
  std::atomic<int> work_in_flight_{0};
};

// Holds the work activity for its lifetime, so that every way out releases it once.
class WorkActivity {
 public:
  explicit WorkActivity(StoredTranscription& t) : t_(t) { t_.begin_work(); }
  ~WorkActivity() { t_.end_work(); }
  WorkActivity(const WorkActivity&) = delete;
  WorkActivity& operator=(const WorkActivity&) = delete;

 private:
  StoredTranscription& t_;
};

}  // namespace vireth::history
