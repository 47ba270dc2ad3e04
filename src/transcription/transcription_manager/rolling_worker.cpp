// The rolling segment worker: arming, waiting for the model, decoding segments in order,
// finishing, abandoning, and the handle's finish and shutdown.
#include "transcription/transcription_manager/rolling_worker.h"

#include <deque>
#include <thread>

#include <fmt/format.h>

#include "transcription/transcript_filter/transcript_filter.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/engine_runs.h"
#include "transcription/transcription_manager/log_target.h"
#include "core/runtime/channel.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;
using namespace std::chrono_literals;
using Reply = std::expected<std::string, std::string>;
using ReplyChannel = std::shared_ptr<runtime::Channel<Reply>>;
// A sealed segment, or (with `finish` set) the request for the text.
struct RollingMessage {
  std::vector<float> segment;
  ReplyChannel finish;
};

// The model the worker took, shared with the handle.
struct TakenModel {
  std::mutex mutex;
  std::optional<std::string> id;
  bool whisper = false;
};

class RollingWorker {
 public:
  std::shared_ptr<runtime::Channel<RollingMessage>> channel = std::make_shared<runtime::Channel<RollingMessage>>();
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> abort_flag;
  std::shared_ptr<TakenModel> taken = std::make_shared<TakenModel>();
  std::optional<TranscriptionManager> manager;
  // Why the worker thread ended abnormally (a failure outside the engine call); none otherwise.
  std::shared_ptr<std::optional<std::string>> panic = std::make_shared<std::optional<std::string>>();
  std::uint64_t total_samples = 0;
  bool finished = false;  // the sender is closed
  std::mutex join_mutex;
  std::thread thread;

  // Dropping the handle ends the session.
  ~RollingWorker() {
    stop_flag->store(true, std::memory_order_release);
    if (abort_flag) abort_flag->store(true, std::memory_order_release);
    channel->close();
    join();
  }

  // Joins the thread once; a worker that ended abnormally is reported here. Under `join_mutex`.
  void join() {
    std::lock_guard lock(join_mutex);
    if (!thread.joinable()) return;
    thread.join();
    if (*panic) VIRETH_ERROR(kLogTarget, "Rolling transcription worker panicked: {}", **panic);
  }
};

namespace {

class NativeSegmentEngine final : public RollingSegmentEngine {
 public:
  NativeSegmentEngine(TranscriptionManager manager, settings::AppSettings settings,
                      std::shared_ptr<std::atomic<bool>> abort_flag, runtime::Clock* clock)
      : manager_(std::move(manager)), settings_(std::move(settings)), abort_(std::move(abort_flag)), clock_(clock) {}

  std::expected<void, NotReady> take_model() override {
    auto ready = transcription_not_ready_reason(manager_);
    if (!ready) return std::unexpected(ready.error());
    auto& [id, model] = *ready;
    options_ = native_run_options(*model, settings_, language_for(manager_, settings_, id, *model));
    taken_id_ = id;
    whisper_ = options_->whisper_model;
    model_ = model;
    return {};
  }
  std::optional<std::string> taken_model_id() const override { return taken_id_; }
  bool taken_model_is_whisper() const override { return whisper_; }
  std::expected<void, std::string> open_session() override {
    if (!model_) return std::unexpected(std::string("Rolling transcription has no model to open"));
    tb::SessionOptions options;
    if (const auto id = taken_model_id()) options.n_threads = manager_.context().decode_threads_for(*id, model_->backend);
    auto session = model_->model.new_session(options);
    if (!session)
      return std::unexpected(fmt::format("Failed to open a rolling transcription session: {}", session.error().text()));
    session->set_abort_flag(abort_);
    session_.emplace(std::move(*session));
    return {};
  }
  void warm_up() override {
    if (!session_ || !options_ || !model_ || model_->warmed->exchange(true)) return;
    // A second of silence: the encoder's whole window runs, the decoder a few steps.
    const std::vector<float> quiet(16000, 0.0f);
    const auto started = clock_->now();
    auto run = session_->run(quiet, *options_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - started).count();
    if (run) VIRETH_DEBUG(kLogTarget, "Rolling transcription: warmed the model with a first decode in {} ms", ms);
    else VIRETH_DEBUG(kLogTarget, "Rolling transcription: the warm-up decode failed after {} ms ({})", ms, run.error().text());
  }
  stitcher::DecodeResult run_segment(std::span<const float> samples) override {
    if (!session_) return std::unexpected(std::string("Rolling transcription session is not open"));
    if (model_) model_->warmed->store(true);
    if (!options_) return std::unexpected(std::string("Rolling transcription has no run options"));
    manager_.touch_activity();
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    const auto started = clock_->now();
    tb::Timings timings;
    stitcher::DecodeResult result;
    try {
      result = retry_while_busy(
          [&]() -> std::expected<stitcher::Decoded, tb::BindingError> {
            auto r = session_->run(samples, *options_);
            if (!r) return std::unexpected(r.error());
            timings = r->timings;
            return collect_run_output(*r);
          },
          decode_timeout(seconds), *clock_);
    } catch (const std::exception& e) {
      VIRETH_ERROR(kLogTarget, "Rolling transcription segment panicked: {}", e.what());
      result = std::unexpected(fmt::format("Transcription engine panicked: {}", e.what()));
    }
    manager_.touch_activity();
    if (result) {
      const double elapsed = std::chrono::duration<double>(clock_->now() - started).count();
      VIRETH_DEBUG(kLogTarget,
                   "Rolling segment: {:.2f}s of audio in {:.2f}s ({:.2f}x real-time; mel {} ms, encode {} ms, decode {} ms)",
                   seconds, elapsed, elapsed > 0 ? seconds / elapsed : 0.0, timings.mel_ms, timings.encode_ms,
                   timings.decode_ms);
    }
    return result;
  }

