// The cells every copy of the transcription manager shares (internal to the manager's files).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transcription/transcription_manager/transcription_manager.h"

namespace vireth::transcription {

struct ManagerState {
  ManagerState(TranscriptionContext c, std::shared_ptr<model::ModelManager> m)
      : context(std::move(c)), models(std::move(m)) {}

  // Clears `is_loading` and wakes every waiter.
  void finish_loading();

  TranscriptionContext context;
  std::shared_ptr<model::ModelManager> models;

  std::mutex engine_mutex;
  std::optional<LoadedEngine> engine;
  std::mutex native_mutex;
  NativeModelPtr native_model;
  std::mutex current_mutex;
  std::optional<std::string> current_model_id;

  std::atomic<std::uint64_t> last_activity_ms{0};
  std::atomic<bool> shutdown{false};
  std::mutex shutdown_mutex;
  std::condition_variable shutdown_cv;

  std::mutex loading_mutex;
  bool is_loading = false;  // under loading_mutex
  int load_threads = 0;     // under loading_mutex: asynchronous loads still running
  std::condition_variable loading_done;

  std::atomic<bool> reload_pending{false};
  std::atomic<std::uint64_t> engine_holder{0};
  std::atomic<std::uint64_t> rolling_runs{0};

  std::shared_ptr<LiveStreamFeed> stream_control = std::make_shared<LiveStreamFeed>();
  std::atomic<bool> stream_flag{false};
  std::atomic<std::uint64_t> next_stream_id{1};
  std::atomic<std::uint64_t> active_stream_id{0};
  std::mutex stream_result_mutex;
  std::optional<LiveStreamRecord> stream_result;
};

// The idle watcher's thread body: one pass every tick until `shutdown`.
void run_idle_watcher(const TranscriptionManager& manager, ManagerState& state);

}  // namespace vireth::transcription
