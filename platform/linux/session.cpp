// Linux's permission states and activity assertions. Linux neither throttles background
// applications nor gates the microphone or accessibility behind a prompt: an activity is a token
// whose end gives the heap's free pages back (the program is idle again), a reachable input
// device counts as a granted microphone, accessibility access is the reachable X11 display, and
// there is no privacy settings pane to open.
#include <atomic>

#include "platform/linux.h"
#include "platform/platform.h"

namespace vireth::platform::linux_impl {
namespace {

class LinuxActivity final : public ProcessActivity {
 public:
  std::uint64_t begin_activity(std::uint64_t, std::string_view) override { return ++next_; }
  // The work is over (a dictation pasted, a question answered): what it allocated and freed goes
  // back to the system instead of staying with the idle program.
  void end_activity(std::uint64_t) override { release_free_memory(); }

 private:
  std::atomic<std::uint64_t> next_{0};
};

class LinuxPermissions final : public Permissions {
 public:
  // `audio` and `keys` must outlive this object.
  LinuxPermissions(Audio& audio, KeyListener& keys) : audio_(audio), keys_(keys) {}
  MicrophoneAuthorization microphone_authorization() override {
    return audio_.default_input_device() ? MicrophoneAuthorization::Authorized : MicrophoneAuthorization::Unknown;
  }
  bool accessibility_trusted() override { return keys_.input_trusted(); }
  void prompt_accessibility_listing() override {}
  bool accessibility_prompt_showing() override { return false; }
  std::expected<void, std::string> open_settings_link(std::string_view) override {
    return std::unexpected(std::string("this desktop has no privacy settings pane"));
  }
  bool secure_input_enabled() override { return false; }

 private:
  Audio& audio_;
  KeyListener& keys_;
};

}  // namespace

std::unique_ptr<ProcessActivity> make_linux_activity() { return std::make_unique<LinuxActivity>(); }
std::unique_ptr<Permissions> make_linux_permissions(Audio& audio, KeyListener& keys) {
  return std::make_unique<LinuxPermissions>(audio, keys);
}

}  // namespace vireth::platform::linux_impl
