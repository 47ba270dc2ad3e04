// Tests of the cancel key's order of priority and of the answer card's notice.
#include <chrono>
#include <thread>

#include "core/settings/tests/store_fixture.h"
#include "learning/docs_reader/page_reading.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "dictation/cancel_key/cancel_key.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::utils {
namespace {

class CancelTest : public settings::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = std::make_unique<settings::SettingsStore>(context());
    facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "0.1.0");
    app = std::make_shared<app::AppHandle>(*store, *facts);
    app->is_recording = [this] { return recording.load(); };
    app->cancel_current_operation = [this] { ++cancelled; };
    app->cancel_assistant_output = [this] {
      ++assistant_calls;
      return assistant_running.load();
    };
    auto& page = docs_reader::page_reading_state();
    page.active = false;
    page.stop_requested = false;
    voice::PLAYBACK_STATE = voice::kPlaybackIdle;
    stops_before = voice::READING_COUNTER.load();
  }
  ~CancelTest() override { voice::PLAYBACK_STATE = voice::kPlaybackIdle; }

  // The stops since the fixture was made.
  std::uint64_t stops() const { return voice::READING_COUNTER.load() - stops_before; }
  std::uint64_t stops_before = 0;

  // Waits for the detached cancel thread to have run.
  void wait_for_assistant_call(int calls) {
    for (int i = 0; i < 200 && assistant_calls.load() < calls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  platform::SimPlatform sim;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::shared_ptr<app::AppHandle> app;
  std::atomic<bool> recording{false}, assistant_running{false};
  std::atomic<int> cancelled{0}, assistant_calls{0};
};

TEST_F(CancelTest, OneThingPerPressInOrder) {
  auto& page = docs_reader::page_reading_state();
  recording = true;
  voice::PLAYBACK_STATE = voice::kPlaybackSpeaking;  // a reading is being spoken
  page.active = true;

  CancelAction::start(app);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(page.stop_requested);
  EXPECT_EQ(stops(), 0u);

  recording = false;
  CancelAction::start(app);
  EXPECT_TRUE(page.stop_requested);
  EXPECT_EQ(stops(), 0u);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Esc: page reading stopped"));

  page.active = false;
  CancelAction::start(app);
  EXPECT_EQ(stops(), 1u);
  EXPECT_EQ(voice::existing_voice_worker(), nullptr);  // a stop never creates the worker
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Esc: reading aloud stopped"));

  voice::PLAYBACK_STATE = voice::kPlaybackIdle;
  assistant_running = true;
  CancelAction::start(app);
  wait_for_assistant_call(1);
  for (int i = 0; i < 200 && capture.records(kLogTarget).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Esc: Vireth's writing or answer card"));
}

TEST_F(CancelTest, NothingRunningLogsNothing) {
  CancelAction::start(app);
  wait_for_assistant_call(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(assistant_calls, 1);
  EXPECT_TRUE(capture.records(kLogTarget).empty());
}

TEST_F(CancelTest, ReadingAloudWithoutAWorkerOnlyBumpsTheCounter) {
  voice::PLAYBACK_STATE = voice::kPlaybackPaused;
  CancelAction::start(app);
  EXPECT_EQ(stops(), 1u);
}

TEST_F(CancelTest, CardIsToldAndTheHandleReleased) {
  struct Sent {
    std::string window, event;
    wire::OrderedJson payload;
  };
  std::vector<Sent> sent;
  app->event_sink = [&](std::string_view window, std::string_view event, const wire::OrderedJson& payload) -> wire::Status {
    sent.push_back({std::string(window), std::string(event), payload});
    return {};
  };
  std::thread(notify_card_of_cancel, app).join();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "answer_card");
  EXPECT_EQ(sent[0].event, "answer-card-typing");
  EXPECT_EQ(sent[0].payload, false);
  EXPECT_EQ(app.use_count(), 1);  // nothing kept the handle
}

}  // namespace
}  // namespace vireth::utils
