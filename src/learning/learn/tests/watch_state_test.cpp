// The read-back's wake state, registry updates and the turning of readings into learn events.
#include "learning/learn/watch_state.h"

#include <gtest/gtest.h>

namespace vireth::learn {
namespace {

using namespace std::chrono_literals;

const Instant kT0 = Instant{} + 1000s;

TEST(WakeStateQueue, NotificationsCoalesceAndStayBounded) {
  WakeState wake;
  for (int i = 0; i < 300; ++i) wake.queue_event({7, WatchEventKind::value_changed, kT0 + std::chrono::milliseconds(i)});
  EXPECT_TRUE(wake.woken());
  auto drained = wake.drain();
  EXPECT_FALSE(wake.woken());
  EXPECT_EQ(drained.events, (std::vector<WatchEvent>{{7, WatchEventKind::value_changed, kT0 + 299ms}}));

  wake.queue_event({7, WatchEventKind::value_changed, kT0});
  wake.queue_event({7, WatchEventKind::focus_changed, kT0});
  wake.queue_event({7, WatchEventKind::value_changed, kT0 + 1ms});
  EXPECT_EQ(wake.drain().events.size(), 3u);  // only the last queued event is replaced

  for (std::uint64_t id = 0; id < 300; ++id) wake.queue_event({id, WatchEventKind::value_changed, kT0});
  drained = wake.drain();
  ASSERT_EQ(drained.events.size(), kWatchQueueLimit);
  EXPECT_EQ(drained.events.front().watch_id, 300u - kWatchQueueLimit);
}

WatchRegistry two_sessions() {
  WatchRegistry r;
  r.watches.push_back(FieldWatch{.id = 1, .insertions = {Insertion{.entry_id = 11}}});
  r.watches.push_back(FieldWatch{.id = 2, .insertions = {Insertion{.entry_id = 21}, Insertion{.entry_id = 22}}});
  r.timers = {SessionTimer{.start = kT0, .watch_id = 1, .token = 11}, SessionTimer{.start = kT0, .watch_id = 2, .token = 21},
              SessionTimer{.start = kT0, .watch_id = 2, .token = 22}};
  return r;
}

TEST(ApplyWatchEvents, DeadlinesCancelledTokensAndReadAll) {
  auto r = two_sessions();
  DrainedWake d;
  d.events = {{1, WatchEventKind::value_changed, kT0}, {2, WatchEventKind::focus_changed, kT0 + 5ms}, {9, WatchEventKind::element_destroyed, kT0}};
  d.cancelled = {11, 22};
  const auto released = apply_watch_events(r, d);
  ASSERT_EQ(released.size(), 1u);  // watch 1 lost its only session
  EXPECT_EQ(released[0].id, 1u);
  ASSERT_EQ(r.watches.size(), 1u);
  ASSERT_EQ(r.watches[0].insertions.size(), 1u);
  EXPECT_EQ(r.watches[0].insertions[0].entry_id, 21);
  EXPECT_EQ(r.watches[0].read_deadline, kT0 + 5ms);
  EXPECT_TRUE(r.watches[0].focus_changed);
  ASSERT_EQ(r.timers.size(), 1u);

  DrainedWake read_all;
  read_all.events = {{2, WatchEventKind::value_changed, kT0 + 10ms}};
  read_all.read_all = kT0 + 20ms;
  apply_watch_events(r, read_all);
  EXPECT_EQ(r.watches[0].read_deadline, kT0 + 20ms);
  EXPECT_EQ(r.timers[0].deadline, kT0 + 20ms);
}

TEST(ApplyWatchEvents, LearningOffEndsEverySession) {
  auto r = two_sessions();
  auto session = std::make_shared<LearnCheckState>("pasted text", nullptr, 21);
  const LearnEvent queued{21, session, LearnRead{std::string("pasted text edited"), true}};
  const auto seen = learning_generation();
  WakeState wake;
  wake.queue_event({1, WatchEventKind::value_changed, kT0});
  wake.cancel_token(11);
  wake.learning_switched_off();
  EXPECT_NE(learning_generation(), seen);
  auto drained = wake.drain();
  EXPECT_TRUE(drained.reset);
  EXPECT_TRUE(drained.events.empty());
  EXPECT_TRUE(drained.cancelled.empty());
  EXPECT_EQ(apply_watch_events(r, std::move(drained)).size(), 2u);
  EXPECT_TRUE(r.timers.empty());
  EXPECT_TRUE(r.watches.empty());
  // Work gathered before the switch is dropped: the session (with no host) is never decided.
  dispatch_learn_event(queued, seen, StoppedTokens{});
  EXPECT_FALSE(session->last_text);
}

TEST(StoppedTokensList, KeepsTheNewestAndStopsTheirEvents) {
  StoppedTokens stopped;
  for (std::uint64_t t = 0; t < kStoppedTokenLimit + 1; ++t) stopped.stop(t);
  EXPECT_FALSE(stopped.contains(0));
  EXPECT_TRUE(stopped.contains(1));
  const auto g = learning_generation();
  EXPECT_TRUE(is_session_stopped(stopped, 1, g));
  EXPECT_FALSE(is_session_stopped(stopped, 0, g));
  EXPECT_TRUE(is_session_stopped(stopped, 0, g + 1));
}

TEST(UpdateSessionTimer, UserChangesWaitAppChangesAreTakenAsOwn) {
  SessionTimer timer{.last_text = "a b", .input_baseline = kT0, .token = 3};
  std::vector<Instant> asked;
  bool pressed = true;
  const KeyOrClickSince input = [&](Instant since) {
    asked.push_back(since);
    return pressed;
  };
  std::vector<LearnEvent> events;
  update_session_timer(timer, std::string("a b"), kT0, kT0 + 1s, events, input);  // no change
  update_session_timer(timer, std::nullopt, kT0, kT0 + 1s, events, input);       // no reading
  EXPECT_TRUE(asked.empty());
  update_session_timer(timer, std::string("a c"), kT0 + 2s, kT0 + 3s, events, input);
  EXPECT_EQ(asked, std::vector<Instant>{kT0 + 2s});  // the later of the baseline and the key check
  EXPECT_EQ(timer.deadline, kT0 + 3s + kUserEditDelay);
  EXPECT_TRUE(events.empty());

  pressed = false;
  update_session_timer(timer, std::string("a c d"), kT0 - 5s, kT0 + 4s, events, input);
  EXPECT_EQ(asked.back(), kT0);
  EXPECT_FALSE(timer.deadline);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<LearnRead>(events[0].work).text, "a c");  // the pending user edit first
  EXPECT_FALSE(std::get<LearnRead>(events[0].work).final);
  EXPECT_EQ(std::get<LearnTakenAsOwn>(events[1].work).text, "a c d");
  EXPECT_EQ(timer.last_text, "a c d");
}

}  // namespace
}  // namespace vireth::learn
