// voice-bench worker: from a stop while speaking to the "idle" event, and from taking the job to
// queuing the first audio, each the median of five readings of the test voice on the sim sink.
#include "audio/voice/bench/worker_bench.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "platform/sim_audio.h"

namespace vireth::voice {
namespace {

using BenchClock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  bool speaking = false, idle = false;
  std::uint64_t first_sound_ms = 0;
  BenchClock::time_point idle_at;
};

}  // namespace

int run_worker_bench(const std::filesystem::path& voice_folder, const std::filesystem::path& lexicon) {
  auto audio = std::make_shared<platform::SimAudio>();
  audio->add_device({.id = 1, .name = "Speakers", .input_channels = 0, .output_channels = 2});
  audio->set_default_output(1);
  audio->set_speed(1);
  auto channel = runtime::make_channel<WorkerMsg>();
  const VoiceEngineEnv env{audio.get(), nullptr, nullptr};
  std::thread worker([&] { run_voice_worker(channel, [env] { return env; }); });

  std::vector<double> stop_to_idle, first_sound;
  for (int i = 0; i < 5; ++i) {
    auto seen = std::make_shared<Seen>();
    ReadingJob job;
    job.reading = READING_COUNTER.fetch_add(1) + 1;
    job.on_event = std::make_shared<std::function<void(const VoiceEvent&)>>([seen](const VoiceEvent& e) {
      std::lock_guard lock(seen->mutex);
      if (const auto* s = std::get_if<VoiceStateEvent>(&e)) {
        if (s->state == VoiceState::speaking) seen->speaking = true;
        if (s->state == VoiceState::idle) {
          seen->idle = true;
          seen->idle_at = BenchClock::now();
        }
      }
      if (const auto* f = std::get_if<VoiceFirstSoundEvent>(&e)) seen->first_sound_ms = f->ms;
      seen->changed.notify_all();
    });
    job.reply = runtime::make_channel<bool>();
    job.model_folder = voice_folder.string();
    job.pieces = {"Hello there, my old friend from school. It is good to see you again after all these years."};
    job.lexicon_path = lexicon.string();
    job.voice = NATURAL_VOICES[0].name;
    channel->send(WorkerSpeak{std::move(job)});
    std::unique_lock lock(seen->mutex);
    if (!seen->changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen->speaking || seen->idle; }) || seen->idle) {
      std::fprintf(stderr, "voice-bench: the test voice did not start speaking\n");
      channel->close();
      worker.join();
      return 1;
    }
    lock.unlock();
    // The stop as voice_stop sends it.
    const auto stop = BenchClock::now();
    READING_COUNTER.fetch_add(1);
    channel->send(WorkerStop{});
    lock.lock();
    seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->idle; });
    stop_to_idle.push_back(std::chrono::duration<double, std::milli>(seen->idle_at - stop).count());
    first_sound.push_back(static_cast<double>(seen->first_sound_ms));
  }
  channel->close();
  worker.join();
  std::printf("stop_to_idle_ms %.2f (median of 5, voice_stop while speaking, sim sink; target <= 200)\n", median(stop_to_idle));
  std::printf("first_sound_ms %.0f (median of 5, test voice, sim sink)\n", median(first_sound));
  return 0;
}

}  // namespace vireth::voice
