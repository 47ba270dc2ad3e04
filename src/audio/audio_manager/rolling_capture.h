// The capture side of transcription while the user speaks: the blocks of a recording are cut
// into segments (every 2 s on fixed windows, or where the segmenter finds a cut), each sealed
// segment is sent to the rolling worker at once, and at the stop the sealed part is checked
// against the recording (an FNV-1a hash over the sealed samples' bit patterns) before the rest is
// handed over as the tail. The segmenter also seals the segment where the speaker pauses, and a
// tail that only goes on with that pause is marked as holding nothing to decode.
//
// A RollingCapture is used under the recording manager's rolling-capture lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_manager/rolling_handle.h"
#include "audio/segmenter/segmenter.h"

namespace vireth::audio {

inline constexpr std::size_t kRollingWindow = 32000;
inline constexpr std::size_t kRollingReserve = 215680;
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Folds the samples' 32-bit patterns into an FNV-1a 64 hash.
std::uint64_t fold_samples(std::uint64_t hash, std::span<const float> samples);

struct RollingTail {
  transcription::RollingHandle handle;
  std::vector<float> tail;  // the recording from `sealed_up_to` to its end
  std::size_t sealed_up_to = 0;
  // The last segment was sealed at a pause and every frame of the tail is as quiet as the pause
  // was: the tail holds no speech, and what was sealed is the whole dictation.
  bool continues_pause = false;

  // The samples still to transcribe: none when the tail continues the pause.
  std::vector<float> to_decode() && { return continues_pause ? std::vector<float>{} : std::move(tail); }
};

struct RollingFailure {
  std::string message;
  transcription::RollingHandle handle;
};

using RollingResult = std::expected<RollingTail, RollingFailure>;

// The worker's failure message when its failed flag is set.
std::optional<std::string> rolling_worker_failure(const transcription::RollingHandle& handle);

class RollingCapture {
 public:
  // Fixed windows of 2 s when `fixed_windows`, otherwise a new Segmenter, which also cuts at
  // pauses (kPauseSamples unless its configuration names another pause) while the worker's status
  // asks for it.
  RollingCapture(transcription::RollingHandle handle, bool fixed_windows);

  // Takes one block of 16 kHz samples: cuts and seals before appending it. Does nothing once a
  // failure is recorded.
  void take_block(std::span<const float> block);

  // The check at the stop, against the recording's (padded) samples.
  RollingResult check(std::span<const float> samples) &&;

  const std::optional<std::string>& failure() const { return failure_; }
  std::size_t sealed_up_to() const { return sealed_up_to_; }
  const transcription::RollingHandle& handle() const { return handle_; }

 private:
  struct FixedWindows {
    std::size_t samples_fed = 0;
    std::size_t next_boundary = kRollingWindow;
  };
  std::size_t fed() const;
  void seal(std::size_t cut, CutKind kind);

  std::variant<FixedWindows, Segmenter> source_;
  transcription::RollingHandle handle_;
  std::vector<float> unsealed_;
  std::size_t sealed_up_to_ = 0;
  std::uint64_t sealed_hash_ = kFnvOffsetBasis;
  // The limit a frame's mean square stays under to be quiet, from the segment the last pause cut
  // sealed; none when the last cut was not at a pause.
  std::optional<double> pause_limit_;
  std::size_t pause_samples_ = kPauseSamples;
  std::optional<std::string> failure_;
};

}  // namespace vireth::audio
