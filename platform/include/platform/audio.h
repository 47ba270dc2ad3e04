// Audio devices and streams: the device list, the default input and output devices, an input
// device's default and supported configurations, input streams that hand interleaved blocks to a
// data callback on the audio layer's own thread, output streams that play a sound to its end, and
// the system output mute.
//
// Thread rules: every Audio operation may be called from any thread. A stream's data callback runs
// on the audio layer's thread, one call at a time; its error callback may run on another thread.
// Destroying an InputStream stops it and closes the device; no callback runs after the destructor
// has returned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform {

template <class T>
using AudioResult = std::expected<T, std::string>;
using AudioStatus = std::expected<void, std::string>;

// The audio layer's sample formats, in this order.
enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

inline constexpr std::array<std::string_view, 11> kSampleFormatNames = {
    "I8", "I16", "I24", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64"};

// "I8", "I16", … "F64".
constexpr std::string_view sample_format_name(SampleFormat format) {
  return kSampleFormatNames[static_cast<std::size_t>(format)];
}

// Bytes of one sample in the format.
constexpr std::size_t sample_format_bytes(SampleFormat format) {
  constexpr std::array<std::size_t, 11> bytes = {1, 2, 3, 4, 8, 1, 2, 4, 8, 4, 8};
  return bytes[static_cast<std::size_t>(format)];
}

struct AudioDeviceInfo {
  std::uint32_t id = 0;
  std::optional<std::string> name;  // nothing when the device's name cannot be read
  std::uint16_t input_channels = 0;
  std::uint16_t output_channels = 0;
};

// Buffer sizes in frames a device accepts; nothing when it does not say.
struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool operator==(const BufferSizeRange&) const = default;
};

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;
  bool operator==(const StreamConfig&) const = default;
};

// One supported input configuration: any rate in [min_rate, max_rate].
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;
};

// One block of interleaved samples in the stream's format: `data` holds `samples` samples
// (frames × channels).
struct InputBlock {
  const void* data = nullptr;
  std::size_t samples = 0;
};

using InputDataCallback = std::function<void(const InputBlock& block)>;
// Called with the audio layer's description of a failure, including a device that went away.
using StreamErrorCallback = std::function<void(std::string_view error)>;

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering blocks to the data callback.
  virtual AudioStatus start() = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Plays interleaved float samples at `sample_rate` with the linear gain `volume` and returns when
  // the last sample has been played.
  virtual AudioStatus play(std::span<const float> samples, std::uint16_t channels,
                           std::uint32_t sample_rate, float volume) = 0;
};

// Rate of every sound given to a PlaybackQueue.
inline constexpr std::uint32_t kPlaybackRate = 24'000;

// A queue of in-memory sounds (mono 32-bit float, kPlaybackRate samples a second) played one after
// the other on the default output device; the audio layer converts them to the device's format.
// Destroying the queue stops it, discards what is still queued and releases the device.
// Thread rules: every member may be called from any thread.
class PlaybackQueue {
 public:
  virtual ~PlaybackQueue() = default;
  // Queues one sound after those already queued.
  virtual void append(std::vector<float> samples) = 0;
  // While paused nothing plays and queued sounds wait.
  virtual void set_paused(bool paused) = 0;
  // Discards every queued sound at once; nothing plays after it.
  virtual void stop() = 0;
  // Sounds queued and not yet played to their end.
  virtual std::size_t queued() const = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;

  // Every device of the audio system, inputs and outputs, in the system's order.
  virtual AudioResult<std::vector<AudioDeviceInfo>> devices() = 0;
  virtual AudioResult<AudioDeviceInfo> default_input_device() = 0;
  virtual AudioResult<AudioDeviceInfo> default_output_device() = 0;
  // The device's name, or why it cannot be read.
  virtual AudioResult<std::string> device_name(std::uint32_t device) = 0;

  // The configuration the device prefers for input, and every input configuration it supports, in
  // the order the device lists them.
  virtual AudioResult<StreamConfig> default_input_config(std::uint32_t device) = 0;
  virtual AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t device) = 0;

  // Builds a stopped input stream with the device's default buffer size. The callbacks are kept
  // until the stream is destroyed.
  virtual AudioResult<std::unique_ptr<InputStream>> build_input_stream(
      std::uint32_t device, const StreamConfig& config, InputDataCallback on_data,
      StreamErrorCallback on_error) = 0;

  virtual AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t device) = 0;

  // A playback queue on the default output device, or why none can be opened (no default output
  // device, or the stream refused).
  virtual AudioResult<std::unique_ptr<PlaybackQueue>> open_playback_queue() {
    return std::unexpected(std::string("This audio system offers no playback queue"));
  }

  // Mutes or unmutes the system's sound output. Fails when the system offers no way to do it.
  virtual AudioStatus set_output_muted(bool muted) = 0;
};

}  // namespace vireth::platform