 private:
  TranscriptionManager manager_;
  settings::AppSettings settings_;
  std::shared_ptr<std::atomic<bool>> abort_;
  runtime::Clock* clock_;
  std::optional<std::string> taken_id_;
  bool whisper_ = false;
  std::optional<tb::RunOptions> options_;
  NativeModelPtr model_;
  std::optional<tb::Session> session_;
};

// The worker thread's body.
class WorkerRun {
 public:
  // The worker's channel, stop flag and manager; never the worker record, which joins this thread.
  struct Links {
    std::shared_ptr<runtime::Channel<RollingMessage>> channel;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    TranscriptionManager manager;
    std::shared_ptr<TakenModel> taken;
  };
  WorkerRun(Links links, std::unique_ptr<RollingSegmentEngine> engine,
            std::unique_ptr<stitcher::RollingAssembler> assembler, std::shared_ptr<RollingWorkerStatus> status)
      : w_(std::move(links)), engine_(std::move(engine)), assembler_(std::move(assembler)), status_(std::move(status)) {}

  // After the body failed: every reply the worker owes is closed unanswered and the channel is
  // closed, so the capture's sends fail and the stop sees that the worker stopped.
  void close_after_failure() {
    w_.channel->close();
    if (pending_) pending_->close();
    while (auto message = w_.channel->try_receive())
      if (message->finish) message->finish->close();
  }

  void run() {
    if (stopped()) return;
    if (!wait_for_model()) return;
    {
      std::lock_guard lock(status_->mutex);
      status_->waited = std::chrono::steady_clock::now() - started_;
    }
    std::uint64_t queued_samples = 0;
    for (const auto& s : queue_) queued_samples += s.size();
    status_->queued_samples.store(0, std::memory_order_release);
    const auto id = engine_->taken_model_id();
    VIRETH_INFO(kLogTarget,
                "Rolling transcription worker started{}: waited {:.2f}s for the model, {} segment(s) ({:.2f}s of audio) "
                "queued meanwhile",
                id ? fmt::format(" on model '{}'", *id) : std::string(), seconds_since_start(), queue_.size(),
                static_cast<double>(queued_samples) / 16000.0);
    auto& runs = w_.manager.rolling_runs();
    runs.fetch_add(1);
    struct RunCount {
      std::atomic<std::uint64_t>& runs;
      ~RunCount() { runs.fetch_sub(1); }
    } counted{runs};
    if (auto opened = engine_->open_session(); !opened) error_ = opened.error();
    // A segment that is already waiting warms the model itself.
    if (!error_ && queue_.empty() && !stopped()) engine_->warm_up();
    while (!queue_.empty()) {
      decode(queue_.front());
      queue_.pop_front();
    }
    while (!pending_) {
      auto got = w_.channel->receive_for(1s);
      if (auto* e = std::get_if<runtime::RecvError>(&got)) {
        if (*e == runtime::RecvError::closed) return;
        continue;
      }
      auto& message = std::get<RollingMessage>(got);
      if (message.finish) {
        pending_ = message.finish;
      } else {
        decode(message.segment);
      }
    }
    finish();
  }

