// The simulated audio system: devices a test describes (names, channels, default configuration,
// supported ranges, formats, build and start failures), microphones that play queued samples in
// real time or faster, a hushed microphone, a callback that can go silent, unplugging, output
// streams that record what they played, and a recorded system mute.
//
// Thread rules: every method may be called from any thread. Each started input stream runs its
// own delivery thread, ended by the stream's destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace vireth::platform {

struct SimAudioDevice {
  std::uint32_t id = 0;
  std::optional<std::string> name;  // nothing: the name cannot be read
  std::uint16_t input_channels = 1;
  std::uint16_t output_channels = 0;
  // Nothing: asking for the default input configuration fails with `config_error`.
  std::optional<StreamConfig> default_config;
  std::string config_error = "The device has no default input configuration";
  // Nothing: enumerating the supported configurations fails with "Enumeration not supported".
  std::optional<std::vector<ConfigRange>> ranges;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;  // e.g. "Permission denied"
  std::size_t block_frames = 480;          // frames per data callback
  // With nothing queued, what the microphone hears: silence (0), or a 440 Hz tone of this peak
  // level, as a room is never quite silent.
  float hum = 0.0f;
};

// What one output stream played.
struct SimPlayedSound {
  std::uint32_t device = 0;
  std::size_t samples = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  float volume = 0;
};

class SimAudio final : public Audio {
 public:
  SimAudio();
  ~SimAudio() override;
  SimAudio(const SimAudio&) = delete;
  SimAudio& operator=(const SimAudio&) = delete;

  // ---- describing the simulated computer
  void add_device(SimAudioDevice device);
  void set_default_input(std::optional<std::uint32_t> id);
  void set_default_output(std::optional<std::uint32_t> id);
  // Changes a device in place (its next open sees the change).
  void update_device(std::uint32_t id, const std::function<void(SimAudioDevice&)>& change);
  // Removes the device: its running streams report "The device is no longer available" to their
  // error callback and deliver nothing more.
  void unplug(std::uint32_t id);
  // While hushed, the device's running streams go on calling their data callback once every block
  // period, in real time, with blocks that hold no samples: a stream waiting for its next block
  // gets one, and nothing more is heard however long the hush lasts. Samples queued meanwhile
  // wait until it ends.
  void set_hushed(std::uint32_t id, bool hushed);
  // While silent, the device's running streams stop calling their data callback, as a stalled
  // driver does: a stream waiting for its next block waits in vain.
  void set_silent(std::uint32_t id, bool silent);
  // Makes listing the devices fail with `error` (nothing: listing works).
  void set_list_error(std::optional<std::string> error);
  // Makes set_output_muted fail with `error` (nothing: it works).
  void set_mute_error(std::optional<std::string> error);
  // How fast streams and players run: 1 real time, 4 four times faster, 0 without any waiting.
  void set_speed(double speed);

  // ---- the microphone
  // Queues mono samples at the stream's rate for the device; each channel of a block carries the
  // same value. Queued blocks follow each other at the set speed; with nothing queued, a block of
  // zeros comes every block period in real time.
  void play_into(std::uint32_t id, std::vector<float> mono);
  // Waits until everything queued for the device has been delivered; false at the time-out.
  bool wait_until_played(std::uint32_t id, std::chrono::milliseconds timeout);
  // Waits until the device has delivered at least `blocks` data callbacks in all.
  bool wait_for_blocks(std::uint32_t id, std::uint64_t blocks, std::chrono::milliseconds timeout);

  // ---- the playback queue: a sink that plays at the set speed (0: at once) and keeps what it played
  enum class PlaybackFault { none, no_device, refused };
  // no_device: opening fails as with no default output device; refused: the stream is refused.
  void set_playback_fault(PlaybackFault fault);

  // ---- what happened
  std::uint64_t config_queries(std::uint32_t id) const;  // default config + range enumerations
  std::uint64_t list_calls() const;                      // devices() calls
  std::uint32_t running_streams() const;
  std::vector<bool> mute_calls() const;
  std::vector<SimPlayedSound> played() const;
  // Every sample the playback queues have played, in order, and the queues opened so far.
  std::vector<float> playback_played() const;
  std::uint64_t playback_opened() const;

  // ---- Audio
  AudioResult<std::vector<AudioDeviceInfo>> devices() override;
  AudioResult<AudioDeviceInfo> default_input_device() override;
  AudioResult<AudioDeviceInfo> default_output_device() override;
  AudioResult<std::string> device_name(std::uint32_t device) override;
  AudioResult<StreamConfig> default_input_config(std::uint32_t device) override;
  AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t device) override;
  AudioResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device,
                                                               const StreamConfig& config,
                                                               InputDataCallback on_data,
                                                               StreamErrorCallback on_error) override;
  AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t device) override;
  AudioResult<std::unique_ptr<PlaybackQueue>> open_playback_queue() override;
  AudioStatus set_output_muted(bool muted) override;

  struct State;  // defined in audio.cpp; shared with the streams

 private:
  std::shared_ptr<State> state_;
};

// Reads a WAV file (any channel count, mixed to mono) at its own rate; for microphones that play
// a file. Gives the samples and the file's rate.
AudioResult<std::pair<std::vector<float>, std::uint32_t>> sim_read_wav_mono(const std::filesystem::path& path);

// The Audio service of a simulated platform, forwarding to a SimAudio that tests keep.
std::unique_ptr<Audio> sim_audio_service(std::shared_ptr<SimAudio> audio);

}  // namespace vireth::platform
