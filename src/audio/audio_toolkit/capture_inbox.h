// What reaches the capture worker: the sample messages of the audio thread's input callback and
// the recorder's commands, in two unbounded queues behind one lock, so that the worker wakes for
// whichever comes first. Sends never wait; they fail once the worker has closed the inbox.
//
// Thread rules: any number of senders on any threads; one receiver, the worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "audio/audio_toolkit/session_id.h"

namespace vireth::audio {

// One callback's mono samples at the device rate, or the end of the stream's output.
struct CaptureMessage {
  enum class Kind : std::uint8_t { Samples, EndOfStream };
  Kind kind = Kind::Samples;
  std::vector<float> samples;
};

struct StartCmd {
  std::chrono::steady_clock::time_point sent;
  std::shared_ptr<std::atomic<std::uint64_t>> speech_samples;
  std::shared_ptr<std::atomic<bool>> gating_engaged;
  SessionId session;
  std::uint8_t gating_mode = 0;  // 0 keep every frame; 1 or 2 keep only speech
};
struct PauseCmd {};
struct ResumeCmd {};
struct StopCmd {
  std::shared_ptr<std::promise<std::vector<float>>> reply;
};
struct ShutdownCmd {};
using Cmd = std::variant<StartCmd, PauseCmd, ResumeCmd, StopCmd, ShutdownCmd>;

// The worker's request that the input callback stop sending samples and answer with one
// EndOfStream (`end_of_stream_requested`). Every request has its own number, so a callback that
// did not run between one request's end and the next still answers the next one.
//
// Thread rules: set and cleared by the worker only; read by the audio thread.
class EndOfStreamRequest {
 public:
  void set() { current_.store(++issued_, std::memory_order_relaxed); }
  void clear() { current_.store(0, std::memory_order_relaxed); }
  // The number of the request in force; 0 when none is.
  std::uint64_t current() const { return current_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> current_{0};
  std::uint64_t issued_ = 0;  // the worker's own count
};

class CaptureInbox {
 public:
  CaptureInbox() = default;
  CaptureInbox(const CaptureInbox&) = delete;
  CaptureInbox& operator=(const CaptureInbox&) = delete;

  // Senders. False when the worker has closed the inbox; the message is dropped.
  bool send_samples(CaptureMessage message);
  bool send_command(Cmd command);
  // The stream failed or its device went away: no more samples will come.
  void report_stream_failure();

  // The worker is gone: later sends fail, queued messages are dropped.
  void close();

  // ---- the worker's side
  enum class Wake : std::uint8_t { Ready, StreamFailed, Stopped };
  // Waits until a sample message or a command is queued (Ready), the stream failure is reported
  // and not yet acknowledged (StreamFailed), or a stop is requested (Stopped).
  Wake wait(std::stop_token stop);
  void acknowledge_stream_failure();
  bool stream_failed() const;
  std::optional<CaptureMessage> try_recv_samples();
  // Commands travel boxed: one pointer per queued command.
  std::unique_ptr<Cmd> try_recv_command();
  // Waits at most `timeout` for one sample message; nothing at the time-out, when the stream has
  // failed with nothing queued, or on a stop request.
  std::optional<CaptureMessage> recv_samples_for(std::chrono::milliseconds timeout, std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<CaptureMessage> samples_;
  std::deque<std::unique_ptr<Cmd>> commands_;
  bool closed_ = false;
  bool failed_ = false;
  bool failure_seen_ = false;
};

}  // namespace vireth::audio