 private:
  bool stopped() const { return w_.stop_flag->load(std::memory_order_acquire); }
  double seconds_since_start() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

  stitcher::DecodeResult decode_samples(std::span<const float> samples) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(status_->mutex);
      status_->in_flight = PieceInFlight{static_cast<double>(status_->decoded_samples.load()) / 16000.0,
                                         static_cast<double>(samples.size()) / 16000.0, t0};
    }
    auto result = engine_->run_segment(samples);
    {
      std::lock_guard lock(status_->mutex);
      status_->in_flight.reset();
    }
    if (result) {
      status_->decoded_samples.fetch_add(samples.size());
      status_->decode_nanos.fetch_add(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
    return result;
  }

  void decode(const std::vector<float>& segment) {
    if (error_ || stopped()) return;
    const stitcher::Decoder decoder = [this](std::span<const float> s) { return decode_samples(s); };
    if (auto added = assembler_->add_audio(segment, decoder); !added) error_ = added.error();
  }

  void finish() {
    if (error_) {
      pending_->send(std::unexpected(*error_));
      return;
    }
    if (!stopped()) {
      const stitcher::Decoder decoder = [this](std::span<const float> s) { return decode_samples(s); };
      if (auto done = assembler_->finish(decoder); !done) {
        pending_->send(std::unexpected(done.error()));
        return;
      }
      VIRETH_INFO(kLogTarget, "Rolling transcription seams: {}", assembler_->seam_summary());
    }
    pending_->send(assembler_->text());
  }

  // False when the worker ends while waiting.
  bool wait_for_model() {
    auto poll = 20ms;
    std::uint64_t queued = 0;
    for (;;) {
      const bool had_finish = pending_ != nullptr;
      auto taken = engine_->take_model();
      if (taken) {
        std::lock_guard lock(w_.taken->mutex);
        w_.taken->id = engine_->taken_model_id();
        w_.taken->whisper = engine_->taken_model_is_whisper();
        status_->seal_at_pauses.store(w_.taken->whisper, std::memory_order_release);
        return true;
      }
      if (!taken.error().coming) {
        abandon("the model cannot roll: " + taken.error().reason);
        return false;
      }
      if (had_finish) {
        pending_->send(std::unexpected(fmt::format("the model was not ready by stop ({}; waited {:.2f}s for it)",
                                                   taken.error().reason, seconds_since_start())));
        return false;
      }
      auto got = w_.channel->receive_for(poll);
      if (auto* e = std::get_if<runtime::RecvError>(&got)) {
        if (*e == runtime::RecvError::closed) return false;
        poll = std::min(poll * 2, std::chrono::milliseconds(100));
      } else if (auto& message = std::get<RollingMessage>(got); !message.finish) {
        queued += message.segment.size();
        queue_.push_back(std::move(message.segment));
        status_->queued_samples.store(queued, std::memory_order_release);
        if (queued > kRollingQueueCap) {
          abandon(fmt::format("{:.1f}s of audio queued while waiting for the model, over the {}s cap",
                              static_cast<double>(queued) / 16000.0, kRollingQueueCap / 16000));
          return false;
        }
      } else {
        pending_ = message.finish;
      }
      if (stopped()) return false;
    }
  }

  void abandon(const std::string& reason) {
    VIRETH_WARN(kLogTarget,
                "Rolling transcription abandoned while recording ({}); the full recording will be transcribed at stop",
                reason);
    queue_.clear();
    status_->queued_samples.store(0, std::memory_order_release);
    {
      std::lock_guard lock(status_->mutex);
      status_->message = reason;
    }
    status_->failed.store(true, std::memory_order_release);
    while (!pending_) {
      auto got = w_.channel->receive_for(1s);
      if (auto* e = std::get_if<runtime::RecvError>(&got)) {
        if (*e == runtime::RecvError::closed) return;
        continue;
      }
      if (auto& message = std::get<RollingMessage>(got); message.finish) pending_ = message.finish;
    }
    pending_->send(std::unexpected(reason));
  }

  Links w_;
  std::unique_ptr<RollingSegmentEngine> engine_;
  std::unique_ptr<stitcher::RollingAssembler> assembler_;
  std::shared_ptr<RollingWorkerStatus> status_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::deque<std::vector<float>> queue_;
  ReplyChannel pending_;
  std::optional<std::string> error_;
};

}  // namespace

