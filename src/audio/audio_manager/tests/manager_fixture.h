// A recording manager on a simulated computer: one 16 kHz microphone, the real voice-activity
// model from the source tree, a settings store in a fresh folder, and the events it sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/machine_facts/machine_facts.h"
#include "audio/audio_manager/recording_manager.h"
#include "platform/sim.h"
#include "test_fixtures.h"

namespace vireth::audio::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Event {
  std::string window;
  std::string name;
  wire::OrderedJson payload;
  std::chrono::steady_clock::time_point at;
};

inline fs::path fresh_root(const std::string& name) {
  const fs::path root = fs::temp_directory_path() / ("vireth-audio-" + std::to_string(::getpid())) / name;
  fs::remove_all(root);
  fs::create_directories(root / "data" / "vireth");
  return root;
}

inline platform::SimAudioDevice desk_mic(std::uint32_t id = 1, std::string name = "Desk Microphone",
                                         std::size_t block = 160) {
  platform::SimAudioDevice d;
  d.id = id;
  d.name = std::move(name);
  d.default_config = platform::StreamConfig{16000, 1, platform::SampleFormat::F32, std::nullopt};
  d.ranges = std::vector<platform::ConfigRange>{{1, 16000, 48000, platform::SampleFormat::F32, std::nullopt}};
  d.block_frames = block;
  return d;
}

class ManagerTest : public ::testing::Test {
 protected:
  explicit ManagerTest(AudioRecordingManager::Timings timings = {}) : timings_(timings) {}

  void SetUp() override {
    const fs::path source = test_fixtures::source_dir();
    VIRETH_SKIP_WITHOUT_FIXTURE(source / "resources" / "models" / "silero_vad_v4.onnx");
    root_ = fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto state = platform::sim_state_in(root_);
    state.resources_dir = source / "resources";
    sim_ = std::make_unique<platform::SimPlatform>(state);
    audio().add_device(desk_mic());
    audio().set_default_input(1);
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root_ / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(sim_->platform().machine(), "0.0.0");
    app_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    app_->event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back({std::string(window), std::string(event), payload, std::chrono::steady_clock::now()});
      return wire::Status{};
    };
    manager_ = AudioRecordingManager::create(*app_, sim_->platform(), feed_, timings_);
  }
  void TearDown() override { manager_.reset(); }

  platform::SimAudio& audio() { return *sim_->state().audio; }
  AudioRecordingManager& manager() { return *manager_; }
  void change_settings(const std::function<void(settings::AppSettings&)>& change) {
    ASSERT_TRUE(store_->update_settings([&](settings::AppSettings& s) {
                        change(s);
                        return true;
                      }).has_value());
  }
  std::vector<Event> events(std::string_view name) {
    std::lock_guard lock(events_mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until the live feed has passed `n` kept samples in all.
  bool wait_kept(std::uint64_t n, std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (feed_->sent_samples() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  void start_live_feed() {
    feed_->start([](std::vector<float>) { return true; });
  }

  AudioRecordingManager::Timings timings_;
  fs::path root_;
  std::unique_ptr<platform::SimPlatform> sim_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> app_;
  std::shared_ptr<transcription::LiveStreamFeed> feed_ = std::make_shared<transcription::LiveStreamFeed>();
  std::shared_ptr<AudioRecordingManager> manager_;
  std::mutex events_mutex_;
  std::vector<Event> events_;
};

}  // namespace vireth::audio::testing
