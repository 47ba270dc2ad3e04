// The coordinator's channel, its thread and the dictation state machine it runs.
#include "transcription/transcription_coordinator/coordinator.h"

#include <thread>

#include "core/logging/log.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::coordinator {

using Duration = runtime::Clock::duration;
using Instant = runtime::Clock::time_point;
using namespace std::chrono_literals;

namespace {

struct Ready {};
struct Recording {
  std::string binding_id;
};
struct Finishing {
  Instant stopped_at;
  Instant deadline;
};
using State = std::variant<Ready, Recording, Finishing>;

std::string_view state_name(const State& s) {
  if (std::holds_alternative<Ready>(s)) return "Ready";
  if (std::holds_alternative<Recording>(s)) return "Recording";
  return "Finishing";
}

template <class D>
long long whole(Duration d) {
  return d.count() < 0 ? 0 : static_cast<long long>(std::chrono::duration_cast<D>(d).count());
}

// The state machine, owned by the coordinator thread alone.
class Machine {
 public:
  Machine(CoordinatorServices& services, const TranscriptionCoordinator& self) : s_(services), self_(self) {}

  void run(runtime::Channel<CoordinatorMessage>& channel) {
    for (;;) {
      std::variant<CoordinatorMessage, runtime::RecvError> got = runtime::RecvError::timeout;
      if (const auto* f = std::get_if<Finishing>(&state_)) {
        const auto left = f->deadline - now();
        if (left <= Duration::zero()) {
          guarded([&] { deadline_passed(); });
          continue;
        }
        // The clock may be a test's: wake often enough to see it move.
        got = channel.receive_for(std::min<Duration>(left, 50ms));
      } else {
        got = channel.receive_for(1s);
      }
      if (auto* error = std::get_if<runtime::RecvError>(&got)) {
        if (*error == runtime::RecvError::closed) break;
        continue;
      }
      guarded([&] { handle(std::get<CoordinatorMessage>(got)); });
    }
    VIRETH_DEBUG(kLogTarget, "Transcription coordinator exited");
  }

 private:
  Instant now() const { return s_.clock->now(); }

  // A failure inside a handler is logged and the coordinator keeps serving.
  template <class F>
  void guarded(F&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      VIRETH_ERROR(kLogTarget, "Transcription coordinator panicked: {}", e.what());
    } catch (...) {
      VIRETH_ERROR(kLogTarget, "Transcription coordinator panicked: {}", "unknown panic");
    }
    s_.on_handled(state_name(state_));
  }

  void handle(const CoordinatorMessage& message) {
    if (const auto* input = std::get_if<InputMessage>(&message)) {
      input->is_pressed ? press(*input) : release(*input);
    } else if (const auto* cancel = std::get_if<CancelMessage>(&message)) {
      if (std::holds_alternative<Finishing>(state_)) return;
      if (std::holds_alternative<Recording>(state_) || cancel->recording_was_active) state_ = Ready{};
    } else {
      if (std::holds_alternative<Finishing>(state_)) VIRETH_DEBUG(kLogTarget, "Dictation finished; ready for the next press");
      state_ = Ready{};
    }
  }

  void deadline_passed() {
    const auto& f = std::get<Finishing>(state_);
    VIRETH_WARN(kLogTarget,
                "Dictation pipeline: no finish signal {} s after stop; back to Ready (the recording stays saved)",
                whole<std::chrono::seconds>(now() - f.stopped_at));
    state_ = Ready{};
    fire_pending_coordinator_signal(&self_, *s_.finish_slot);
    try {
      std::thread([is_recording = s_.is_recording, reset = s_.reset_tray_and_overlay] {
        // A new dictation already owns the tray and the overlay.
        if (is_recording().value_or(false)) return;
        reset();
      }).detach();
    } catch (const std::system_error& e) {
      VIRETH_ERROR(kLogTarget, "Could not reset the tray and overlay after the deadline: {}", e.what());
    }
  }

  void release(const InputMessage& m) {
    const auto* rec = std::get_if<Recording>(&state_);
    if (rec == nullptr || !m.push_to_talk || rec->binding_id != m.binding_id) return;
    stop(m.binding_id, m.source);
    started_at_.reset();
  }

  void press(const InputMessage& m) {
    const auto t = now();
    if (last_press_ && t - *last_press_ < kDebounce) {
      VIRETH_DEBUG(kLogTarget, "Debounced press for '{}'", m.binding_id);
      return;
    }
    if (std::holds_alternative<Ready>(state_) && s_.reading_aloud()) {
      if (!reading_stop_press_ || t - *reading_stop_press_ < kReadingGrace) {
        s_.stop_reading_aloud();
        if (!reading_stop_press_) reading_stop_press_ = t;
        VIRETH_INFO(kLogTarget, "Shortcut: the press stopped the reading aloud");
        last_press_ = t;
        return;
      }
      VIRETH_WARN(kLogTarget, "Shortcut: the reading aloud did not stop after a press; recording anyway");
      s_.stop_reading_aloud();
    }
    dispatch(m);
    reading_stop_press_.reset();
    last_press_ = now();
  }