std::string format_duration(std::chrono::nanoseconds d) {
  const auto n = d.count();
  if (n >= 1'000'000'000) {
    std::string s = fmt::format("{:.9f}", static_cast<double>(n) / 1e9);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s + "s";
  }
  if (n >= 1'000'000) return fmt::format("{}ms", static_cast<double>(n) / 1e6);
  if (n >= 1'000) return fmt::format("{}µs", static_cast<double>(n) / 1e3);
  return fmt::format("{}ns", n);
}

stitcher::DecodeResult retry_while_busy(
    const std::function<std::expected<stitcher::Decoded, tb::BindingError>()>& attempt, std::chrono::nanoseconds allowance,
    runtime::Clock& clock) {
  const auto first = clock.now();
  std::chrono::nanoseconds pause = 50ms;
  for (;;) {
    auto result = attempt();
    if (result) return *result;
    if (result.error().kind != tb::ErrorKind::ModelBusy)
      return std::unexpected("transcribe transcription failed: " + result.error().text());
    const auto used = clock.now() - first;
    if (used >= allowance)
      return std::unexpected(fmt::format("The model was still busy after {}s", std::chrono::duration<double>(used).count()));
    clock.sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::nanoseconds>(allowance - used)));
    pause = std::min<std::chrono::nanoseconds>(pause * 2, 500ms);
  }
}

std::expected<std::pair<std::string, NativeModelPtr>, NotReady> transcription_not_ready_reason(
    const TranscriptionManager& manager) {
  if (manager.is_loading()) return std::unexpected(NotReady{"a model load is in progress"});
  if (manager.reload_pending().load()) return std::unexpected(NotReady{"a model reload is pending"});
  const auto id = manager.current_model();
  if (!id) return std::unexpected(NotReady{"no model is loaded yet"});
  if (auto native = manager.native_model(); native && *native) return std::pair{*id, *native};
  const auto info = manager.model_manager()->find_model(*id);
  if (!info || info->engine_type == catalog::EngineType::TranscribeCpp)
    return std::unexpected(NotReady{"the model handle is not stored yet"});
  return std::unexpected(
      NotReady{fmt::format("'{}' is not a transcribe model, so it has no model handle to roll on", *id), false});
}

RollingHandle start_rolling(const TranscriptionManager& manager, const settings::AppSettings& settings,
                            std::unique_ptr<stitcher::RollingAssembler> assembler, runtime::Clock* clock) {
  const auto ready = transcription_not_ready_reason(manager);
  std::optional<std::string> awaited;
  std::optional<std::string> refused;
  if (!ready) {
    if (!ready.error().coming) {
      refused = ready.error().reason;
    } else if (const auto info = manager.model_manager()->find_model(settings.selected_model); !info) {
      refused = settings.selected_model.empty() ? "no transcription model is selected"
                                                : fmt::format("'{}' is not in the model registry", settings.selected_model);
    } else if (info->engine_type != catalog::EngineType::TranscribeCpp) {
      refused = fmt::format("'{}' is not a transcribe model, so it has no model handle to roll on", settings.selected_model);
    } else {
      awaited = settings.selected_model;
    }
  }
  if (refused) {
    VIRETH_INFO(kLogTarget, "Rolling transcription not armed: {}", *refused);
    return {};
  }
  auto abort_flag = std::make_shared<std::atomic<bool>>(false);
  auto engine = std::make_unique<NativeSegmentEngine>(manager, settings, abort_flag, clock);
  return start_rolling_on(manager, settings, std::move(assembler), std::move(engine), abort_flag, awaited);
}

RollingHandle start_rolling_on(const TranscriptionManager& manager, const settings::AppSettings&,
                               std::unique_ptr<stitcher::RollingAssembler> assembler,
                               std::unique_ptr<RollingSegmentEngine> engine, std::shared_ptr<std::atomic<bool>> abort_flag,
                               std::optional<std::string> awaited_model_id) {
  RollingHandle handle;
  auto worker = std::make_shared<RollingWorker>();
  worker->abort_flag = std::move(abort_flag);
  worker->manager.emplace(manager);
  handle.pending_model_id = std::move(awaited_model_id);
  try {
    auto run = std::make_shared<WorkerRun>(WorkerRun::Links{worker->channel, worker->stop_flag, manager, worker->taken},
                                           std::move(engine), std::move(assembler), handle.status);
    worker->thread = std::thread([run, panic = worker->panic] {
      try {
        run->run();
      } catch (const std::exception& e) {
        *panic = e.what();
        run->close_after_failure();
      } catch (...) {
        *panic = "unknown failure";
        run->close_after_failure();
      }
    });
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "Rolling transcription not armed: failed to spawn thread: {}", e.what());
    return {};
  }
  handle.segment_sender = [channel = worker->channel](std::vector<float> segment) {
    return channel->send(RollingMessage{std::move(segment), nullptr});
  };
  handle.worker = std::move(worker);
  return handle;
}

