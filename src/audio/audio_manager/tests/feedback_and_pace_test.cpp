// Feedback sounds (theme files, device choice, volume, failures) and the replay pacing factor.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "audio/audio_manager/audio_feedback.h"
#include "audio/audio_manager/capture_clock.h"
#include "audio/audio_manager/replay_pace.h"
#include "audio/audio_manager/tests/manager_fixture.h"

namespace vireth::audio::testing {
namespace {

using Feedback = ManagerTest;

TEST_F(Feedback, ThemePaths) {
  const fs::path resources = sim_->state().resources_dir;
  EXPECT_EQ(feedback_sound_path(sim_->platform(), settings::SoundTheme::Vireth, FeedbackSound::Start),
            resources / "vireth_start.wav");
  EXPECT_EQ(feedback_sound_path(sim_->platform(), settings::SoundTheme::Marimba, FeedbackSound::Stop),
            resources / "marimba_stop.wav");
  EXPECT_EQ(feedback_sound_path(sim_->platform(), settings::SoundTheme::Custom, FeedbackSound::Start),
            root_ / "data" / "vireth" / "custom_start.wav");
  sim_->state().user_data_dir.reset();
  sim_->state().executable.reset();
  EXPECT_EQ(feedback_sound_path(sim_->platform(), settings::SoundTheme::Custom, FeedbackSound::Stop), std::nullopt);
}

TEST_F(Feedback, PlaysOnTheChosenDeviceAtTheVolume) {
  platform::SimAudioDevice speakers;
  speakers.id = 7;
  speakers.name = "Speakers";
  speakers.input_channels = 0;
  speakers.output_channels = 2;
  audio().add_device(speakers);
  platform::SimAudioDevice headphones = speakers;
  headphones.id = 8;
  headphones.name = "Headphones";
  audio().add_device(headphones);
  audio().set_default_output(7);
  audio().set_speed(0);
  const fs::path sound = root_ / "tone.wav";
  ASSERT_TRUE(save_wav_file(sound, std::vector<float>(1600, 0.25f)));

  log::Capture capture;
  change_settings([](settings::AppSettings& s) {
    s.selected_output_device = "Headphones";
    s.audio_feedback_volume = 0.0f;
  });
  ASSERT_TRUE(play_sound_file(*app_, sim_->platform(), sound));
  change_settings([](settings::AppSettings& s) { s.selected_output_device = "Unplugged"; });
  ASSERT_TRUE(play_sound_file(*app_, sim_->platform(), sound));
  EXPECT_TRUE(capture.contains(log::Level::warn, kFeedbackLogTarget, "Device 'Unplugged' not found, using default device"));
  const auto played = audio().played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].device, 8u);
  EXPECT_EQ(played[0].volume, 0.0f);
  EXPECT_EQ(played[0].samples, 1600u);
  EXPECT_EQ(played[0].sample_rate, 16000u);
  EXPECT_EQ(played[1].device, 7u);

  const fs::path missing = root_ / "data" / "vireth" / "custom_start.wav";
  play_sound_reporting_errors(*app_, sim_->platform(), missing);
  bool reported = false;
  for (const auto& r : capture.records(kFeedbackLogTarget))
    reported |= r.message.starts_with("Failed to play sound '" + missing.string() + "': ");
  EXPECT_TRUE(reported);
  EXPECT_EQ(audio().played().size(), 2u);
}

TEST_F(Feedback, ShippedThemeSoundsArePlayable) {
  platform::SimAudioDevice speakers;
  speakers.id = 7;
  speakers.name = "Speakers";
  speakers.input_channels = 0;
  speakers.output_channels = 2;
  audio().add_device(speakers);
  audio().set_default_output(7);
  audio().set_speed(0);
  for (auto theme : {settings::SoundTheme::Vireth, settings::SoundTheme::Marimba, settings::SoundTheme::Pop}) {
    for (auto which : {FeedbackSound::Start, FeedbackSound::Stop}) {
      const auto path = feedback_sound_path(sim_->platform(), theme, which);
      ASSERT_TRUE(path.has_value());
      EXPECT_TRUE(play_sound_file(*app_, sim_->platform(), *path).has_value()) << *path;
    }
  }
  ASSERT_EQ(audio().played().size(), 6u);
  for (const auto& p : audio().played()) {
    EXPECT_GT(p.samples, 1000u);
    EXPECT_LT(p.samples, 22050u) << "short tones";
  }
}

TEST(ReplayPace, Factors) {
  set_paced_replay_config(std::nullopt);
  EXPECT_EQ(replay_pace_factor(), 1.0);
  set_paced_replay_config(PacedReplayConfig{0, 2.5, 0, 9.0});
  EXPECT_EQ(replay_pace_factor(), 2.5);
  set_paced_replay_config(PacedReplayConfig{1, 1.5, 5.0, 3.0});
  start_capture_clock();
  EXPECT_EQ(replay_pace_factor(), 1.5);

  // Active time leaves out the pauses.
  CaptureClock clock;
  const auto t0 = std::chrono::steady_clock::now();
  clock.start = t0;
  clock.total_paused = std::chrono::seconds(2);
  EXPECT_EQ(active_recording_time(clock, t0 + std::chrono::milliseconds(6990)), std::chrono::milliseconds(4990));
  clock.paused_at = t0 + std::chrono::seconds(6);
  EXPECT_EQ(active_recording_time(clock, t0 + std::chrono::seconds(9)), std::chrono::seconds(4));
  clock.stopped_at = t0 + std::chrono::seconds(7);
  EXPECT_EQ(active_recording_time(clock, t0 + std::chrono::seconds(9)), std::chrono::seconds(4));
  EXPECT_EQ(active_recording_time(CaptureClock{}, t0), std::nullopt);
  set_paced_replay_config(std::nullopt);
}

}  // namespace
}  // namespace vireth::audio::testing
