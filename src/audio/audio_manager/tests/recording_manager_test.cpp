// The recording manager on a simulated microphone: recordings and their padding, the state rules,
// stop against cancel, lazy close against a start, device resolution, the stream's open, close
// and failures, rolling capture through the manager, and the mute.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "core/logging/log.h"
#include "audio/audio_manager/log_target.h"
#include "audio/audio_manager/tests/manager_fixture.h"
#include "core/app/overlay_state.h"

namespace vireth::audio::testing {
namespace {

constexpr std::string_view kT = kManagerLogTarget;

using Manager = ManagerTest;

TEST_F(Manager, ShortRecordingsArePaddedAndLongerOnesKept) {
  struct Case {
    std::size_t played;
    std::size_t returned;
  };
  audio().update_device(1, [](platform::SimAudioDevice& d) { d.block_frames = 8160; });
  audio().set_speed(0);
  start_live_feed();
  std::uint64_t kept = 0;
  for (const Case c : {Case{8160, 20000}, Case{16320, 16320}, Case{0, 0}}) {
    ASSERT_TRUE(manager().start_recording("transcribe", SessionId::generate()));
    audio().play_into(1, std::vector<float>(c.played, 0.5f));
    kept += c.played;
    ASSERT_TRUE(wait_kept(kept));
    auto r = manager().stop_recording("transcribe", manager().cancel_epoch());
    ASSERT_TRUE(r.recorded);
    ASSERT_EQ(r.samples.size(), c.returned) << c.played;
    EXPECT_EQ(std::count(r.samples.begin(), r.samples.end(), 0.5f), static_cast<long>(c.played));
    EXPECT_EQ(std::count(r.samples.begin(), r.samples.end(), 0.0f), static_cast<long>(c.returned - c.played));
    EXPECT_TRUE(r.session.has_value());
    EXPECT_FALSE(r.rolling.has_value());
  }
}

TEST_F(Manager, StateRules) {
  log::Capture capture;
  EXPECT_EQ(manager().pause().error(), "No active recording");
  EXPECT_EQ(manager().do_resume("transcribe").error(), "Not paused");
  const SessionId session = SessionId::generate();
  ASSERT_TRUE(manager().start_recording("transcribe", session));
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "Recording started for binding transcribe"));
  EXPECT_EQ(manager().start_recording("transcribe", SessionId::generate()).error(), "Already recording");
  EXPECT_FALSE(manager().stop_recording("other", manager().cancel_epoch()).recorded);
  EXPECT_TRUE(manager().is_recording());
  EXPECT_TRUE(manager().resume().has_value()) << "resuming a running recording changes nothing";
  EXPECT_EQ(manager().do_pause("other").error(), "Not recording");
  ASSERT_TRUE(manager().pause());
  ASSERT_TRUE(manager().pause()) << "pausing a paused recording changes nothing";
  EXPECT_TRUE(manager().is_paused());
  EXPECT_TRUE(manager().is_recording());
  // Every successful pause or resume tells the overlay, the no-op resume above included.
  ASSERT_EQ(events("paused").size(), 3u);
  EXPECT_EQ(events("paused")[0].payload, wire::OrderedJson(false));
  EXPECT_EQ(events("paused")[1].payload, wire::OrderedJson(true));

  // A paused recording stops without the extra buffer.
  change_settings([](settings::AppSettings& s) { s.extra_recording_buffer_ms = 3000; });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = manager().stop_recording("transcribe", manager().cancel_epoch());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_TRUE(r.recorded);
  EXPECT_EQ(r.session, session);
  EXPECT_FALSE(manager().is_recording());
  EXPECT_FALSE(manager().stream_open());
  EXPECT_FALSE(capture.contains(log::Level::debug, kT, "Extra recording buffer: sleeping 3000ms before stopping"));
}

TEST_F(Manager, CancelWhileRecordingReturnsTheSamplesAtOnce) {
  start_live_feed();
  const SessionId session = SessionId::generate();
  ASSERT_TRUE(manager().start_recording("transcribe", session));
  ASSERT_TRUE(wait_kept(1600));
  auto cancelled = manager().cancel_recording();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->binding_id, "transcribe");
  EXPECT_GE(cancelled->samples.size(), 1440u);
  EXPECT_EQ(cancelled->session, session);
  EXPECT_FALSE(manager().is_recording());
  EXPECT_FALSE(manager().cancel_recording().has_value()) << "nothing to cancel when idle";
}

