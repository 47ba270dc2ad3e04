// The natural voice engine: the one long-lived worker thread "vireth-voice" that owns sound. It
// starts and stops readings, starts a synthesis thread per reading, plays the audio those send
// back through the platform's playback queue, pauses and resumes, reports every change to the
// reading's owner, and unloads the voice model after two idle minutes. Also the preload that
// loads the model ahead of a spoken question.
//
// Thread rules: only the worker thread touches the current playback; everyone else reaches it
// through messages. Every wait runs on the engine's clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/voice/natural/synthesis/worker_msg.h"
#include "core/runtime/channel.h"
#include "core/runtime/clock.h"

namespace vireth::machine_facts {
class ComputerFacts;
}
namespace vireth::platform {
class Audio;
}

namespace vireth::voice {

inline constexpr std::string_view kNaturalTarget = "vireth_app_lib::voice::natural";

// What the engine plays on and times with. The pointers must outlive every reading using them.
struct VoiceEngineEnv {
  platform::Audio* audio = nullptr;  // none: no output can be opened
  runtime::Clock* clock = nullptr;   // none: the steady clock
  const machine_facts::ComputerFacts* facts = nullptr;
};
// Asked at every pass of the worker loop, so that the process-wide worker follows
// install_voice_engine.
using VoiceEngineEnvSource = std::function<VoiceEngineEnv()>;

// The worker loop on `channel`; returns when the channel is closed, once the synthesis threads it
// started have ended (they end at their next check once the channel is closed; a stop never
// waits for them), so that the caller may then free what `env` points at.
void run_voice_worker(std::shared_ptr<runtime::Channel<WorkerMsg>> channel, VoiceEngineEnvSource env);

// Sets what the process-wide worker uses (the program does it once at start-up; tests swap it).
void install_voice_engine(VoiceEngineEnv env);
VoiceEngineEnv installed_voice_engine();

// The process-wide sender: the first call makes the channel and starts the worker thread; later
// calls give the same sender. None when the thread could not be started. At exit, a reading still
// being made is stopped and its synthesis thread waited for (at most 2 s).
std::shared_ptr<runtime::Channel<WorkerMsg>> voice_worker_sender();
// The sender when the worker exists; none before the first reading (stops never create it).
std::shared_ptr<runtime::Channel<WorkerMsg>> existing_voice_worker();

// Starts a detached thread with a 2 MiB stack, named `name` (cut to the system's 15 bytes);
// false when it cannot start.
bool start_voice_thread(const char* name, std::function<void()> body);

// Body of a "vireth-voice-preload" thread: loads the lexicon and the model ahead of a spoken
// question, then calls `done` (also after a failed load; not when the slot's lock is poisoned).
void preload_voice_for_talk(const std::string& lexicon_path, const std::string& model_folder,
                            const std::function<void()>& done, const machine_facts::ComputerFacts* facts = nullptr,
                            runtime::Clock* clock = nullptr);

}  // namespace vireth::voice
