// The overlay's placement, sessions, states, toasts and notices on the simulated desktop.
#include <gtest/gtest.h>

#include "dictation/overlay/reply_name.h"
#include "overlay_rig.h"

namespace vireth::overlay::testing {
namespace {

using platform::Point;
using platform::Screen;

constexpr std::string_view kSkipped = "delayed overlay step skipped: a newer session owns the overlay";

struct PlacementCase {
  const char* what;
  std::vector<Screen> screens;
  std::optional<Screen> main;
  std::optional<Point> pointer;
  settings::OverlayPosition position;
  double width, height;
  std::optional<std::pair<double, double>> expected;
};

class Placement : public OverlayRig {};

TEST_F(Placement, FollowsThePointersScreenAndFallsBackToTheMainDisplay) {
  const Screen a{0, 0, 1920, 1080, 1.0}, b{1920, 0, 1920, 1080, 1.0};
  const Screen main_hd{0, 0, 1920, 1080, 1.0}, retina{3840, 0, 2560, 1600, 2.0};
  const auto top = settings::OverlayPosition::Top, bottom = settings::OverlayPosition::Bottom;
  const std::vector<PlacementCase> cases = {
      {"pointer on the second screen, top", {a, b}, std::nullopt, Point{2500, 500}, top, 288, 72, std::pair{2736.0, 46.0}},
      {"scale 2 screen, bottom", {main_hd, retina}, std::nullopt, Point{2000, 100}, bottom, 288, 72, std::pair{2416.0, 713.0}},
      {"right edge belongs to the next screen", {a, b}, std::nullopt, Point{1920, 10}, top, 288, 72, std::pair{2736.0, 46.0}},
      {"right edge of the last screen: main display", {a, b}, a, Point{3840, 10}, top, 288, 72, std::pair{816.0, 46.0}},
      {"no pointer: main display", {a, b}, b, std::nullopt, top, 288, 72, std::pair{2736.0, 46.0}},
      {"streaming size at the bottom", {a}, std::nullopt, Point{5, 5}, bottom, 400, 152, std::pair{760.0, 913.0}},
      {"no screen known", {}, std::nullopt, Point{5, 5}, bottom, 288, 72, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panels.set_screens(c.screens);
    panels.set_main_screen(c.main ? c.main : (c.screens.empty() ? std::optional<Screen>() : std::optional(c.screens[0])));
    panels.set_pointer(c.pointer);
    settings.overlay_position = c.position;
    EXPECT_EQ(overlay.position_overlay(c.width, c.height), c.expected);
  }
}

TEST_F(Placement, PointerTestUsesTheOuterFrameOfAVisibleOverlay) {
  overlay.show_overlay("recording");
  const auto p = *panels.panel(kOverlayLabel);  // 288 × 72 at (816, 993)
  const std::vector<std::pair<Point, bool>> cases = {
      {{p.x, p.y}, true}, {{p.x + 287.5, p.y + 71.5}, true}, {{p.x + 288, p.y}, false}, {{p.x, p.y + 72}, false},
      {{p.x - 1, p.y + 1}, false}};
  for (const auto& [pointer, over] : cases) {
    panels.set_pointer(pointer);
    EXPECT_EQ(overlay.pointer_over_overlay(), over) << pointer.x << "," << pointer.y;
  }
  panels.set_pointer(std::nullopt);
  EXPECT_FALSE(overlay.pointer_over_overlay());
  (void)panels.hide(kOverlayLabel);
  panels.set_pointer(Point{p.x + 1, p.y + 1});
  EXPECT_FALSE(overlay.pointer_over_overlay());
}

TEST_F(Placement, CreationFailureIsLoggedAndLeavesNoOverlay) {
  platform::SimPanels broken;
  broken.set_create_fails(true);
  auto h = host();
  h.panels = &broken;
  Overlay lonely(h);
  lonely.create_recording_overlay();
  EXPECT_TRUE(logs.contains(log::Level::error, kLogTarget,
                            "Failed to create recording overlay panel: the panel cannot be made"));
  lonely.show_overlay("recording");
  EXPECT_TRUE(broken.steps().empty());
  EXPECT_EQ(lonely.session(), 1u);  // the session is still taken
}

class Sessions : public OverlayRig {};

TEST_F(Sessions, ShowSizesPlacesShowsThenTellsThePage) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"streaming", "set_size recording_overlay 400x152"}, {"recording", "set_size recording_overlay 288x72"},
      {"processing", "set_size recording_overlay 288x72"}, {"Streaming", "set_size recording_overlay 288x72"}};
  for (const auto& [state, size] : cases) {
    panels.clear_steps();
    overlay.show_overlay(state);
    const auto steps = panels.steps();
    ASSERT_EQ(steps.size(), 3u) << state;
    EXPECT_EQ(steps[0], size);
    EXPECT_TRUE(steps[1].starts_with("set_position recording_overlay "));
    EXPECT_EQ(steps[2], "show recording_overlay");
    EXPECT_EQ(sink->named("show-overlay").back().payload, state);
  }
  EXPECT_EQ(overlay.session(), 4u);
  EXPECT_TRUE(overlay.dictation_owns_overlay());
  EXPECT_EQ(active_mode_sent.load(), 4);
}