TEST_F(Manager, CancelDuringTheExtraBufferKeepsTheStopsSamples) {
  change_settings([](settings::AppSettings& s) { s.extra_recording_buffer_ms = 5000; });
  start_live_feed();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(manager().start_recording("transcribe", SessionId::generate()));
    ASSERT_TRUE(wait_kept(feed_->sent_samples() + 800));
    const std::uint64_t epoch = manager().cancel_epoch();
    StopResult result;
    std::jthread stopper([&] { result = manager().stop_recording("transcribe", epoch); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 20 * round));  // inside the 5 s buffer
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager().cancel_recording().has_value());
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "the wait ends at the cancel";
    EXPECT_FALSE(result.recorded);
    auto kept = manager().take_kept_recording();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->binding_id, "transcribe");
    EXPECT_GE(kept->samples.size(), 800u);
    EXPECT_FALSE(manager().is_recording());
  }
}

TEST_F(Manager, StartsRacingStopsNeverLoseARecording) {
  change_settings([](settings::AppSettings& s) { s.lazy_stream_close = false; });
  start_live_feed();
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(manager().start_recording("a", SessionId::generate()));
    ASSERT_TRUE(wait_kept(feed_->sent_samples() + 320));
    std::jthread stopper([&] { EXPECT_TRUE(manager().stop_recording("a", manager().cancel_epoch()).recorded); });
    // Keep trying to start while the stop runs; the start that succeeds must keep its recording.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!manager().start_recording("b", SessionId::generate())) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
    }
    stopper.join();
    const auto before = feed_->sent_samples();
    ASSERT_TRUE(wait_kept(before + 480)) << "the new recording is being captured";
    auto r = manager().stop_recording("b", manager().cancel_epoch());
    ASSERT_TRUE(r.recorded);
    EXPECT_GE(r.samples.size(), 480u);
  }
}

class LazyManager : public ManagerTest {
 protected:
  LazyManager() : ManagerTest(AudioRecordingManager::Timings{std::chrono::milliseconds(150)}) {}
};

TEST_F(LazyManager, LazyCloseOnlyActsWhenNothingStartedSince) {
  change_settings([](settings::AppSettings& s) { s.lazy_stream_close = true; });
  start_live_feed();
  log::Capture capture;
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
  EXPECT_TRUE(manager().stream_open());
  // A start before the lazy close wakes: that close does nothing, the recording runs on.
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(manager().stream_open());
  const auto before = feed_->sent_samples();
  ASSERT_TRUE(wait_kept(before + 480));
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
  for (int i = 0; i < 600 && manager().stream_open(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(manager().stream_open());
  EXPECT_EQ(audio().running_streams(), 0u);
  EXPECT_TRUE(capture.contains(log::Level::info, kT, "Closing idle microphone stream after 150ms"));
}

class PromptLazyManager : public ManagerTest {
 protected:
  PromptLazyManager() : ManagerTest(AudioRecordingManager::Timings{std::chrono::milliseconds(0)}) {}
};

// A lazy close that waits for a worker stuck in a level event (a page host that does not take it)
// holds up only the stream: whether a recording runs is still answered while it waits.
TEST_F(PromptLazyManager, AStuckLazyCloseLeavesTheRecordingStateReadable) {
  change_settings([](settings::AppSettings& s) { s.lazy_stream_close = true; });
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false, held = false, released = false;
  app_->event_sink = [&](std::string_view, std::string_view event, const wire::OrderedJson&) {
    std::unique_lock lock(mutex);
    if (event != "mic-level" || !hold || released) return wire::Status{};
    held = true;
    changed.notify_all();
    changed.wait_for(lock, 30s, [&] { return released; });
    return wire::Status{};
  };
  const auto release = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  overlay::overlay_enabled.store(true);
  log::Capture capture;
  ASSERT_TRUE(manager().start_microphone_stream());
  {
    std::unique_lock lock(mutex);
    hold = true;
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return held; }));
  }
  manager().spawn_lazy_close();
  bool closing = false;
  for (int i = 0; i < 2000 && !closing; ++i) {
    closing = capture.contains(log::Level::info, kT, "Closing idle microphone stream after 0ns");
    if (!closing) std::this_thread::sleep_for(5ms);
  }
  auto asked = std::async(std::launch::async, [&] { return manager().is_recording(); });
  const bool answered = asked.wait_for(10s) == std::future_status::ready;
  release();
  overlay::overlay_enabled.store(false);
  EXPECT_TRUE(closing);
  EXPECT_TRUE(answered) << "is_recording waited for the stream's close";
  EXPECT_FALSE(asked.get());
  for (int i = 0; i < 2000 && manager().stream_open(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(manager().stream_open());
}

TEST_F(Manager, DeviceResolution) {
  audio().add_device(desk_mic(2, "USB Headset"));
  audio().add_device(desk_mic(3, "Lid Microphone"));
  auto& m = manager();
  log::Capture capture;
  settings::AppSettings s;
  EXPECT_EQ(m.resolve_input_device(s), std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "device resolve: no mic configured -> system default"));
  EXPECT_EQ(audio().list_calls(), 0u);

  s.selected_microphone = "USB Headset";
  EXPECT_EQ(m.resolve_input_device(s), (InputDevice{2, false}));
  const auto listed = audio().list_calls();
  EXPECT_EQ(m.resolve_input_device(s), (InputDevice{2, false}));
  EXPECT_EQ(audio().list_calls(), listed) << "the second look-up comes from the cache";
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "device resolve: cache hit for 'USB Headset'"));

  s.clamshell_microphone = "Lid Microphone";
  sim_->state().lid_closed = true;
  EXPECT_EQ(m.resolve_input_device(s), (InputDevice{3, false}));
  sim_->state().lid_closed = std::nullopt;  // cannot tell: open
  EXPECT_EQ(m.resolve_input_device(s), (InputDevice{2, false}));

  s.clamshell_microphone.reset();
  s.selected_microphone = "Unplugged";
  EXPECT_EQ(m.resolve_input_device(s), std::nullopt);
  audio().set_list_error("no audio system");
  s.selected_microphone = "Lid Microphone";
  EXPECT_EQ(m.resolve_input_device(s), std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "Failed to list devices, using default: no audio system"));
  audio().set_list_error(std::nullopt);

  auto entries = m.list_input_devices();
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[1].index, "1");
  EXPECT_EQ((*entries)[1].name, "USB Headset");
  EXPECT_TRUE((*entries)[0].is_default);
  EXPECT_FALSE((*entries)[1].is_default);
}

