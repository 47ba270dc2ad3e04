// The overlay's panel: creation, placement on the pointer's screen, and the pointer test.
#include <cmath>
#include <thread>

#include "core/logging/log.h"
#include "dictation/overlay/overlay.h"

namespace vireth::overlay {

Overlay::Overlay(OverlayHost host)
    : host_(std::move(host)), session_(host_.state->session), owned_(host_.state->dictation_owns) {}

void Overlay::create_recording_overlay() {
  platform::PanelSpec spec;
  spec.label = std::string(kOverlayLabel);
  spec.title = std::string(kOverlayTitle);
  spec.width = kCompactWidth;
  spec.height = kCompactHeight;
  spec.position = position_overlay(kCompactWidth, kCompactHeight);
  // The panel service makes it hidden, never focused and never activating the application.
  if (auto made = host_.panels->create_panel(spec); !made)
    VIRETH_ERROR(kLogTarget, "Failed to create recording overlay panel: {}", made.error());
}

std::optional<platform::Screen> Overlay::main_display_frame() const { return host_.panels->main_screen(); }

std::optional<std::pair<double, double>> Overlay::position_overlay(double width, double height) const {
  std::optional<platform::Screen> chosen;
  if (const auto pointer = host_.panels->pointer_logical()) {
    if (auto screens = host_.panels->screens()) {
      for (const auto& s : *screens) {
        // The logical rectangle, each number truncated to an integer.
        const auto left = static_cast<std::int64_t>(s.x / s.scale), top = static_cast<std::int64_t>(s.y / s.scale);
        const auto w = static_cast<std::int64_t>(s.width / s.scale), h = static_cast<std::int64_t>(s.height / s.scale);
        if (left <= pointer->x && pointer->x < static_cast<double>(left + w) && top <= pointer->y &&
            pointer->y < static_cast<double>(top + h)) {
          chosen = s;
          break;
        }
      }
    }
  }
  if (!chosen) chosen = main_display_frame();
  if (!chosen) return std::nullopt;
  const double s = chosen->scale;
  const double x = chosen->x / s + (chosen->width / s - width) * 0.5;
  const double y = host_.settings().overlay_position == settings::OverlayPosition::Top
                       ? chosen->y / s + kTopMargin
                       : chosen->y / s + chosen->height / s - height - kBottomMargin;
  return std::pair{x, y};
}

bool Overlay::pointer_over_overlay() const {
  auto& panels = *host_.panels;
  if (!panels.exists(kOverlayLabel)) return false;
  const auto visible = panels.is_visible(kOverlayLabel);
  if (!visible || !*visible) return false;
  const auto pointer = panels.pointer_physical();
  const auto frame = panels.outer_frame(kOverlayLabel);
  if (!pointer || !frame) return false;
  return frame->x <= pointer->x && pointer->x < static_cast<double>(frame->x) + frame->width && frame->y <= pointer->y &&
         pointer->y < static_cast<double>(frame->y) + frame->height;
}

bool Overlay::exists() const { return host_.panels->exists(kOverlayLabel); }

bool Overlay::shown_style() const { return host_.settings().overlay_style != settings::OverlayStyle::None; }

void Overlay::place_and_show(double width, double height) {
  auto& panels = *host_.panels;
  (void)panels.set_size(kOverlayLabel, width, height);
  if (const auto at = position_overlay(width, height)) (void)panels.set_position(kOverlayLabel, at->first, at->second);
  (void)panels.show(kOverlayLabel);
}

void Overlay::emit_page(std::string_view name, wire::OrderedJson payload) const {
  (void)host_.events->emit_to(kOverlayLabel, name, std::move(payload));
}

void Overlay::start_thread(std::function<void()> body) {
  ++in_flight_;
  try {
    std::thread([this, body = std::move(body)] {
      body();
      --in_flight_;
    }).detach();
  } catch (const std::system_error& e) {
    --in_flight_;
    VIRETH_ERROR(kLogTarget, "overlay step not started: {}", e.what());
  }
}

void Overlay::delayed_step(std::chrono::milliseconds delay, std::uint64_t session, std::function<void()> step) {
  start_thread([this, delay, session, step = std::move(step)] {
    host_.clock->sleep_for(delay);
    host_.main_thread->post([this, session, step] {
      if (session_.load(std::memory_order_acquire) != session) {
        VIRETH_DEBUG(kLogTarget, "delayed overlay step skipped: a newer session owns the overlay");
        return;
      }
      step();
    });
  });
}

}  // namespace vireth::overlay
