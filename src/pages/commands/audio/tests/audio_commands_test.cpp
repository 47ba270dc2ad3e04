// The microphone, sound and recording commands on the core over the simulated platform: a
// simulated audio system with named, unnamed and output devices, theme sound files in the
// resource folder, and recordings on a simulated microphone with the real voice-activity model.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio_toolkit/wav.h"
#include "pages/commands/audio/audio_commands.h"
#include "pages/commands/testing/sim_core.h"
#include "core/logging/log.h"
#include "audio/audio_manager/audio_feedback.h"
#include "audio/audio_manager/capture_clock.h"
#include "test_fixtures.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

platform::SimAudioDevice sim_device(std::uint32_t id, std::optional<std::string> name, std::uint16_t in, std::uint16_t out) {
  platform::SimAudioDevice d;
  d.id = id;
  d.name = std::move(name);
  d.input_channels = in;
  d.output_channels = out;
  d.default_config = platform::StreamConfig{16000, 1, platform::SampleFormat::F32, std::nullopt};
  d.ranges = std::vector<platform::ConfigRange>{{1, 16000, 48000, platform::SampleFormat::F32, std::nullopt}};
  d.block_frames = 160;
  return d;
}

OrderedJson device(const std::string& index, const std::string& name, bool is_default = false) {
  return {{"index", index}, {"name", name}, {"is_default", is_default}};
}

struct OverlayEvent {
  std::string window, name;
  OrderedJson payload;
};

class AudioCommands : public ::testing::Test {
 protected:
  AudioCommands() : core_(fs::path(::testing::TempDir()) / "audio-commands") {
    core_.handle->event_sink = [this](std::string_view window, std::string_view event, const OrderedJson& payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back({std::string(window), std::string(event), payload});
      return wire::Status{};
    };
  }

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(core_.table->invoke(CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }}))
        << name;
    if (future.wait_for(60s) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return future.get();
  }
  void change(const std::function<void(settings::AppSettings&)>& f) {
    ASSERT_TRUE(core_.store->update_settings([&](settings::AppSettings& s) {
      f(s);
      return true;
    }));
  }
  platform::SimAudio& audio() { return *core_.sim.state().audio; }
  std::vector<OverlayEvent> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  // Waits until `done` holds; false after a deadline far above what the work needs.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }

  testing::SimCore core_;
  std::mutex events_mutex_;
  std::vector<OverlayEvent> events_;
};

TEST_F(AudioCommands, DeviceListsBeginWithTheDefaultEntryAndNumberTheirOwnDevices) {
  audio().add_device(sim_device(1, "Desk Mic", 1, 0));
  audio().add_device(sim_device(2, "Speakers", 0, 2));
  audio().add_device(sim_device(3, std::nullopt, 1, 0));
  audio().add_device(sim_device(4, "Headset", 1, 2));
  audio().set_default_input(4);
  audio().set_default_output(2);

  // The devices' own default flags never pass: only the first entry marks the system default.
  EXPECT_EQ(call("get_available_microphones"),
            Answer(OrderedJson::array({device("default", "Default", true), device("0", "Desk Mic"), device("1", "Unknown"),
                                       device("2", "Headset")})));
  EXPECT_EQ(call("get_available_output_devices"),
            Answer(OrderedJson::array({device("default", "Default", true), device("0", "Speakers"), device("1", "Headset")})));

  audio().set_list_error("the sound server went away");
  EXPECT_EQ(call("get_available_microphones"), Answer(std::unexpected(std::string("Failed to list audio devices: the sound server went away"))));
  EXPECT_EQ(call("get_available_output_devices"),
            Answer(std::unexpected(std::string("Failed to list output devices: the sound server went away"))));
}

