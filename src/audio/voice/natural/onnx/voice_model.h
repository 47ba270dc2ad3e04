// The voice model in its process-wide slot: the session of the model file and the style tables of
// the voices, loaded on first need by the thread that needs them and kept until the idle unload.
//
// Thread rules: the slot's lock guards the loaded voice; every function taking a `VoiceSlotGuard`
// runs with that lock held by its caller. A thread that leaves while holding the lock because of
// an exception poisons the slot: later lock() calls report it and the slot is unusable.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vonnx/session.h"

namespace vireth::machine_facts {
class ComputerFacts;
}

namespace vireth::voice {

inline constexpr std::string_view kNaturalLogTarget = "vireth_app_lib::voice::natural";

// Writes "Voice: {text}" at warn level.
void log_voice_warning(std::string_view text);

struct NaturalVoice {
  std::string_view name;
  bool british;
};
// The voices offered, default first; also the load order of their style tables.
inline constexpr std::array<NaturalVoice, 4> NATURAL_VOICES = {{
    {"am_michael", false},
    {"af_heart", false},
    {"bf_emma", true},
    {"bm_george", true},
}};

inline constexpr std::size_t kStyleWidth = 256;

struct VoiceStyle {
  std::string_view name;     // one of NATURAL_VOICES' names
  std::vector<float> table;  // rows of kStyleWidth floats, at least one
};

struct LoadedVoice {
  vonnx::Session session;
  std::vector<VoiceStyle> styles;  // in NATURAL_VOICES order, the good files only
  std::chrono::steady_clock::time_point last_use;
};

struct VoiceSessionConfig {
  std::uint32_t threads = 1;           // intra-op threads
  std::uint8_t optimization_level = 3;  // 0 to 3; higher counts as 3
  bool memory_pattern = true;
  bool float_convolutions = false;     // the model goes through dequantisation first
  bool prepacking = true;
};

// The standard configuration: threads from the logical CPUs online (0: unknown, counted as 2).
// Float convolutions stay off whatever the memory (none: unknown): the executor's 8-bit
// convolutions run the voice faster than the float form on every processor measured, with and
// without the byte dot products, in a third of the memory.
VoiceSessionConfig standard_session_config(std::uint32_t logical_cpus, std::optional<std::uint64_t> memory_bytes);
VoiceSessionConfig standard_session_config(const machine_facts::ComputerFacts& facts);

class VoiceSlotGuard;

// The loaded-voice slot: a lock and an optional voice.
class NaturalVoiceSlot {
 public:
  constexpr NaturalVoiceSlot() = default;
  NaturalVoiceSlot(const NaturalVoiceSlot&) = delete;
  NaturalVoiceSlot& operator=(const NaturalVoiceSlot&) = delete;

  struct Poisoned {};
  // Waits for the lock; Poisoned (and the lock released) when a holder failed.
  std::expected<VoiceSlotGuard, Poisoned> lock();
  // The lock when it is free now; none when it is held or poisoned.
  std::optional<VoiceSlotGuard> try_lock();

 private:
  friend class VoiceSlotGuard;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::optional<LoadedVoice> voice_;
};

// Holds the slot's lock; poisons the slot when destroyed by an exception's unwinding.
class VoiceSlotGuard {
 public:
  VoiceSlotGuard(VoiceSlotGuard&&) noexcept = default;
  VoiceSlotGuard& operator=(VoiceSlotGuard&&) noexcept = default;
  ~VoiceSlotGuard();

  std::optional<LoadedVoice>& voice() { return slot_->voice_; }

 private:
  friend class NaturalVoiceSlot;
  VoiceSlotGuard(NaturalVoiceSlot& slot, std::unique_lock<std::mutex> lock);
  NaturalVoiceSlot* slot_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// The one slot of the process; it lives until the process ends (never destroyed).
extern NaturalVoiceSlot& NATURAL_VOICE;

// With the lock held: nothing when the slot holds a voice afterwards (it already did, or the load
// succeeded); "load" when the session could not be made (the slot stays empty).
std::optional<std::string_view> load_natural_voice(VoiceSlotGuard& held, const std::filesystem::path& folder,
                                                   VoiceSessionConfig config);
// What keeps the voice in `folder` from being used, found as the load finds it: the files' test
// (voice_files_problem), then the model's session and every voice's style table. None when the
// voice loads whole. The answer is kept for files of unchanged size and time.
std::optional<std::string> natural_voice_problem(const std::optional<std::filesystem::path>& folder);

// With the lock held: empties the slot.
void unload_natural_voice(VoiceSlotGuard& held);

std::optional<std::size_t> find_voice_index(std::span<const VoiceStyle> styles, std::string_view name);

// "read model: {}" with the description of the error's kind ("entity not found", ...).
vonnx::Error read_model_error(std::error_code error);

}  // namespace vireth::voice
