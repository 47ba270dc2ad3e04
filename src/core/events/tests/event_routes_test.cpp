// Which window's page receives which event, however the sender addressed it.
#include <gtest/gtest.h>

#include "core/events/event_routes.h"

namespace vireth::events {
namespace {

TEST(EventRoutes, OneWindowEventsReachOnlyTheirWindows) {
  const struct {
    const char* name;
    const char* sent_to;  // nullptr: every window
    bool main, overlay, answer_card;
  } cases[] = {
      {"mic-level", nullptr, false, true, false},
      {"mic-level", "main", false, false, false},
      {"mic-level", "recording_overlay", false, true, false},
      {"show-overlay", nullptr, false, true, false},
      {"overlay-command-result", nullptr, false, true, false},
      {"answer-card-mic", nullptr, true, false, true},
      {"answer-card-mic", "main", true, false, false},
      {"answer-card-mic", "recording_overlay", false, false, false},
      {"answer-card-keys", nullptr, false, false, true},
      {"answer-card-typing", "main", false, false, false},
      {"first-run-try-level", nullptr, true, false, false},
      {"ask-page-heard", nullptr, true, false, false},
      {"mode-selection-changed", "answer_card", false, false, false},
      {"settings-changed", nullptr, true, true, true},
      {"voice-state", nullptr, true, true, true},
      {"stream-text-event", "recording_overlay", false, true, false},
      {"answer-card-update", "answer_card", false, false, true},
  };
  for (const auto& c : cases) {
    Event event{c.name, nullptr, c.sent_to ? std::optional<std::string>(c.sent_to) : std::nullopt};
    const std::string what = std::string(c.name) + " sent to " + (c.sent_to ? c.sent_to : "every window");
    EXPECT_EQ(reaches(event, "main"), c.main) << what;
    EXPECT_EQ(reaches(event, "recording_overlay"), c.overlay) << what;
    EXPECT_EQ(reaches(event, "answer_card"), c.answer_card) << what;
  }
}

TEST(EventRoutes, EighteenEventsAreKeptToTheirWindows) {
  std::size_t kept = 0;
  for (const char* name : {"show-overlay", "hide-overlay", "mic-level", "paused", "active-mode", "overlay-notice",
                           "overlay-mode-toast", "overlay-learned", "overlay-command", "overlay-command-working",
                           "overlay-command-result", "answer-card-keys", "answer-card-key-result", "answer-card-typing",
                           "mode-selection-changed", "first-run-try-level", "ask-page-heard", "answer-card-mic"}) {
    kept += event_windows(name).empty() ? 0 : 1;
  }
  EXPECT_EQ(kept, 18u);
  EXPECT_TRUE(event_windows("history-update-payload").empty());
}

}  // namespace
}  // namespace vireth::events