TEST_F(AudioCommands, ChosenDevicesAnswerDefaultWhenNoneIsStored) {
  using Key = std::optional<std::string> settings::AppSettings::*;
  const struct {
    const char* command;
    Key key;
  } cases[] = {
      {"get_selected_microphone", &settings::AppSettings::selected_microphone},
      {"get_clamshell_microphone", &settings::AppSettings::clamshell_microphone},
      {"get_selected_output_device", &settings::AppSettings::selected_output_device},
  };
  for (const auto& c : cases) {
    change([&](settings::AppSettings& s) { s.*c.key = std::nullopt; });
    EXPECT_EQ(call(c.command), Answer(OrderedJson("default"))) << c.command;
    change([&](settings::AppSettings& s) { s.*c.key = "Default"; });
    EXPECT_EQ(call(c.command), Answer(OrderedJson("Default"))) << c.command;
    change([&](settings::AppSettings& s) { s.*c.key = "USB Audio"; });
    EXPECT_EQ(call(c.command), Answer(OrderedJson("USB Audio"))) << c.command;
  }
}

TEST_F(AudioCommands, FixedAnswersOfTheMicrophoneModeAndTheOtherPlatformsPermission) {
  change([](settings::AppSettings& s) { s.always_on_microphone = true; });
  EXPECT_EQ(call("get_microphone_mode"), Answer(OrderedJson(false)));
  EXPECT_EQ(call("get_windows_microphone_permission_status"),
            Answer(OrderedJson({{"supported", false},
                                {"overall_access", "unknown"},
                                {"device_access", "unknown"},
                                {"app_access", "unknown"},
                                {"desktop_app_access", "unknown"}})));
  EXPECT_EQ(call("open_microphone_privacy_settings"),
            Answer(std::unexpected(std::string("Opening microphone privacy settings is only supported on Windows"))));
}

TEST_F(AudioCommands, CustomSoundsAreLookedUpInTheDataFolder) {
  const fs::path start = core_.data_dir() / "custom_start.wav";
  const fs::path stop = core_.data_dir() / "custom_stop.wav";
  const std::vector<float> beep(1600, 0.25f);
  fs::create_directories(core_.data_dir());
  EXPECT_EQ(call("check_custom_sounds"), Answer(OrderedJson({{"start", false}, {"stop", false}})));
  ASSERT_TRUE(audio::save_wav_file(start, beep));
  EXPECT_EQ(call("check_custom_sounds"), Answer(OrderedJson({{"start", true}, {"stop", false}})));
  ASSERT_TRUE(audio::save_wav_file(stop, beep));
  EXPECT_EQ(call("check_custom_sounds"), Answer(OrderedJson({{"start", true}, {"stop", true}})));
}

TEST_F(AudioCommands, TestSoundPlaysTheThemesFileOnlyForExactSoundTypes) {
  audio().add_device(sim_device(2, "Speakers", 0, 2));
  audio().set_default_output(2);
  audio().set_speed(0);
  const fs::path resources = core_.sim.platform().paths().resources_dir();
  fs::create_directories(resources);
  ASSERT_TRUE(audio::save_wav_file(resources / "marimba_start.wav", std::vector<float>(1600, 0.1f)));
  ASSERT_TRUE(audio::save_wav_file(resources / "marimba_stop.wav", std::vector<float>(3200, 0.1f)));
  change([](settings::AppSettings& s) {
    s.sound_theme = settings::SoundTheme::Marimba;
    s.audio_feedback = false;  // gates only real dictations
  });
  log::Capture capture{log::Level::trace};

  for (const char* type : {"Start", "STOP", "", "beep"}) {
    EXPECT_EQ(call("play_test_sound", {{"soundType", type}}), Answer(OrderedJson())) << type;
    EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::commands::audio", std::string("Unknown sound type: ") + type));
  }
  EXPECT_EQ(call("play_test_sound", {{"soundType", "stop"}}), Answer(OrderedJson()));
  ASSERT_TRUE(eventually([&] { return audio().played().size() == 1; }));
  EXPECT_EQ(audio().played()[0].samples, 3200u);  // the stop file; nothing of the refused types
  EXPECT_EQ(call("play_test_sound", {{"soundType", "start"}}), Answer(OrderedJson()));
  ASSERT_TRUE(eventually([&] { return audio().played().size() == 2; }));
  EXPECT_EQ(audio().played()[1].samples, 1600u);

  // The custom theme without its files: the player's failure is only logged.
  change([](settings::AppSettings& s) { s.sound_theme = settings::SoundTheme::Custom; });
  EXPECT_EQ(call("play_test_sound", {{"soundType", "start"}}), Answer(OrderedJson()));
  EXPECT_TRUE(eventually([&] {
    for (const auto& r : capture.records(audio::kFeedbackLogTarget))
      if (r.message.starts_with("Failed to play sound")) return true;
    return false;
  }));
  EXPECT_EQ(audio().played().size(), 2u);
  EXPECT_EQ(call("play_test_sound", OrderedJson::object()),
            Answer(std::unexpected(std::string(
                "invalid args `soundType` for command `play_test_sound`: command play_test_sound missing required key soundType"))));
}