TEST_F(Manager, StreamOpenCloseAndFailures) {
  log::Capture capture;
  ASSERT_TRUE(manager().start_microphone_stream());
  ASSERT_TRUE(manager().start_microphone_stream());
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "Microphone stream already active"));
  EXPECT_EQ(audio().running_streams(), 1u);

  // Closing while a recording is captured stops it and drops its samples.
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  manager().stop_microphone_stream();
  EXPECT_EQ(audio().running_streams(), 0u);
  EXPECT_TRUE(capture.contains(log::Level::debug, kT, "Microphone stream stopped"));
  (void)manager().cancel_recording();

  // A device change reopens an open stream on the new device.
  audio().add_device(desk_mic(2, "USB Headset"));
  ASSERT_TRUE(manager().start_microphone_stream());
  change_settings([](settings::AppSettings& s) { s.selected_microphone = "USB Headset"; });
  ASSERT_TRUE(manager().on_selected_microphone_changed());
  EXPECT_TRUE(manager().stream_open());
  ASSERT_TRUE(audio().wait_for_blocks(2, 1, 5s)) << "the new device delivers";
  manager().stop_microphone_stream();

  // Both opens fail: the warning, the retry, then the error.
  audio().update_device(2, [](platform::SimAudioDevice& d) { d.start_error = "Permission denied"; });
  audio().update_device(1, [](platform::SimAudioDevice& d) { d.start_error = "Permission denied"; });
  auto failed = manager().start_recording("t", SessionId::generate());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to open recorder: Failed to start microphone stream: Permission denied");
  EXPECT_TRUE(capture.contains(log::Level::warn, kT,
                               "Recorder open failed (Failed to start microphone stream: Permission denied); "
                               "re-resolving device and retrying once"));
  EXPECT_TRUE(capture.contains(log::Level::error, kT, "Failed to open microphone stream: " + failed.error()));
  EXPECT_FALSE(manager().is_recording());
  EXPECT_FALSE(manager().stream_open());
}

TEST_F(Manager, AnUnpluggedMicrophoneEndsTheStreamAndTheNextStartOpensAfresh) {
  start_live_feed();
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  ASSERT_TRUE(wait_kept(800));
  audio().unplug(1);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = manager().stop_recording("t", manager().cancel_epoch());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_TRUE(r.recorded);
  EXPECT_GE(r.samples.size(), 800u);
  audio().add_device(desk_mic(4, "Spare Microphone"));
  audio().set_default_input(4);
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  ASSERT_TRUE(audio().wait_for_blocks(4, 1, 5s));
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
}

