// The events that belong to one window (or two), as data.
#include "core/events/event_routes.h"

#include <algorithm>
#include <array>

namespace vireth::events {
namespace {

constexpr std::array<std::string_view, 1> kOverlay = {"recording_overlay"};
constexpr std::array<std::string_view, 1> kAnswerCard = {"answer_card"};
constexpr std::array<std::string_view, 1> kMain = {"main"};
constexpr std::array<std::string_view, 2> kAnswerCardAndMain = {"answer_card", "main"};

struct Route {
  std::string_view event;
  std::span<const std::string_view> windows;
};

constexpr Route kRoutes[] = {
    {"show-overlay", kOverlay},
    {"hide-overlay", kOverlay},
    {"mic-level", kOverlay},
    {"paused", kOverlay},
    {"active-mode", kOverlay},
    {"overlay-notice", kOverlay},
    {"overlay-mode-toast", kOverlay},
    {"overlay-learned", kOverlay},
    {"overlay-command", kOverlay},
    {"overlay-command-working", kOverlay},
    {"overlay-command-result", kOverlay},
    {"answer-card-keys", kAnswerCard},
    {"answer-card-key-result", kAnswerCard},
    {"answer-card-typing", kAnswerCard},
    {"mode-selection-changed", kMain},
    {"first-run-try-level", kMain},
    {"ask-page-heard", kMain},
    {"answer-card-mic", kAnswerCardAndMain},
};

}  // namespace

std::span<const std::string_view> event_windows(std::string_view name) {
  for (const auto& route : kRoutes) {
    if (route.event == name) return route.windows;
  }
  return {};
}

bool reaches(const Event& event, std::string_view window) {
  if (event.window && *event.window != window) return false;
  const auto kept_to = event_windows(event.name);
  return kept_to.empty() || std::ranges::find(kept_to, window) != kept_to.end();
}

}  // namespace vireth::events
