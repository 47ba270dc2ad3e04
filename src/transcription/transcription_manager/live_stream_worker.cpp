// The live stream worker: borrows the engine for the whole stream, feeds it the captured blocks,
// shows committed and tentative text as "stream-text-event", and at the stop finalises the
// stream, leaves its record, returns the engine and replies with the final text.
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "transcription/transcription_manager/engine_runs.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcription/transcription_manager/manager_state.h"
#include "transcription/transcription_manager/stream_events.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

// Receives and drops frames until a control message arrives or every sender is gone; a
// finalise is answered with no text.
void drain_stream_input(StreamChannel& input) {
  for (;;) {
    auto got = input.receive_for(1s);
    if (auto* e = std::get_if<runtime::RecvError>(&got)) {
      if (*e == runtime::RecvError::closed) return;
      continue;
    }
    auto& message = std::get<StreamInput>(got);
    if (message.kind == StreamInput::Kind::Frames) continue;
    if (message.kind == StreamInput::Kind::Finalize) message.reply->send(std::nullopt);
    return;
  }
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ", ";
    out += '"';
    for (char c : log::escaped(item)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

struct Stats {
  Steady::duration compute{};
  std::uint64_t frames = 0, updates = 0, samples = 0;
  tb::StreamUpdate last;
  Steady::time_point started = Steady::now(), last_log = Steady::now();

  double streamed() const { return static_cast<double>(samples) / 16000.0; }
  double compute_seconds() const { return std::chrono::duration<double>(compute).count(); }
  double rtf() const { return compute_seconds() > 0 ? streamed() / compute_seconds() : 0.0; }
  std::string figures() const {
    return fmt::format("input_received={:.2f}s, committed_audio={:.2f}s, buffered={}ms, revision={}, {} frames fed, {} "
                       "updates emitted",
                       static_cast<double>(last.received_ms) / 1000.0, static_cast<double>(last.processed_ms) / 1000.0,
                       last.pending_ms, last.revision, frames, updates);
  }
};

class StreamWorker {
 public:
  StreamWorker(TranscriptionManager manager, ManagerState& state, std::shared_ptr<StreamChannel> input, std::uint64_t id)
      : m_(std::move(manager)), s_(state), input_(std::move(input)), id_(id) {}

  void run() {
    stream();
    if (s_.active_stream_id.load() == id_) s_.stream_flag.store(false, std::memory_order_release);
    auto expected = id_;
    s_.engine_holder.compare_exchange_strong(expected, 0);
    expected = id_;
    s_.active_stream_id.compare_exchange_strong(expected, 0);
  }

 private:
  void give_up() {
    s_.stream_control->close_input();
    drain_stream_input(*input_);
  }

  void stream() {
    while (m_.is_loading()) m_.wait_for_load(1s);
    const std::string model_id = m_.current_model().value_or("");
    std::uint64_t free = 0;
    if (!s_.engine_holder.compare_exchange_strong(free, id_)) {
      VIRETH_WARN(kLogTarget, "Live preview: another worker already holds the transcription engine");
      give_up();
      return;
    }
    std::optional<LoadedEngine> engine;
    {
      auto slot = m_.lock_engine();
      engine = std::exchange(*slot, std::nullopt);
    }
    if (!engine) {
      VIRETH_INFO(kLogTarget,
                  "Live preview: model '{}' was unloaded before streaming could begin; falling back to batch "
                  "transcription",
                  model_id);
      auto expected = id_;
      s_.engine_holder.compare_exchange_strong(expected, 0);
      give_up();
      return;
    }
    auto* native = std::get_if<NativeEngine>(&*engine);
    if (native == nullptr) {
      VIRETH_INFO(kLogTarget,
                  "Live preview: model '{}' is not a transcribe model; streaming is unavailable, using batch "
                  "transcription",
                  model_id);
      m_.return_engine(std::move(*engine), model_id);
      give_up();
      return;
    }
    const auto& model = *native->model;
    const auto& caps = model.capabilities;
    VIRETH_INFO(kLogTarget,
                "Live preview: model '{}' arch='{}' variant='{}' supports_streaming={} supports_translate={} languages={}",
                log::escaped(model_id), log::escaped(model.arch), log::escaped(model.variant), caps.streaming != 0, caps.translate != 0, quoted_list(caps.languages));
    if (caps.streaming == 0) {
      m_.return_engine(std::move(*engine), model_id);
      give_up();
      return;
    }
    settings::AppSettings settings;
    if (s_.context.store != nullptr)
      if (auto read = s_.context.store->get_settings()) settings = *read;
    auto options = native_run_options(model, settings, language_for(m_, settings, model_id, model));
    options.whisper.reset();  // a stream carries no initial prompt
    auto begun = native->session.begin_stream(options);
    if (!begun) {
      VIRETH_ERROR(kLogTarget, "Failed to begin stream: {}", begun.error().message);
      m_.return_engine(std::move(*engine), model_id);
      drain_stream_input(*input_);
      return;
    }
    std::optional<tb::Stream> stream = std::move(*begun);
    s_.stream_flag.store(true, std::memory_order_release);
    m_.touch_activity();
    VIRETH_INFO(kLogTarget, "Live streaming transcription started (model '{}', backend '{}')", model_id, model.backend);
    const std::string backend = model.backend;

    Stats stats;
    std::optional<StreamFinalize> pending;
    std::optional<std::string> final_text;
    for (bool going = true; going;) {
      auto got = input_->receive_for(1s);
      if (auto* e = std::get_if<runtime::RecvError>(&got)) {
        if (*e == runtime::RecvError::closed) break;
        continue;
      }
      auto& message = std::get<StreamInput>(got);
      if (message.kind == StreamInput::Kind::Frames) {
        feed(*stream, message.frames, stats);
      } else if (message.kind == StreamInput::Kind::Finalize) {
        final_text = finish(*stream, stats, model_id, backend);
        pending = StreamFinalize{message.reply};
        going = false;
      } else {
        stream->reset();
        going = false;
      }
    }
    stream.reset();
    m_.return_engine(std::move(*engine), model_id);
    if (pending) pending->reply->send(final_text);
  }

  void feed(tb::Stream& stream, const std::vector<float>& frames, Stats& stats) {
    m_.touch_activity();
    stats.frames += 1;
    stats.samples += frames.size();
    const auto t0 = Steady::now();
    auto update = stream.feed(frames);
    stats.compute += Steady::now() - t0;
    if (!update) {
      VIRETH_WARN(kLogTarget, "stream feed failed: {}", update.error().text());
      return;
    }
    stats.last = *update;
    if (update->committed_changed || update->tentative_changed) {
      const auto text = stream.text();
      stats.updates += 1;
      if (s_.context.events != nullptr)
        (void)s_.context.events->emit("stream-text-event", stream_text_payload({text.committed, text.tentative}));
    }
    if (Steady::now() - stats.last_log >= 5s) {
      VIRETH_DEBUG(kLogTarget, "Live preview perf: {:.2f}s streamed audio, {:.2f}s model compute ({:.2f}x real-time), {}",
                   stats.streamed(), stats.compute_seconds(), stats.rtf(), stats.figures());
      stats.last_log = Steady::now();
    }
  }

  std::optional<std::string> finish(tb::Stream& stream, Stats& stats, const std::string& model_id,
                                    const std::string& backend) {
    const auto t0 = Steady::now();
    auto update = stream.finalize();
    stats.compute += Steady::now() - t0;
    std::optional<std::string> text;
    if (update) {
      stats.last = *update;
      const auto t = stream.text();
      text = t.committed + t.tentative;
    } else {
      VIRETH_ERROR(kLogTarget, "stream finalize failed: {}; falling back to batch transcription", update.error().text());
    }
    VIRETH_INFO(kLogTarget,
                "Live preview finalized in {:.2f}s model compute for {:.2f}s streamed audio ({:.2f}x real-time): {}, {} chars",
                stats.compute_seconds(), stats.streamed(), stats.rtf(), stats.figures(), text ? text->size() : 0);
    if (text) m_.set_stream_result({model_id, backend, stats.streamed(), stats.compute_seconds()});
    return text;
  }

  TranscriptionManager m_;
  ManagerState& s_;
  std::shared_ptr<StreamChannel> input_;
  std::uint64_t id_;
};

}  // namespace

void TranscriptionManager::start_stream() const {
  auto& control = *state_->stream_control;
  if (control.active() || state_->active_stream_id.load() != 0) {
    VIRETH_WARN(kLogTarget, "start_stream called while a stream worker is already active");
    return;
  }
  const auto id = state_->next_stream_id.fetch_add(1);
  std::uint64_t none = 0;
  if (!state_->active_stream_id.compare_exchange_strong(none, id)) {
    VIRETH_WARN(kLogTarget, "start_stream lost a race with another stream worker");
    return;
  }
  auto channel = std::make_shared<StreamChannel>();
  control.start(std::make_shared<StreamSender>(channel));
  state_->stream_flag.store(false, std::memory_order_release);
  try {
    std::thread([worker = std::make_shared<StreamWorker>(*this, *state_, channel, id)] { worker->run(); }).detach();
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "Live preview: failed to spawn thread: {}", e.what());
    control.close_input();
    state_->active_stream_id.store(0);
  }
}

}  // namespace vireth::transcription