TEST_F(AudioCommands, PauseAndResumeFollowTheBindingThatRecords) {
  const fs::path vad = test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx";
  VIRETH_SKIP_WITHOUT_FIXTURE(vad);
  const fs::path resources = core_.sim.platform().paths().resources_dir();
  fs::create_directories(resources / "models");
  fs::create_symlink(vad, resources / "models" / "silero_vad_v4.onnx");
  audio().add_device(sim_device(1, "Desk Mic", 1, 0));
  audio().set_default_input(1);
  auto& recording = *core_.recording;

  // Nothing records.
  EXPECT_EQ(call("is_recording"), Answer(OrderedJson(false)));
  EXPECT_EQ(call("pause_recording", {{"bindingId", "transcribe"}}), Answer(std::unexpected(std::string("Not recording"))));
  EXPECT_EQ(call("resume_recording", {{"bindingId", "transcribe"}}), Answer(std::unexpected(std::string("Not paused"))));
  EXPECT_EQ(call("pause_active_recording"), Answer(std::unexpected(std::string("No active recording"))));
  EXPECT_EQ(call("resume_active_recording"), Answer(std::unexpected(std::string("No active recording"))));
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(recording.start_recording("transcribe", audio::SessionId::generate()));
  audio::start_capture_clock();
  EXPECT_EQ(call("is_recording"), Answer(OrderedJson(true)));
  EXPECT_EQ(call("pause_recording", {{"bindingId", "command"}}), Answer(std::unexpected(std::string("Not recording"))));
  EXPECT_EQ(call("resume_recording", {{"bindingId", "transcribe"}}), Answer(OrderedJson()));  // already running

  // Pausing twice succeeds twice; the paused-time clock starts once.
  EXPECT_EQ(call("pause_recording", {{"bindingId", "transcribe"}}), Answer(OrderedJson()));
  const auto paused_at = audio::capture_clock().paused_at;
  ASSERT_TRUE(paused_at.has_value());
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(call("pause_recording", {{"bindingId", "transcribe"}}), Answer(OrderedJson()));
  EXPECT_EQ(audio::capture_clock().paused_at, paused_at);
  EXPECT_TRUE(recording.is_paused());
  EXPECT_EQ(call("resume_recording", {{"bindingId", "command"}}), Answer(std::unexpected(std::string("Not paused"))));
  EXPECT_EQ(call("resume_recording", {{"bindingId", "transcribe"}}), Answer(OrderedJson()));
  EXPECT_FALSE(audio::capture_clock().paused_at.has_value());
  EXPECT_GT(audio::capture_clock().total_paused, std::chrono::steady_clock::duration::zero());
  EXPECT_TRUE(events().empty());  // the per-binding commands do not tell the overlay

  // The active recording's pause and resume tell the overlay its paused flag after each step.
  for (const char* command : {"pause_active_recording", "pause_active_recording", "resume_active_recording",
                              "resume_active_recording"}) {
    EXPECT_EQ(call(command), Answer(OrderedJson())) << command;
  }
  const auto heard = events();
  ASSERT_EQ(heard.size(), 4u);
  const bool flags[] = {true, true, false, false};
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].window, "recording_overlay");
    EXPECT_EQ(heard[i].name, "paused");
    EXPECT_EQ(heard[i].payload, OrderedJson(flags[i])) << i;
  }
  (void)recording.cancel_recording();
}

}  // namespace
}  // namespace vireth::commands
