// The voice worker's messages: what requesters and synthesis threads send it, the reading job a
// Speak carries, the events it reports to a reading's owner, and the process-wide reading number
// and playback atomics that other code reads without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runtime/channel.h"

namespace vireth::voice {

// Event numbering of a reading's state.
enum class VoiceState : std::uint8_t { idle = 0, preparing = 1, speaking = 2, paused = 3 };

struct VoiceStateEvent {
  VoiceState state = VoiceState::idle;
  std::optional<std::uint64_t> source;
};
struct VoiceReadingEvent {
  std::size_t pieces = 0;
  std::size_t chars = 0;  // Unicode scalar values of all pieces
  std::string_view voice;
};
struct VoiceFirstSoundEvent {
  std::uint64_t ms = 0;
};
struct VoiceFailedEvent {
  std::string_view reason;  // a static word: "no_output", "thread", "slow", "recording", ...
};
using VoiceEvent = std::variant<VoiceStateEvent, VoiceReadingEvent, VoiceFirstSoundEvent, VoiceFailedEvent>;

// One reading as the read-aloud controller hands it to the worker. Filled by `start_read_aloud`
// in src/audio/voice/reading_aloud.cpp.
struct ReadingJob {
  std::uint64_t reading = 0;            // READING_COUNTER as this reading set it
  std::optional<std::uint64_t> source;  // the answer-card entry read, if any
  // Called on the worker thread, one event at a time; dropped when the reading ends.
  std::shared_ptr<std::function<void(const VoiceEvent&)>> on_event;
  // Takes at most one flag: whether the reading started.
  std::shared_ptr<runtime::Channel<bool>> reply;
  // Handed on to the synthesis thread.
  std::string model_folder;
  std::vector<std::string> pieces;
  std::string lexicon_path;
  std::string_view voice;  // one of NATURAL_VOICES' names
  bool british = false;
  std::function<bool()> stop_check;
};

// One piece's samples: mono, 24,000 a second.
struct WorkerAudio {
  std::vector<float> samples;
  std::uint64_t reading = 0;
};
// The end of a reading's synthesis; a reason when it failed or was refused.
struct WorkerDone {
  std::optional<std::string_view> reason;
  std::uint64_t reading = 0;
};
struct WorkerSpeak {
  ReadingJob job;
};
struct WorkerPause {};
struct WorkerResume {};
struct WorkerStop {};
// Only ends the worker's current wait.
struct WorkerWake {};
using WorkerMsg = std::variant<WorkerSpeak, WorkerPause, WorkerResume, WorkerStop, WorkerAudio, WorkerDone, WorkerWake>;

inline constexpr std::uint32_t kSampleRate = 24'000;

// Raised whenever the voice must fall silent; a reading whose number is no longer current stops.
inline std::atomic<std::uint64_t> READING_COUNTER{0};

// 0 idle, 1 speaking, 2 paused, 3 preparing (not VoiceState's order). Written by the worker.
inline constexpr std::uint8_t kPlaybackIdle = 0, kPlaybackSpeaking = 1, kPlaybackPaused = 2, kPlaybackPreparing = 3;
inline std::atomic<std::uint8_t> PLAYBACK_STATE{kPlaybackIdle};
// The current reading's source id while it is preparing, speaking or paused; -1 otherwise.
inline std::atomic<std::int64_t> PLAYBACK_SOURCE{-1};

}  // namespace vireth::voice
