// Script evaluation in the application's pages for the self-tests. A page cannot hand a script's
// result back directly, so the script emits it as an application event that carries the
// evaluation's number (nonce); a listener on the application's events keeps the payloads of its
// one event name on a queue, and the evaluation waits on the queue for the reply with its nonce.
//
// Each channel (this one, "vireth-selftest-eval", and the page probe's) lives from its first use to
// the end of the process, with its own queue, listener and nonce counter; the two never share
// replies. Replies that come after their evaluation gave up stay queued until the next one drains
// the queue.
//
// Thread rules: any thread. The receiving end is locked for the whole of one evaluation, so
// evaluations on one channel run one after the other; the listener only queues.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/events/events.h"
#include "core/runtime/clock.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr std::string_view kEvalEvent = "vireth-selftest-eval";

class ReplyChannel {
 public:
  explicit ReplyChannel(std::string event);

  const std::string& event() const { return event_; }
  // The listener to add to the application's events: it queues the payload text of every event
  // of this channel's name and ignores the rest.
  std::shared_ptr<events::Sink> listener() const { return listener_; }
  // The value before the increment; unique within the process for this channel.
  std::uint64_t next_nonce() { return nonce_.fetch_add(1); }
  // Held for the whole of one evaluation.
  std::unique_lock<std::mutex> lock_receiver() { return std::unique_lock(receiver_); }

  // Discards every reply waiting.
  void drain();
  // The next reply, waiting at most `limit` of `clock`; none when none came.
  std::optional<std::string> receive(runtime::Clock& clock, runtime::Clock::duration limit);

  enum class ErrorReplies { End, Skip };
  // Receives in slices of at most 100 ms until `limit` has passed since `start` and returns the first
  // reply that is a JSON object whose "nonce" is `nonce` (a reply with an "error" key ends the wait
  // with it, or, with Skip, is passed over like a reply of another nonce); none when none came.
  std::optional<nlohmann::json> wait_reply(runtime::Clock& clock, runtime::Clock::time_point start,
                                           runtime::Clock::duration limit, std::uint64_t nonce, ErrorReplies errors);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> replies;
  };
  class Listener;

  std::string event_;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<events::Sink> listener_;
  std::mutex receiver_;
  std::atomic<std::uint64_t> nonce_{0};
};

// The script that runs `body` as the body of an asynchronous function in the page and emits
// {"nonce", "r"} with its result (no "r" when it returned nothing) or {"nonce", "error"} with what
// it threw, through the page bridge's emit.
std::string eval_wrapper_script(std::string_view event, std::uint64_t nonce, std::string_view body);

// The channel "vireth-selftest-eval", made and added to `bus` at the first call (once, also under
// concurrent first calls); later calls get the same channel whatever bus they name.
ReplyChannel& eval_channel(events::EventBus& bus);

// Runs `body` in the page of the window `label` ("answer_card", "main") and gives its result as
// JSON: nothing when there is no such window (at once, no nonce used), the script cannot be handed
// over, the body threw, it returned nothing, or no reply came within 3 s of the hand-over.
std::optional<nlohmann::json> evaluate_in_window(const SelftestHost& host, std::string_view label, std::string_view body);

}  // namespace vireth::learn_selftest
