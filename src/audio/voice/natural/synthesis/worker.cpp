// The voice worker loop, its playback and the preload.
#include "audio/voice/natural/synthesis/worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "core/logging/log.h"
#include "platform/audio.h"

namespace vireth::voice {
namespace {

using namespace std::chrono_literals;
using Duration = runtime::Clock::duration;
using TimePoint = runtime::Clock::time_point;

constexpr Duration kPlayingWait = 250ms;
constexpr Duration kLoadedWait = 20s;
constexpr Duration kEmptyWait = 3600s;
constexpr Duration kIdleUnload = 120s;
constexpr Duration kSlowLimit = 20s;
constexpr std::size_t kThreadStack = 2 * 1024 * 1024;

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

void send_event(const std::shared_ptr<std::function<void(const VoiceEvent&)>>& on_event, const VoiceEvent& event) {
  if (on_event && *on_event) (*on_event)(event);
}

// The synthesis threads still running, counted so that their owner can wait for their end
// before what they read goes away.
class ThreadCount {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++live_;
  }
  void remove() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0) ended_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return live_ == 0; });
  }
  bool wait_all_for(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [&] { return live_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t live_ = 0;
};

// Every synthesis thread of the process; never destroyed, as threads may still end during exit.
ThreadCount& process_synthesis_threads() {
  static ThreadCount* const count = new ThreadCount;
  return *count;
}

// Counts a thread in both counts while it lives (held by its body, so until the body is freed).
class CountedThread {
 public:
  explicit CountedThread(std::shared_ptr<ThreadCount> worker) : worker_(std::move(worker)) {
    worker_->add();
    process_synthesis_threads().add();
  }
  CountedThread(const CountedThread&) = delete;
  CountedThread& operator=(const CountedThread&) = delete;
  ~CountedThread() {
    worker_->remove();
    process_synthesis_threads().remove();
  }

 private:
  std::shared_ptr<ThreadCount> worker_;
};

struct Playback {
  std::optional<std::uint64_t> source;
  std::unique_ptr<platform::PlaybackQueue> sink;
  TimePoint start;
  std::shared_ptr<std::function<void(const VoiceEvent&)>> on_event;
  std::uint64_t reading = 0;
  bool finished = false;
  bool started = false;
};

std::int64_t source_value(const std::optional<std::uint64_t>& source) {
  return source ? static_cast<std::int64_t>(*source) : -1;
}

class Worker {
 public:
  Worker(std::shared_ptr<runtime::Channel<WorkerMsg>> channel, VoiceEngineEnvSource env)
      : channel_(std::move(channel)), env_source_(std::move(env)) {}

  void run() {
    for (;;) {
      env_ = env_source_ ? env_source_() : VoiceEngineEnv{};
      auto got = channel_->receive_for(clock_of(env_), wait_time());
      // A message is handled with the environment as it is now, not as it was when the wait began.
      env_ = env_source_ ? env_source_() : VoiceEngineEnv{};
      runtime::Clock& clock = clock_of(env_);
      if (auto* error = std::get_if<runtime::RecvError>(&got)) {
        if (*error == runtime::RecvError::closed) {
          playback_.reset();
          // The synthesis threads see the closed channel at their next check and end; the
          // engine's owner may free what they read once this returns.
          synthesis_threads_->wait_all();
          return;
        }
        if (playback_) check_playback(clock);
        else idle_unload(clock);
        continue;
      }
      std::visit([&](auto& m) { handle(m, clock); }, std::get<WorkerMsg>(got));
    }
  }

 private:
  static runtime::Clock& clock_of(const VoiceEngineEnv& env) { return env.clock ? *env.clock : runtime::steady_clock(); }

  // Step 1 of the loop.
  Duration wait_time() {
    if (playback_) return kPlayingWait;
    auto held = NATURAL_VOICE.try_lock();
    if (!held) return kLoadedWait;  // held elsewhere or poisoned
    return held->voice() ? kLoadedWait : kEmptyWait;
  }

  void idle_unload(runtime::Clock& clock) {
    auto held = NATURAL_VOICE.try_lock();
    if (!held || !held->voice()) return;
    if (clock.now() - held->voice()->last_use <= kIdleUnload) return;
    unload_natural_voice(*held);
    VIRETH_INFO(kNaturalTarget, "Voice: unloaded after 2 minutes idle");
  }

  void check_playback(runtime::Clock& clock) {
    const bool done = playback_->finished && (!playback_->sink || playback_->sink->queued() == 0);
    if (playback_->started || clock.now() - playback_->start < kSlowLimit) {
      if (done) finish_playback();
      return;
    }
    send_event(playback_->on_event, VoiceFailedEvent{"slow"});
    finish_playback();
  }

  void finish_playback() {
    if (!playback_) return;
    Playback ended = std::move(*playback_);
    playback_.reset();
    if (ended.sink) {
      ended.sink->stop();
      ended.sink.reset();
    }
    PLAYBACK_STATE.store(kPlaybackIdle, std::memory_order_release);
    PLAYBACK_SOURCE.store(-1, std::memory_order_release);
    send_event(ended.on_event, VoiceStateEvent{VoiceState::idle, ended.source});
  }

  void handle(WorkerSpeak& speak, runtime::Clock& clock) {
    ReadingJob& job = speak.job;
    const auto reply = [&](bool started) {
      if (job.reply) job.reply->send(started);
    };
    finish_playback();
    if (job.reading != READING_COUNTER.load()) return reply(true);
    const TimePoint start = clock.now();
    std::size_t chars = 0;
    for (const auto& piece : job.pieces) chars += scalar_count(piece);
    const std::size_t pieces = job.pieces.size();

    SynthesisJob synthesis{.worker = channel_,
                           .model_folder = job.model_folder,
                           .pieces = job.pieces,
                           .lexicon_path = job.lexicon_path,
                           .voice = job.voice,
                           .british = job.british,
                           .stop_check = job.stop_check,
                           .reading = job.reading,
                           .facts = env_.facts};
    if (!start_voice_thread("vireth-voice-kokoro", [synthesis = std::move(synthesis),
                                                    counted = std::make_shared<CountedThread>(synthesis_threads_)]() mutable {
          synthesize_speech(std::move(synthesis));
        })) {
      send_event(job.on_event, VoiceFailedEvent{"thread"});
      return reply(false);
    }
    PLAYBACK_STATE.store(kPlaybackPreparing, std::memory_order_release);
    PLAYBACK_SOURCE.store(source_value(job.source), std::memory_order_release);
    send_event(job.on_event, VoiceStateEvent{VoiceState::preparing, job.source});

    auto sink = env_.audio ? env_.audio->open_playback_queue()
                           : platform::AudioResult<std::unique_ptr<platform::PlaybackQueue>>(
                                 std::unexpected(std::string("no audio")));
    if (!sink) {
      VIRETH_WARN(kNaturalTarget, "Voice: no audio output: {}", sink.error());
      READING_COUNTER.fetch_add(1);
      PLAYBACK_STATE.store(kPlaybackIdle, std::memory_order_release);
      PLAYBACK_SOURCE.store(-1, std::memory_order_release);
      send_event(job.on_event, VoiceStateEvent{VoiceState::idle, job.source});
      send_event(job.on_event, VoiceFailedEvent{"no_output"});
      return reply(false);
    }
    send_event(job.on_event, VoiceReadingEvent{pieces, chars, job.voice});
    playback_ = Playback{job.source, std::move(*sink), start, job.on_event, job.reading, false, false};
    reply(true);
  }

  void handle(WorkerPause&, runtime::Clock&) {
    if (!playback_ || !playback_->sink || PLAYBACK_STATE.load(std::memory_order_acquire) != kPlaybackSpeaking) return;
    playback_->sink->set_paused(true);
    PLAYBACK_STATE.store(kPlaybackPaused, std::memory_order_release);
    PLAYBACK_SOURCE.store(source_value(playback_->source), std::memory_order_release);
    send_event(playback_->on_event, VoiceStateEvent{VoiceState::paused, playback_->source});
  }

  void handle(WorkerResume&, runtime::Clock&) {
    if (!playback_ || !playback_->sink || PLAYBACK_STATE.load(std::memory_order_acquire) != kPlaybackPaused) return;
    playback_->sink->set_paused(false);
    PLAYBACK_STATE.store(kPlaybackSpeaking, std::memory_order_release);
    PLAYBACK_SOURCE.store(source_value(playback_->source), std::memory_order_release);
    send_event(playback_->on_event, VoiceStateEvent{VoiceState::speaking, playback_->source});
  }

  void handle(WorkerStop&, runtime::Clock&) { finish_playback(); }

  void handle(WorkerAudio& audio, runtime::Clock& clock) {
    if (!playback_ || !playback_->sink || playback_->reading != audio.reading) return;
    playback_->sink->append(std::move(audio.samples));
    if (playback_->started) return;
    playback_->started = true;
    const auto elapsed = clock.now() - playback_->start;
    const auto ms = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    send_event(playback_->on_event, VoiceFirstSoundEvent{static_cast<std::uint64_t>(ms)});
    if (!playback_) return;
    if (PLAYBACK_STATE.load(std::memory_order_acquire) == kPlaybackPreparing) {
      PLAYBACK_STATE.store(kPlaybackSpeaking, std::memory_order_release);
      PLAYBACK_SOURCE.store(source_value(playback_->source), std::memory_order_release);
      send_event(playback_->on_event, VoiceStateEvent{VoiceState::speaking, playback_->source});
    }
  }

  void handle(WorkerDone& done, runtime::Clock&) {
    if (!playback_ || playback_->reading != done.reading) return;
    playback_->finished = true;
    if (!done.reason) return;
    send_event(playback_->on_event, VoiceFailedEvent{*done.reason});
    if (playback_ && !playback_->started) finish_playback();
  }

  void handle(WorkerWake&, runtime::Clock&) {}

  std::shared_ptr<runtime::Channel<WorkerMsg>> channel_;
  VoiceEngineEnvSource env_source_;
  VoiceEngineEnv env_;
  std::optional<Playback> playback_;
  std::shared_ptr<ThreadCount> synthesis_threads_ = std::make_shared<ThreadCount>();
};

std::mutex& engine_mutex() {
  static std::mutex m;
  return m;
}
VoiceEngineEnv& engine_env() {
  static VoiceEngineEnv env;
  return env;
}
std::shared_ptr<runtime::Channel<WorkerMsg>>& worker_sender() {
  static std::shared_ptr<runtime::Channel<WorkerMsg>> sender;
  return sender;
}

// Longest wait at exit for the synthesis threads; one piece is made well within it.
constexpr std::chrono::seconds kExitWait{2};

// At exit, a reading still being made stops at its next check; the exit waits for those threads
// so that nothing they read is destroyed under them.
extern "C" void end_synthesis_at_exit() {
  READING_COUNTER.fetch_add(1);
  process_synthesis_threads().wait_all_for(kExitWait);
}

extern "C" void* voice_thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

void run_voice_worker(std::shared_ptr<runtime::Channel<WorkerMsg>> channel, VoiceEngineEnvSource env) {
  Worker(std::move(channel), std::move(env)).run();
}

void install_voice_engine(VoiceEngineEnv env) {
  std::lock_guard lock(engine_mutex());
  engine_env() = env;
}

VoiceEngineEnv installed_voice_engine() {
  std::lock_guard lock(engine_mutex());
  return engine_env();
}

std::shared_ptr<runtime::Channel<WorkerMsg>> voice_worker_sender() {
  std::lock_guard lock(engine_mutex());
  auto& sender = worker_sender();
  if (sender) return sender;
  auto channel = runtime::make_channel<WorkerMsg>();
  if (!start_voice_thread("vireth-voice", [channel] { run_voice_worker(channel, installed_voice_engine); })) return nullptr;
  // Registered after the statics made so far, so it runs before they are destroyed.
  std::atexit(end_synthesis_at_exit);
  sender = channel;
  return sender;
}

std::shared_ptr<runtime::Channel<WorkerMsg>> existing_voice_worker() {
  std::lock_guard lock(engine_mutex());
  return worker_sender();
}

bool start_voice_thread(const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const std::string full(name);
  auto* arg = new std::function<void()>([full, body = std::move(body)] {
    pthread_setname_np(pthread_self(), full.substr(0, 15).c_str());
    body();
  });
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, voice_thread_main, arg);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    delete arg;
    return false;
  }
  return true;
}

void preload_voice_for_talk(const std::string& lexicon_path, const std::string& model_folder,
                            const std::function<void()>& done, const machine_facts::ComputerFacts* facts,
                            runtime::Clock* clock_in) {
  runtime::Clock& clock = clock_in ? *clock_in : runtime::steady_clock();
  // The utility class of a preload: a lower priority for this thread only.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  const auto start = clock.now();
  load_lexicon(lexicon_path);
  auto locked = NATURAL_VOICE.lock();
  if (!locked) return;
  {
    VoiceSlotGuard held(std::move(*locked));
    const bool had_voice = held.voice().has_value();
    const VoiceSessionConfig config = facts ? standard_session_config(*facts) : standard_session_config(0, std::nullopt);
    if (!load_natural_voice(held, model_folder, config) && held.voice()) {
      held.voice()->last_use = clock.now();
      if (!had_voice) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        VIRETH_INFO(kNaturalTarget, "Voice: preloaded for a Talk question in {} ms", ms);
      }
    }
  }
  if (done) done();
}

}  // namespace vireth::voice
