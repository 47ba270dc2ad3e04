// The tray pulse: while recording, one of six level pictures every 100 ms; the state's icon put
// back when recording ends; parked while nothing is recorded.
#include <array>

#include "core/logging/log.h"
#include "platform/png_image.h"
#include "dictation/tray/tray.h"

namespace vireth::tray {

void TrayService::park(runtime::Clock::duration d) {
  std::unique_lock lock(park_mutex_);
  const auto until = host_.clock->now() + d;
  while (!wake_) {
    const auto now = host_.clock->now();
    if (now >= until) break;
    host_.clock->wait_for(lock, park_cv_, until - now);
  }
  wake_ = false;  // a wake while not parked makes the next park return at once
}

void TrayService::unpark() {
  {
    std::lock_guard lock(park_mutex_);
    wake_ = true;
  }
  park_cv_.notify_all();
}

void TrayService::stop_pulse() {
  stop_->store(true);
  unpark();
}

void TrayService::settle() {
  if (!host_.tray->exists()) return;
  const auto state = signals_.state.load();
  const auto path = tray_icon_path(state, tray_uses_dark_icons());
  const auto resolved = resolve_resource(host_.resources_dir, path);
  if (!resolved) {
    VIRETH_ERROR(kPulseTarget, "tray pulse: could not resolve settle icon {}: {}", path, resolved.error());
    return;
  }
  const auto image = platform::read_png(*resolved);
  if (!image) {
    VIRETH_ERROR(kPulseTarget, "tray pulse: could not decode settle icon {}: {}", path, image.error());
    return;
  }
  // Carried out only while no newer state has set its own icon.
  const auto still = [this, state] { return !signals_.recording.load() && signals_.state.load() == state; };
  if (auto set = host_.tray->set_icon(*image, still); !set)
    VIRETH_ERROR(kPulseTarget, "tray pulse: failed to settle tray icon: {}", set.error());
  (void)host_.tray->set_icon_as_template(true);
}

void TrayService::pulse_thread(std::shared_ptr<std::atomic<bool>> stop) {
  using namespace std::chrono_literals;
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag.store(false); }
  } running{pulse_running_};
  pulse_registered_.store(true);
  VIRETH_DEBUG(kPulseTarget, "tray pulse thread started");
  std::array<platform::TrayImage, kPulseFrames> frames;
  for (std::size_t i = 0; i < kPulseFrames; ++i) {
    const auto path = pulse_frame_path(i);
    const auto resolved = resolve_resource(host_.resources_dir, path);
    std::expected<platform::TrayImage, std::string> image;
    if (!resolved) {
      VIRETH_ERROR(kPulseTarget, "tray pulse: could not resolve {}: {} \u2014 pulse disabled", path, resolved.error());
    } else if (image = platform::read_png(*resolved); !image) {
      VIRETH_ERROR(kPulseTarget, "tray pulse: could not decode {}: {} \u2014 pulse disabled", path, image.error());
    }
    if (!resolved || !image) {
      VIRETH_INFO(kPulseTarget, "tray pulse: frames unavailable, pulse disabled for this session");
      return;
    }
    frames[i] = std::move(*image);
  }
  bool animating = false, shown = false, failing = false;
  std::size_t last = 0;
  auto& clock = *host_.clock;
  for (;;) {
    if (stop->load()) {
      VIRETH_DEBUG(kPulseTarget, "tray pulse thread stopped");
      return;
    }
    if (!animating && !signals_.recording.load()) {
      park(60s);
      continue;
    }
    clock.sleep_for(100ms);
    if (stop->load()) {
      VIRETH_DEBUG(kPulseTarget, "tray pulse thread stopped");
      return;
    }
    if (!signals_.recording.load()) {
      if (animating) settle();
      animating = shown = false;
      last = 0;
      continue;
    }
    std::size_t index = signals_.level_frame.load();
    if (const auto now = host_.wall_ms()) {
      const auto at = signals_.level_at_ms.load();
      const auto since = *now > at ? *now - at : 0;
      if (since > 300) index = 0;
    }
    if (shown && index == last) {
      animating = true;
      continue;
    }
    if (index >= kPulseFrames || !signals_.recording.load() || !host_.tray->exists()) {
      animating = true;
      continue;
    }
    // A frame is set only while still recording where the change is carried out, so that it never
    // covers the icon of a state set meanwhile.
    if (auto set = host_.tray->set_icon(frames[index], [this] { return signals_.recording.load(); }); set) {
      (void)host_.tray->set_icon_as_template(true);
      shown = true;
      last = index;
      failing = false;
    } else if (!failing) {
      // Once until a frame is set again: the pulse tries ten times a second, and a full disk or a
      // gone panel would fill the log.
      VIRETH_ERROR(kPulseTarget, "tray pulse: set_icon failed: {}", set.error());
      failing = true;
    }
    animating = true;
  }
}

}  // namespace vireth::tray