  void dispatch(const InputMessage& m) {
    if (std::holds_alternative<Ready>(state_)) {
      start(m.binding_id, m.source);
      started_at_ = now();
      return;
    }
    const auto* rec = std::get_if<Recording>(&state_);
    if (m.push_to_talk) {
      if (rec == nullptr && s_.page_read_waiting()) s_.finish_page_read();
      return;
    }
    if (rec != nullptr && rec->binding_id == m.binding_id) {
      stop(m.binding_id, m.source);
      started_at_.reset();
      return;
    }
    if (rec != nullptr && m.source == "answer_card") {
      VIRETH_INFO(kLogTarget, "Answer card: the mic button stopped the recording in progress");
      const std::string binding = rec->binding_id;
      stop(binding, "answer_card");
      started_at_.reset();
      return;
    }
    if (s_.page_read_waiting()) {
      s_.finish_page_read();
      VIRETH_DEBUG(kLogTarget, "Press for '{}' finished a screen read", m.binding_id);
    } else if (const auto* f = std::get_if<Finishing>(&state_)) {
      VIRETH_INFO(kLogTarget,
                  "Shortcut press ignored: the last dictation is still finishing ({} ms since stop; back to Ready in "
                  "{} s at the latest)",
                  whole<std::chrono::milliseconds>(now() - f->stopped_at), whole<std::chrono::seconds>(f->deadline - now()));
    } else {
      VIRETH_INFO(kLogTarget, "Shortcut press ignored: another recording is running");
    }
  }

  void start(const std::string& binding, const std::string& source) {
    auto* action = s_.find_action(binding);
    if (action == nullptr) {
      VIRETH_WARN(kLogTarget, "No action in ACTION_MAP for '{}'", binding);
      return;
    }
    action->start(binding, source);
    if (s_.is_recording().value_or(false)) {
      state_ = Recording{binding};
    } else {
      VIRETH_DEBUG(kLogTarget, "Start for '{}' did not begin recording; staying idle", binding);
    }
  }

  void stop(const std::string& binding, const std::string& source) {
    auto* action = s_.find_action(binding);
    if (action == nullptr) {
      VIRETH_WARN(kLogTarget, "No action in ACTION_MAP for '{}'", binding);
      return;
    }
    const Duration recorded = started_at_ ? now() - *started_at_ : Duration::zero();
    action->stop(binding, source);
    const auto stopped = now();
    const auto limit = finishing_deadline(recorded);
    const auto deadline = stopped.time_since_epoch() > Instant::max().time_since_epoch() - limit ? Instant::max()
                                                                                                   : stopped + limit;
    state_ = Finishing{stopped, deadline};
  }

  CoordinatorServices& s_;
  const TranscriptionCoordinator& self_;
  State state_ = Ready{};
  std::optional<Instant> last_press_, started_at_, reading_stop_press_;
};

}  // namespace

bool reading_aloud_active() { return voice::reading_aloud_active(); }

void stop_process_reading_aloud() { voice::stop_reading_aloud(); }

Duration finishing_deadline(Duration recording_time) {
  const Duration minimum = kMinimumFinishDeadline;
  if (recording_time <= Duration::zero()) return minimum;
  if (recording_time > Duration::max() / 4) return Duration::max();
  return std::max(minimum, recording_time * 4);
}

struct TranscriptionCoordinator::Owner {
  std::shared_ptr<runtime::Channel<CoordinatorMessage>> channel;
  std::thread thread;
  ~Owner() {
    channel->close();
    if (thread.joinable()) thread.join();
  }
};

std::expected<TranscriptionCoordinator, std::string> TranscriptionCoordinator::create(CoordinatorServices services) {
  auto channel = std::make_shared<runtime::Channel<CoordinatorMessage>>();
  auto owner = std::make_shared<Owner>();
  owner->channel = channel;
  try {
    owner->thread = std::thread([channel, services = std::move(services)]() mutable {
      // The thread's own view sends without keeping the channel open.
      const TranscriptionCoordinator self(channel, nullptr);
      Machine(services, self).run(*channel);
    });
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "failed to spawn thread: {}", e.what());
    return std::unexpected(std::string("failed to spawn thread: ") + e.what());
  }
  return TranscriptionCoordinator(channel, owner);
}

void TranscriptionCoordinator::enqueue(CoordinatorMessage message) const {
  if (!channel_->send(std::move(message))) VIRETH_WARN(kLogTarget, "Transcription coordinator channel closed");
}

void TranscriptionCoordinator::send(std::string_view binding_id, std::string_view source, bool is_pressed,
                                    bool push_to_talk) const {
  enqueue(InputMessage{std::string(binding_id), std::string(source), is_pressed, push_to_talk});
}
void TranscriptionCoordinator::send_cancel(bool recording_was_active) const {
  enqueue(CancelMessage{recording_was_active});
}
void TranscriptionCoordinator::send_finished() const { enqueue(FinishedMessage{}); }

}  // namespace vireth::coordinator
