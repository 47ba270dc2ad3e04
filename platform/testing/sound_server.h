// A private sound server for tests: Debian's pulseaudio started in a folder of the test's own
// (its home, configuration and log; its runtime folder and socket in a short folder of its own
// under /tmp, since a socket's path must fit a socket address, 108 bytes), with a null sink "Speakers", and microphones plugged in
// and out by loading and unloading pipe sources fed from the test. The process's PULSE_SERVER
// points at it while it runs; it is killed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vireth::platform::testing {

class SoundServer {
 public:
  // Starts the server in `folder` (made afresh) and waits until it answers. The error says why
  // it could not start.
  static std::expected<std::unique_ptr<SoundServer>, std::string> start(const std::filesystem::path& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Plugs in a microphone: a pipe source named `name`, shown as `description`, of 16-bit mono
  // samples at `rate`. Returns its module, for unplugging.
  std::expected<std::uint32_t, std::string> plug_microphone(const std::string& name, const std::string& description,
                                                            std::uint32_t rate);
  std::expected<void, std::string> unplug(std::uint32_t module);
  std::expected<void, std::string> set_default_source(const std::string& name);
  // Speaks `samples` into the microphone `name` (blocks until the server has taken them).
  std::expected<void, std::string> feed(const std::string& name, std::span<const std::int16_t> samples);
  // Runs pactl against this server and returns what it printed.
  std::expected<std::string, std::string> pactl(const std::string& arguments);
  // The address clients use (what PULSE_SERVER holds while the server runs).
  std::string server_address() const { return "unix:" + (run_ / "native").string(); }

 private:
  SoundServer(std::filesystem::path folder, std::filesystem::path run) : folder_(std::move(folder)), run_(std::move(run)) {}
  std::filesystem::path folder_;
  std::filesystem::path run_;  // the runtime folder, holding the socket
  pid_t pid_ = -1;
};

// The speakers' monitor recorded by parec (float mono, 24,000 samples a second) into `file`, from
// construction (which waits until the recorder's stream is under way) until stop(). The monitor
// of the null sink hands its sound on in blocks, so what was heard is read after stop().
class MonitorRecording {
 public:
  MonitorRecording(SoundServer& server, std::filesystem::path file);
  ~MonitorRecording() { stop(); }
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  bool started() const { return started_; }
  void stop();
  std::vector<float> heard() const;

 private:
  std::filesystem::path file_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace vireth::platform::testing