TEST_F(Sessions, ANewShowWithinTheFadeKeepsTheOverlayVisible) {
  overlay.show_overlay("recording");
  const auto s = overlay.session();
  clock.advance(100ms);
  overlay.hide_overlay(s);
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
  step(200ms);
  overlay.show_overlay("transcribing");
  clock.advance(100ms);
  ASSERT_TRUE(loop.run());
  EXPECT_TRUE(visible());
  EXPECT_EQ(sink->named("show-overlay").back().payload, "transcribing");
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, kSkipped));
}

TEST_F(Sessions, HideTakesEffect300msAfterTheFade) {
  overlay.show_overlay("recording");
  overlay.hide_overlay(overlay.session());
  step(299ms);
  EXPECT_EQ(loop.pending(), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(loop.run());
  EXPECT_FALSE(visible());
}

TEST_F(Sessions, StyleNoneShowsNothingButHideStillHides) {
  overlay.show_overlay("recording");
  set_style(settings::OverlayStyle::None);
  const auto s = overlay.session();
  panels.clear_steps();
  overlay.show_overlay("recording");
  EXPECT_EQ(overlay.session(), s);
  EXPECT_TRUE(panels.steps().empty());
  overlay.hide_overlay(s);
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
  step(300ms);
  ASSERT_TRUE(loop.run());
  EXPECT_FALSE(visible());
}

TEST_F(Sessions, ModeToastIsRefusedWhileADictationOwnsTheOverlay) {
  overlay.show_overlay("recording");
  const auto s = overlay.session();
  overlay.show_mode_toast({"Email", "ready", std::nullopt}, 3000ms);
  EXPECT_EQ(overlay.session(), s);
  EXPECT_EQ(sink->count("overlay-mode-toast"), 0u);
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, "mode toast skipped: a dictation owns the overlay"));
}

TEST_F(Sessions, TwoModeToastsASecondApartHide3000msAfterTheSecond) {
  overlay.show_mode_toast({"Email", "ready", std::nullopt}, 3000ms);
  step(1000ms);
  overlay.show_mode_toast({"Notes", "downloading", 40}, 3000ms);
  const auto toasts = sink->named("overlay-mode-toast");
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].payload.dump(), R"({"mode":"Email","status":"ready","percent":null})");
  EXPECT_EQ(toasts[1].payload.dump(), R"({"mode":"Notes","status":"downloading","percent":40})");
  step(2000ms, 2);  // the first toast's end: a stale session
  ASSERT_TRUE(loop.run());
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, kSkipped));
  EXPECT_EQ(sink->count("hide-overlay"), 0u);
  step(1000ms);  // 3000 ms after the second
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
  EXPECT_TRUE(visible());
  step(300ms);
  ASSERT_TRUE(loop.run());
  EXPECT_FALSE(visible());
}

TEST_F(Sessions, LearnedToastStaysWhileThePointerRestsOnItAndOneSecondMore) {
  overlay.overlay_learned({{"Kubernetes"}, false});
  EXPECT_EQ(sink->named("overlay-learned").back().payload.dump(), R"({"words":["Kubernetes"],"editor_only":false})");
  point_at_overlay();
  step(6s);
  step(250ms);
  step(250ms);
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // watching again: the pointer leaves meanwhile
  panels.set_pointer(std::nullopt);
  step(250ms);  // the pointer has left: one more second
  step(999ms);
  EXPECT_EQ(loop.pending(), 0u);
  step(1ms);
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
}

TEST_F(Sessions, ANewDictationEndsTheLearnedToastsWatch) {
  overlay.overlay_learned({{"Kubernetes"}, true});
  point_at_overlay();
  step(6s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // watching the pointer
  overlay.show_overlay("recording");
  clock.advance(250ms);
  step(1s);
  ASSERT_TRUE(threads_done());
  loop.run_all();
  EXPECT_TRUE(visible());
  EXPECT_EQ(sink->count("hide-overlay"), 0u);
}

class Notices : public OverlayRig {};

TEST_F(Notices, ClosedShowsFor3sThenHidesAndIsEmittedAfterTheShow) {
  overlay.show_overlay("recording");
  const auto s = overlay.session();
  (void)panels.hide(kOverlayLabel);
  overlay.overlay_notice(s, NoticeKind::closed);
  EXPECT_EQ(overlay.session(), s + 1);
  EXPECT_FALSE(overlay.dictation_owns_overlay());
  const auto seen = at_event->seen();
  ASSERT_EQ(seen.back().first, "overlay-notice");
  EXPECT_TRUE(seen.back().second->visible);
  EXPECT_EQ(seen.back().second->width, 288);
  EXPECT_EQ(sink->named("overlay-notice").back().payload, "closed");
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, "overlay notice: closed for 3000 ms"));
  step(2999ms);
  EXPECT_EQ(loop.pending(), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
}