TEST_F(Manager, ReopeningAfterTheStreamEndedUnmutesFirst) {
  // Lazy close keeps the stream marked open after a cancel, with the output still muted; the
  // device has gone meanwhile, so the next start opens afresh and must not forget the mute.
  change_settings([](settings::AppSettings& s) {
    s.lazy_stream_close = true;
    s.mute_while_recording = true;
  });
  start_live_feed();
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  manager().apply_mute();
  ASSERT_TRUE(wait_kept(480));
  audio().unplug(1);
  ASSERT_TRUE(manager().cancel_recording().has_value());
  EXPECT_EQ(audio().mute_calls(), (std::vector<bool>{true}));
  audio().add_device(desk_mic(4, "Spare Microphone"));
  audio().set_default_input(4);
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  EXPECT_EQ(audio().mute_calls(), (std::vector<bool>{true, false})) << "the ended stream's close unmutes";
  ASSERT_TRUE(audio().wait_for_blocks(4, 1, 5s));
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
}

TEST_F(Manager, MissingModelFailsTheOpen) {
  sim_->state().resources_dir = root_ / "no-resources";
  auto opened = manager().start_microphone_stream();
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().starts_with("Failed to create SileroVad: Failed to create VAD: ")) << opened.error();
  EXPECT_FALSE(manager().stream_open());
}

TEST_F(Manager, RollingCaptureThroughTheManager) {
  std::vector<std::vector<float>> segments;
  std::mutex mutex;
  auto handle = [&] {
    transcription::RollingHandle h;
    h.segment_sender = [&](std::vector<float> s) {
      std::lock_guard lock(mutex);
      segments.push_back(std::move(s));
      return true;
    };
    return h;
  };
  log::Capture capture;
  ASSERT_TRUE(manager().arm_rolling(handle(), true));
  EXPECT_TRUE(capture.contains(log::Level::info, kT, "Rolling transcription armed (model ready)"));
  EXPECT_FALSE(manager().arm_rolling(handle(), true)) << "a capture is still in the slot";
  EXPECT_TRUE(capture.contains(log::Level::info, kT, "Rolling transcription not armed: a session is already active"));
  audio().set_speed(0);
  start_live_feed();
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  audio().play_into(1, std::vector<float>(16000 * 5, 0.25f));
  ASSERT_TRUE(wait_kept(16000 * 5));
  auto r = manager().stop_recording("t", manager().cancel_epoch());
  ASSERT_TRUE(r.recorded);
  ASSERT_TRUE(r.rolling.has_value());
  ASSERT_TRUE(r.rolling->has_value()) << r.rolling->error().message;
  EXPECT_EQ((*r.rolling)->sealed_up_to, 64000u);
  EXPECT_EQ((*r.rolling)->tail.size(), r.samples.size() - 64000);
  {
    std::lock_guard lock(mutex);  // not held into the manager: the worker takes it under the capture's lock
    EXPECT_EQ(segments.size(), 2u);
  }

  // Disarmed at a cancel: nothing more reaches the capture and nothing is checked.
  ASSERT_TRUE(manager().arm_rolling(handle(), true));
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  (void)manager().cancel_recording();
  ASSERT_TRUE(manager().arm_rolling(handle(), true)) << "the slot is empty again";
  manager().disarm_rolling();
}

TEST_F(Manager, MuteFollowsTheSettingAndTheStream) {
  manager().apply_mute();
  EXPECT_TRUE(audio().mute_calls().empty()) << "setting off";
  change_settings([](settings::AppSettings& s) { s.mute_while_recording = true; });
  manager().apply_mute();
  EXPECT_TRUE(audio().mute_calls().empty()) << "stream not open";
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  audio().set_mute_error("no sound server");  // failures change nothing the manager relies on
  manager().apply_mute();
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
  EXPECT_EQ(audio().mute_calls(), (std::vector<bool>{true, false})) << "the close unmutes";
  ASSERT_TRUE(manager().start_recording("t", SessionId::generate()));
  manager().apply_mute();
  manager().remove_mute();
  manager().remove_mute();
  EXPECT_TRUE(manager().stop_recording("t", manager().cancel_epoch()).recorded);
  EXPECT_EQ(audio().mute_calls(), (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace vireth::audio::testing