void join_rolling_worker(RollingHandle& handle) {
  if (handle.worker) handle.worker->join();
}

void shutdown_rolling(RollingHandle& handle) {
  if (!handle.worker) return;
  auto worker = handle.worker;
  worker->stop_flag->store(true, std::memory_order_release);
  if (worker->abort_flag) worker->abort_flag->store(true, std::memory_order_release);
  worker->channel->close();
  worker->finished = true;
  handle.segment_sender = nullptr;
  try {
    std::thread([worker] { worker->join(); }).detach();
  } catch (const std::system_error& e) {
    VIRETH_ERROR(kLogTarget, "Rolling transcription worker could not be joined: {}", e.what());
  }
}

std::expected<std::string, std::string> finish_rolling(RollingHandle& handle, std::vector<float> tail,
                                                       std::chrono::nanoseconds wait_limit) {
  const auto stopped = std::chrono::steady_clock::now();
  if (!handle.worker || handle.worker->finished)
    return std::unexpected(std::string("Rolling transcription was already finished or shut down"));
  auto& w = *handle.worker;
  w.finished = true;
  handle.segment_sender = nullptr;
  const auto sealed_samples = handle.counters->samples_sent.load();
  const std::size_t tail_samples = tail.size();
  w.total_samples = sealed_samples + tail_samples;
  auto reply = std::make_shared<runtime::Channel<Reply>>();
  const bool sent = (tail.empty() || w.channel->send(RollingMessage{std::move(tail), nullptr})) &&
                    w.channel->send(RollingMessage{{}, reply});
  w.channel->close();
  if (!sent) {
    join_rolling_worker(handle);
    return std::unexpected(std::string("Rolling transcription worker exited early"));
  }
  auto got = reply->receive_for(wait_limit);
  if (const auto* e = std::get_if<runtime::RecvError>(&got)) {
    if (*e != runtime::RecvError::closed)
      return std::unexpected(fmt::format("Timed out waiting {} for rolling transcription", format_duration(wait_limit)));
    join_rolling_worker(handle);
    return std::unexpected(std::string("Rolling transcription worker stopped without a result"));
  }
  auto result = std::get<Reply>(std::move(got));
  join_rolling_worker(handle);
  if (!result) return std::unexpected(result.error());
  std::optional<std::string> taken_id;
  bool whisper = false;
  {
    std::lock_guard lock(w.taken->mutex);
    taken_id = w.taken->id;
    whisper = w.taken->whisper;
  }
  if (!taken_id) return std::unexpected(std::string("Rolling transcription finished without ever taking a model"));
  if (w.manager->current_model() != taken_id)
    return std::unexpected(std::string("The transcription model changed during the recording"));
  auto* store = w.manager->context().store;
  auto fresh = store != nullptr ? store->get_settings() : wire::Result<settings::AppSettings>(settings::AppSettings{});
  auto text = actions::filter_transcript(*result, fresh ? *fresh : settings::AppSettings{}, whisper);
  w.manager->unload_if_immediate("rolling transcription");
  std::optional<std::chrono::nanoseconds> waited;
  {
    std::lock_guard lock(handle.status->mutex);
    waited = handle.status->waited;
  }
  const auto& c = *handle.counters;
  VIRETH_INFO(kLogTarget,
              "Rolling transcription finished, waited {} ms after stop: {} plus a {:.2f}s tail, {:.2f}s of audio in all; "
              "the worker waited {} for the model",
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count(),
              fmt::format("{} segment(s) sealed while recording ({})", c.segments_sent.load(),
                          fmt::format("onset {}, quiet {}, forced {}", c.onset.load(), c.quiet.load(), c.forced.load())),
              static_cast<double>(tail_samples) / 16000.0, static_cast<double>(w.total_samples) / 16000.0,
              waited ? fmt::format("{:.2f}s", std::chrono::duration<double>(*waited).count()) : "an unknown time");
  return text;
}

}  // namespace vireth::transcription