TEST_F(Notices, AStaleSessionChangesNothingAndKeepsThePendingToast) {
  overlay.show_overlay("recording");
  const auto s = overlay.session();
  overlay.put_pending_learned({{"Vireth"}, false});
  overlay.show_overlay("transcribing");
  overlay.overlay_notice(s, NoticeKind::closed);
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, "overlay finish skipped: a newer session owns the overlay"));
  EXPECT_TRUE(overlay.dictation_owns_overlay());
  EXPECT_EQ(sink->count("overlay-notice"), 0u);
  EXPECT_TRUE(overlay.take_pending_dictation().has_value());
}

TEST_F(Notices, ThePendingToastFollowsTheNoticeUnlessANewRecordingStarts) {
  overlay.show_overlay("recording");
  overlay.put_pending_learned({{"Vireth"}, false});
  overlay.overlay_notice(overlay.session(), NoticeKind::closed);
  EXPECT_FALSE(overlay.take_pending_dictation().has_value());
  step(3000ms);
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("overlay-learned"), 1u);

  overlay.show_overlay("recording");
  overlay.put_pending_learned({{"Again"}, false});
  overlay.overlay_notice(overlay.session(), NoticeKind::closed);
  ASSERT_TRUE(clock.wait_for_sleepers(2));  // the notice's step and the first toast's watch
  clock.advance(1s);
  overlay.show_overlay("recording");
  clock.advance(2s);
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("overlay-learned"), 1u);  // the carried toast was dropped
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, kSkipped));
}

TEST_F(Notices, EditorReminderShows5sAndIsCounted) {
  overlay.show_overlay("recording");
  overlay.overlay_notice(overlay.session(), NoticeKind::ai_editor_reminder);
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, "overlay notice: ai_editor_reminder for 5000 ms"));
  step(4999ms);
  EXPECT_EQ(loop.pending(), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(loop.run());
  EXPECT_EQ(sink->count("hide-overlay"), 1u);
  const auto until = std::chrono::steady_clock::now() + 20s;  // counted on a thread of its own
  while (notices_counted.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(notices_counted.load(), 1);
}

TEST_F(Notices, WithoutAKindOrWithStyleNoneTheUseEndsAtOnce) {
  overlay.show_overlay("recording");
  overlay.overlay_notice(overlay.session(), std::nullopt);
  EXPECT_EQ(sink->count("overlay-notice"), 0u);
  EXPECT_EQ(sink->count("hide-overlay"), 1u);

  overlay.show_overlay("recording");
  overlay.put_pending_learned({{"Vireth"}, false});
  set_style(settings::OverlayStyle::None);
  overlay.overlay_notice(overlay.session(), NoticeKind::closed);
  EXPECT_EQ(sink->count("overlay-notice"), 0u);
  EXPECT_EQ(sink->count("overlay-learned"), 0u);  // passed on and dropped by the style
  EXPECT_FALSE(overlay.take_pending_dictation().has_value());
}

TEST(NoticeNames, EveryKindHasItsNameAndTime) {
  EXPECT_EQ(notice_name(NoticeKind::echoed), "echoed");
  EXPECT_EQ(notice_name(NoticeKind::ask_hint), "ask_hint");
  for (int k = 0; k <= static_cast<int>(NoticeKind::ask_hint); ++k) {
    const auto kind = static_cast<NoticeKind>(k);
    EXPECT_EQ(notice_from_name(notice_name(kind)), kind);
    EXPECT_EQ(notice_display_time(kind).count(), kind == NoticeKind::ai_editor_reminder ? 5000 : 3000);
  }
  EXPECT_EQ(notice_from_name("closed "), std::nullopt);
}

struct ReplyCase {
  std::vector<std::string> spoken;
  bool skip_first;
  std::optional<std::string> name;
};

TEST(ReplyRecipient, NameAfterTheFirstToOrFrom) {
  const std::vector<ReplyCase> cases = {
      {{"reply", "to", "maria", "about", "the", "trip"}, true, "Maria"},
      {{"reply", "to", "her"}, true, std::nullopt},
      {{"reply", "from", "the", "office", "to", "maria"}, true, std::nullopt},
      {{"reply", "to"}, true, std::nullopt},
      {{"reply", "about", "lunch"}, true, std::nullopt},
      {{"reply", "to", "élodie"}, true, "Élodie"},
      {{"reply", "to", "ßtefan"}, true, "SStefan"},
      {{"to", "maria"}, false, "Maria"},
      {{"to", "maria"}, true, std::nullopt},
      {{"reply", "to", "The"}, true, std::nullopt},
      {{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> search;
    for (const auto& w : c.spoken) search.push_back(w == "The" ? "the" : w);
    EXPECT_EQ(reply_recipient_name(search, c.spoken, c.skip_first), c.name) << ::testing::PrintToString(c.spoken);
  }
  EXPECT_EQ(capitalize_first_letter(""), "");
  EXPECT_EQ(capitalize_first_letter("1st"), "1st");
  EXPECT_EQ(capitalize_first_letter("\u00b5m"), "\u039cm");  // U+00B5 takes the full mapping
}

}  // namespace
}  // namespace vireth::overlay::testing
