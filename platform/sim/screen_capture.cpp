// The simulated screen capture (see sim_screen.h).
#include "platform/sim_screen.h"

namespace vireth::platform {
namespace {

class SimScreenCapture final : public ScreenCapture {
 public:
  explicit SimScreenCapture(std::shared_ptr<SimScreen> screen) : screen_(std::move(screen)) {}

  std::optional<WindowImage> capture_window(std::int64_t window_number) override {
    return screen_->edit([&](SimScreenState& s) -> std::optional<WindowImage> {
      ++s.captures;
      const auto it = s.windows.find(window_number);
      if (it == s.windows.end()) return std::nullopt;
      return it->second;
    });
  }

  std::optional<std::vector<TextObservation>> recognise_text(const WindowImage&, bool language_correction) override {
    return screen_->edit([&](SimScreenState& s) {
      ++s.recognitions;
      s.corrections.push_back(language_correction);
      return s.pieces;
    });
  }

  std::string permission_status() override {
    return screen_->edit([](SimScreenState& s) { return s.permission; });
  }

 private:
  std::shared_ptr<SimScreen> screen_;
};

}  // namespace

std::unique_ptr<ScreenCapture> sim_screen_capture_service(std::shared_ptr<SimScreen> screen) {
  return std::make_unique<SimScreenCapture>(std::move(screen));
}

}  // namespace vireth::platform
