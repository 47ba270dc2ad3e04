// The voice worker on the simulated audio system and a stepped clock, and the read-aloud
// controller over the process-wide worker, both with the generated test voice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/natural/tests/test_voice.h"
#include "audio/voice/reading_aloud.h"
#include "core/app/app_handle.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/sim.h"
#include "platform/sim_audio.h"
#include "test_fixtures.h"

namespace vireth::voice {
namespace {

using namespace std::chrono_literals;

// Waits in real time (at most 20 s) until `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

std::string lexicon_path() { return (test_fixtures::source_dir() / "resources/voice/lexicon.txt").string(); }

std::string event_text(const VoiceEvent& e) {
  constexpr std::string_view states[] = {"idle", "preparing", "speaking", "paused"};
  if (const auto* s = std::get_if<VoiceStateEvent>(&e)) return std::string(states[static_cast<int>(s->state)]);
  if (const auto* r = std::get_if<VoiceReadingEvent>(&e)) return "reading " + std::to_string(r->pieces) + " " + std::to_string(r->chars);
  if (std::holds_alternative<VoiceFirstSoundEvent>(e)) return "first_sound";
  return "failed " + std::string(std::get<VoiceFailedEvent>(e).reason);
}

std::shared_ptr<platform::SimAudio> audio_with_speakers() {
  auto audio = std::make_shared<platform::SimAudio>();
  audio->add_device({.id = 7, .name = "Speakers", .input_channels = 0, .output_channels = 2});
  audio->set_default_output(7);
  audio->set_speed(0);
  return audio;
}

// One worker on its own channel.
class VoiceWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    test_voice::empty_voice_slot();
    channel_ = runtime::make_channel<WorkerMsg>();
    const VoiceEngineEnv env{audio_.get(), &clock_, nullptr};
    thread_ = std::thread([channel = channel_, env] { run_voice_worker(channel, [env] { return env; }); });
  }
  void TearDown() override {
    READING_COUNTER.fetch_add(1);  // a synthesis still running ends
    channel_->close();
    thread_.join();
    PLAYBACK_STATE = kPlaybackIdle;
    PLAYBACK_SOURCE = -1;
    test_voice::empty_voice_slot();
  }

  // Sends a Speak for `pieces` under a new reading number; the reply channel.
  std::shared_ptr<runtime::Channel<bool>> speak(std::vector<std::string> pieces, std::optional<std::uint64_t> source = 5,
                                                std::optional<std::uint64_t> number = std::nullopt,
                                                std::function<bool()> stop_check = {}) {
    ReadingJob job;
    job.reading = number ? *number : READING_COUNTER.fetch_add(1) + 1;
    job.source = source;
    job.on_event = std::make_shared<std::function<void(const VoiceEvent&)>>([this](const VoiceEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(event_text(e));
    });
    job.reply = runtime::make_channel<bool>();
    job.model_folder = test_voice::folder().string();
    job.pieces = std::move(pieces);
    job.lexicon_path = lexicon_path();
    job.voice = "am_michael";
    job.stop_check = std::move(stop_check);
    auto reply = job.reply;
    channel_->send(WorkerSpeak{std::move(job)});
    return reply;
  }
  static bool reply_of(const std::shared_ptr<runtime::Channel<bool>>& reply) {
    auto got = reply->receive_for(20s);
    EXPECT_TRUE(std::holds_alternative<bool>(got));
    return std::holds_alternative<bool>(got) && std::get<bool>(got);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool saw(const std::string& event) const {
    const auto e = events();
    return std::find(e.begin(), e.end(), event) != e.end();
  }
  // Lets the messages sent so far be handled (the worker takes them at once).
  static void settle() { std::this_thread::sleep_for(100ms); }
  // Steps the clock by the worker's playing wait until `done`.
  bool step_until(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      clock_.advance(250ms);
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  std::shared_ptr<platform::SimAudio> audio_ = audio_with_speakers();
  runtime::SteppedClock clock_;
  std::shared_ptr<runtime::Channel<WorkerMsg>> channel_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(VoiceWorker, PauseAndResumeOnlyInTheirStatesAndStopWithNothingPlayingIsSilent) {
  channel_->send(WorkerStop{});
  settle();
  EXPECT_TRUE(events().empty());

  std::optional<VoiceSlotGuard> held(std::move(*NATURAL_VOICE.lock()));  // synthesis waits: still preparing
  ASSERT_TRUE(reply_of(speak({"Hello there."})));
  EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackPreparing);
  EXPECT_EQ(PLAYBACK_SOURCE.load(), 5);
  channel_->send(WorkerPause{});
  settle();
  EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackPreparing);
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 12"}));

  held.reset();
  // The clock stands still, so the reading stays until the test ends it.
  ASSERT_TRUE(eventually([&] { return PLAYBACK_STATE.load() == kPlaybackSpeaking; }));
  channel_->send(WorkerResume{});
  settle();
  EXPECT_FALSE(saw("paused"));
  channel_->send(WorkerPause{});
  ASSERT_TRUE(eventually([&] { return saw("paused"); }));
  EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackPaused);
  channel_->send(WorkerResume{});
  ASSERT_TRUE(eventually([&] { return PLAYBACK_STATE.load() == kPlaybackSpeaking; }));
  channel_->send(WorkerStop{});
  ASSERT_TRUE(eventually([&] { return saw("idle"); }));
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 12", "first_sound", "speaking", "paused",
                                                "speaking", "idle"}));
  EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackIdle);
  EXPECT_EQ(PLAYBACK_SOURCE.load(), -1);
}

TEST_F(VoiceWorker, StaleSpeakEndsTheReadingRepliesTrueAndStartsNothingAndOldMessagesAreDropped) {
  std::optional<VoiceSlotGuard> held(std::move(*NATURAL_VOICE.lock()));
  ASSERT_TRUE(reply_of(speak({"Hello there."}, 9)));
  const std::uint64_t current = READING_COUNTER.load();
  // Audio and Done of an earlier reading.
  channel_->send(WorkerAudio{std::vector<float>(240, 0.5f), current - 1});
  channel_->send(WorkerDone{"synth", current - 1});
  settle();
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 12"}));
  EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackPreparing);
  EXPECT_TRUE(audio_->playback_played().empty());

  // A Speak whose number is already outdated.
  EXPECT_TRUE(reply_of(speak({"Another one."}, 3, current - 1)));
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 12", "idle"}));
  EXPECT_EQ(audio_->playback_opened(), 1u);
  EXPECT_EQ(PLAYBACK_SOURCE.load(), -1);
}

TEST_F(VoiceWorker, AReadingWithoutAudioEndsIdleAtTheNextCheckWithoutFailure) {
  ASSERT_TRUE(reply_of(speak({""})));  // a piece that gives no phonemes
  ASSERT_TRUE(step_until([&] { return saw("idle"); }));
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 0", "idle"}));
}

TEST_F(VoiceWorker, AReadingIsPlayedToTheSinkAndEndsAfterTheQueueDrains) {
  ASSERT_TRUE(reply_of(speak({"Hello there, my old friend from school."})));
  ASSERT_TRUE(step_until([&] { return saw("idle"); }));
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 39", "first_sound", "speaking", "idle"}));
  const auto played = audio_->playback_played();
  ASSERT_FALSE(played.empty());
  EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.0f);
}

TEST_F(VoiceWorker, RefusedStreamGivesIdleThenNoOutputAndFalse) {
  for (const auto fault : {platform::SimAudio::PlaybackFault::refused, platform::SimAudio::PlaybackFault::no_device}) {
    audio_->set_playback_fault(fault);
    {
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    const auto before = READING_COUNTER.load();
    auto reply = speak({"Hello there."});  // raises the counter for its reading
    EXPECT_FALSE(reply_of(reply));
    EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "idle", "failed no_output"}));
    EXPECT_EQ(READING_COUNTER.load(), before + 2);  // and the worker again: the synthesis already started stops
    EXPECT_EQ(PLAYBACK_STATE.load(), kPlaybackIdle);
  }
}

TEST_F(VoiceWorker, NothingQueuedTwentySecondsAfterTheJobIsSlow) {
  std::optional<VoiceSlotGuard> held(std::move(*NATURAL_VOICE.lock()));
  ASSERT_TRUE(reply_of(speak({"Hello there."})));
  for (int i = 0; i < 79; ++i) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(250ms);
  }
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  settle();
  EXPECT_FALSE(saw("idle"));  // 19.75 s
  ASSERT_TRUE(step_until([&] { return saw("idle"); }));
  EXPECT_EQ(events(), (std::vector<std::string>{"preparing", "reading 1 12", "failed slow", "idle"}));
}

// The slot holds the test voice, last used `ago` before the clock's present.
void load_test_voice(runtime::Clock::time_point last_use) {
  auto held = NATURAL_VOICE.lock();
  ASSERT_TRUE(held);
  ASSERT_FALSE(load_natural_voice(*held, test_voice::folder(), standard_session_config(2, std::nullopt)));
  held->voice()->last_use = last_use;
}

// Ending the engine while a synthesis thread is in the middle of a piece: the worker returns
// only once that thread has let go of the loaded voice, so its owner may then free what the
// thread reads (at exit, the voice itself).
TEST_F(VoiceWorker, EndingTheEngineWaitsForTheSynthesisThreadMidPiece) {
  struct Gate {
    std::atomic<int> checks{0};
    std::atomic<bool> inside{false};
  };
  auto gate = std::make_shared<Gate>();
  const auto channel = channel_;
  // The second check comes with the voice's lock held; the thread stays there, as a long piece
  // would, until a while after the engine's channel is closed.
  auto reply = speak({"Hello there, my old friend."}, 5, std::nullopt, [gate, channel] {
    if (gate->checks.fetch_add(1) != 1) return false;
    gate->inside = true;
    for (int i = 0; i < 5000 && !channel->closed(); ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    return false;
  });
  EXPECT_TRUE(reply_of(reply));
  ASSERT_TRUE(eventually([&] { return gate->inside.load(); }));
  channel_->close();
  thread_.join();
  EXPECT_TRUE(NATURAL_VOICE.try_lock().has_value()) << "a synthesis thread still holds the voice";
  thread_ = std::thread([] {});  // for TearDown's join
}

bool slot_loaded() {
  auto held = NATURAL_VOICE.lock();
  return held && held->voice().has_value();
}

TEST(VoiceWorkerIdle, UnloadsOnlyMoreThanTwoMinutesAfterTheLastUseAndNeverWaitsForTheLock) {
  test_voice::empty_voice_slot();
  runtime::SteppedClock clock;
  auto channel = runtime::make_channel<WorkerMsg>();
  log::Capture capture;
  // The first wakeup comes 20 s on; at it the model was last used exactly 120 s ago.
  load_test_voice(clock.now() + 20s - 120s);
  std::thread worker([&] { run_voice_worker(channel, [&] { return VoiceEngineEnv{nullptr, &clock, nullptr}; }); });
  ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 20s));
  clock.advance(20s);
  ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 20s));
  EXPECT_TRUE(slot_loaded());

  // While a reading holds the lock (loading the model) the check neither waits nor unloads.
  {
    auto held = NATURAL_VOICE.lock();
    held->voice()->last_use = clock.now() - 1h;
    clock.advance(20s);
    ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 20s));
    EXPECT_TRUE(held->voice().has_value());
  }
  EXPECT_FALSE(capture.contains(log::Level::info, kNaturalTarget, "Voice: unloaded after 2 minutes idle"));

  {
    auto held = NATURAL_VOICE.lock();
    held->voice()->last_use = clock.now() + 20s - 120s - 1ms;
  }
  clock.advance(20s);
  ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 3600s));  // empty now: an hour's wait
  EXPECT_FALSE(slot_loaded());
  EXPECT_TRUE(capture.contains(log::Level::info, kNaturalTarget, "Voice: unloaded after 2 minutes idle"));
  channel->close();
  worker.join();
}

TEST(VoicePreload, WaitsForAReadingsLockThenOnlyRefreshesTheLastUse) {
  test_voice::empty_voice_slot();
  runtime::SteppedClock clock;
  log::Capture capture;
  const auto folder = test_voice::folder().string();

  std::atomic<int> done{0};
  // An empty slot: loaded and logged (on a thread of its own: the preload lowers its priority).
  std::thread([&] { preload_voice_for_talk(lexicon_path(), folder, [&] { ++done; }, nullptr, &clock); }).join();
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(slot_loaded());
  const auto preloaded = [&] {
    for (const auto& r : capture.records(kNaturalTarget))
      if (r.message.starts_with("Voice: preloaded for a Talk question in ")) return true;
    return false;
  };
  EXPECT_TRUE(preloaded());
  capture.clear();

  // A loaded slot whose lock a reading holds: the preload waits, then only refreshes the last use.
  std::optional<VoiceSlotGuard> held(std::move(*NATURAL_VOICE.lock()));
  held->voice()->last_use = clock.now() - 50s;
  auto wake = runtime::make_channel<WorkerMsg>();
  std::thread preload([&] {
    preload_voice_for_talk(lexicon_path(), folder, [&] { wake->send(WorkerWake{}); }, nullptr, &clock);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(wake->try_receive().has_value());
  clock.advance(7s);
  held.reset();
  preload.join();
  auto got = wake->receive_for(5s);
  ASSERT_TRUE(std::holds_alternative<WorkerMsg>(got));
  EXPECT_TRUE(std::holds_alternative<WorkerWake>(std::get<WorkerMsg>(got)));
  {
    auto again = NATURAL_VOICE.lock();
    EXPECT_EQ(again->voice()->last_use, clock.now());
  }
  EXPECT_FALSE(preloaded());
  test_voice::empty_voice_slot();
}

// The answer card's warm-up, in a process of its own (the lexicon is loaded once per process):
// without a resource folder nothing starts; with one, the lexicon of its voice folder is loaded
// on the warm-up thread, and neither the voice model nor the worker is touched.
TEST(VoiceWarm, TheWarmUpLoadsTheLexiconAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto root = test_voice::scratch("warm");
  std::filesystem::create_directories(root / "resources/voice");
  std::filesystem::create_symlink(lexicon_path(), root / "resources/voice/lexicon.txt");
  const auto warm = [&root] {
    install_read_aloud_services({});
    if (warm_voice_lexicon()) std::_Exit(2);
    ReadAloudServices s;
    s.resource_folder = [&root]() -> std::expected<std::filesystem::path, std::string> { return root; };
    install_read_aloud_services(std::move(s));
    if (loaded_lexicon()) std::_Exit(3);
    if (!warm_voice_lexicon()) std::_Exit(4);
    if (!eventually([] { return loaded_lexicon() != nullptr; })) std::_Exit(5);
    if (!lexicon_lookup("hello")) std::_Exit(6);
    if (slot_loaded() || existing_voice_worker()) std::_Exit(7);
    std::_Exit(0);
  };
  EXPECT_EXIT(warm(), ::testing::ExitedWithCode(0), "");
}

// ---- the controller, over the process-wide worker

// A resource folder whose voice folder holds the test voice with its model padded to the
// installed size.
std::filesystem::path installed_resources(const std::string& name) {
  const auto root = test_voice::scratch(name);
  const auto voice = root / "resources/voice/kokoro";
  std::filesystem::create_directories(voice);
  for (const VoiceFile& file : VOICE_FILES) std::filesystem::copy_file(test_voice::folder() / file.name, voice / file.name);
  const auto model = test_voice::read_bytes(voice / kVoiceModelFile);
  test_voice::write_bytes(voice / kVoiceModelFile, padded_model(model, VOICE_FILES[0].size));
  std::filesystem::create_symlink(lexicon_path(), root / "resources/voice/lexicon.txt");
  return root;
}

struct Emitted {
  std::string window;
  wire::OrderedJson payload;
};

class ReadAloud : public ::testing::Test {
 protected:
  ReadAloud() {
    static const auto resources = installed_resources("read-aloud");
    resources_ = resources;
    const auto root = std::filesystem::path(::testing::TempDir()) / "read_aloud";
    std::filesystem::remove_all(root);
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(sim_.platform().machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    handle_->event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload) {
      if (event == "voice-state") {
        std::lock_guard lock(mutex_);
        emitted_.push_back({std::string(window), payload});
      }
      return wire::Status{};
    };
    handle_->is_recording = [recording = recording_] { return recording->load(); };
    install_voice_engine({audio_.get(), nullptr, nullptr});  // no facts: a synthesis may outlive the test
    install_services(true);
    install_read_aloud_overlay_hooks({[](const app::AppHandle&) { overlay().add("show"); },
                                      [](const app::AppHandle&) { overlay().add("hide"); }});
    std::lock_guard lock(overlay().mutex);
    overlay().calls.clear();
  }
  ~ReadAloud() override {
    stop_reading_aloud();
    eventually([] { return PLAYBACK_STATE.load() == kPlaybackIdle; });
    std::this_thread::sleep_for(200ms);  // the worker's last event callback of this test returns
    // The return-to-idle timers of this test end before the handle goes.
    for (int i = 0; i < 4; ++i) clock_.advance(5s);
    std::this_thread::sleep_for(20ms);
    install_read_aloud_services({});
    install_voice_engine({});
  }

  // What the overlay hooks were asked, in order (they run on the worker thread).
  struct OverlayCalls {
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string call) {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
    }
    std::vector<std::string> get() {
      std::lock_guard lock(mutex);
      return calls;
    }
  };
  static OverlayCalls& overlay() {
    static OverlayCalls calls;
    return calls;
  }

  void install_services(bool installed) {
    ReadAloudServices s;
    if (installed) s.resource_folder = [this]() -> std::expected<std::filesystem::path, std::string> { return resources_; };
    s.register_cancel_shortcut = [this] { ++registered_; };
    s.unregister_cancel_shortcut = [this] { ++released_; };
    s.answer_card_active = [this] { return card_open_.load(); };
    s.answer_card_minimised = [this] { return card_minimised_.load(); };
    s.clock = &clock_;
    install_read_aloud_services(std::move(s));
  }

  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : emitted())
      if (e.window == "main") out.push_back(e.payload["state"].get<std::string>());
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    emitted_.clear();
  }
  void set_choice(const std::string& choice) {
    auto s = store_->get_settings();
    ASSERT_TRUE(s);
    s->voice_choice = choice;
    ASSERT_TRUE(store_->write_settings(*s));
  }

  platform::SimPlatform sim_;
  std::shared_ptr<platform::SimAudio> audio_ = audio_with_speakers();
  runtime::SteppedClock clock_;
  std::filesystem::path resources_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  // Shared with the synthesis threads' stop checks, which may outlive the test.
  std::shared_ptr<std::atomic<bool>> recording_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> card_open_{false}, card_minimised_{false};
  std::atomic<int> registered_{0}, released_{0};
  mutable std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

TEST_F(ReadAloud, MarkupOnlyTextIsNotReadAndABareLinkIsItsHost) {
  log::Capture capture;
  for (const char* text : {"---", "```\nint x = 1;\n```", "| --- | --- |", ""}) {
    EXPECT_FALSE(start_read_aloud(*handle_, std::nullopt, text)) << text;
  }
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(capture.records(kVoiceTarget).empty());

  EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "https://example.com/some/page"));
  ASSERT_TRUE(eventually([&] { return capture.records(kVoiceTarget).size() >= 1; }));
  EXPECT_EQ(capture.records(kVoiceTarget)[0].message, "Voice: reading 1 pieces (11 chars) with am_michael");
}

TEST_F(ReadAloud, FrenchIsEnglishOnlyWithOrWithoutTheVoice) {
  const std::string french = "Je ne sais pas si nous avons le temps de faire cela avec vous dans la maison.";
  log::Capture capture;
  for (const bool installed : {true, false}) {
    install_services(installed);
    clear();
    EXPECT_FALSE(start_read_aloud(*handle_, 4, french));
    EXPECT_EQ(states(), std::vector<std::string>{"english_only"}) << installed;
  }
  install_services(false);
  clear();
  EXPECT_FALSE(start_read_aloud(*handle_, 4, "Hello there."));
  EXPECT_EQ(states(), std::vector<std::string>{"not_installed"});
  EXPECT_TRUE(capture.contains(log::Level::info, kVoiceTarget, "Voice: not read (english_only)"));
  EXPECT_TRUE(capture.contains(log::Level::info, kVoiceTarget, "Voice: not read (not_installed)"));
}

TEST_F(ReadAloud, TheSettingPicksTheVoice) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"auto", "am_michael"}, {"", "am_michael"}, {"bf_emma", "bf_emma"}, {"Bm_George", "am_michael"}, {"af_heart", "af_heart"}};
  for (const auto& [choice, voice] : cases) {
    set_choice(choice);
    log::Capture capture;
    EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "Good day."));
    ASSERT_TRUE(eventually([&] { return !capture.records(kVoiceTarget).empty(); }));
    EXPECT_EQ(capture.records(kVoiceTarget)[0].message, fmt::format("Voice: reading 1 pieces (9 chars) with {}", voice))
        << choice;
    stop_reading_aloud();
    ASSERT_TRUE(eventually([] { return PLAYBACK_STATE.load() == kPlaybackIdle; }));
  }
}

TEST_F(ReadAloud, PayloadsGoToTheThreeWindowsWithTheCardIdOrWithout) {
  EXPECT_TRUE(start_read_aloud(*handle_, 42, "Hello there."));
  ASSERT_TRUE(eventually([&] { return !emitted().empty(); }));
  auto first = emitted();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0].window, "answer_card");
  EXPECT_EQ(first[1].window, "main");
  EXPECT_EQ(first[2].window, "recording_overlay");
  EXPECT_EQ(first[0].payload.dump(), R"({"state":"preparing","id":42,"source":"card"})");
  stop_reading_aloud();
  ASSERT_TRUE(eventually([&] { return states().back() == "idle"; }));
  clear();
  EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "Hello there."));
  ASSERT_TRUE(eventually([&] { return !emitted().empty(); }));
  EXPECT_EQ(emitted()[0].payload.dump(), R"({"state":"preparing","source":"read_aloud"})");
  ASSERT_TRUE(eventually([&] { return states().back() == "idle"; }));
  EXPECT_EQ(states(), (std::vector<std::string>{"preparing", "speaking", "idle"}));
  EXPECT_EQ(overlay().get(), (std::vector<std::string>{"show", "show", "hide"}));
}

TEST_F(ReadAloud, OnlyTheLastOutcomesTimerReturnsToIdleAndANewReadingCancelsIt) {
  install_services(false);
  EXPECT_FALSE(start_read_aloud(*handle_, std::nullopt, "Hello there."));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(2s);
  EXPECT_FALSE(start_read_aloud(*handle_, std::nullopt, "Hello again."));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(3s);  // the first timer is due
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(states(), (std::vector<std::string>{"not_installed", "not_installed"}));
  clock_.advance(2s);  // the second
  ASSERT_TRUE(eventually([&] { return states().size() == 3; }));
  EXPECT_EQ(states().back(), "idle");

  // An outcome followed by a reading that reaches "preparing": no idle from the timer.
  clear();
  EXPECT_FALSE(start_read_aloud(*handle_, std::nullopt, "Hello there."));
  install_services(true);
  EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "Hello there."));
  ASSERT_TRUE(eventually([&] { return states().size() >= 2; }));
  stop_reading_aloud();
  ASSERT_TRUE(eventually([&] { return PLAYBACK_STATE.load() == kPlaybackIdle && states().back() == "idle"; }));
  const auto before = states().size();
  clock_.advance(5s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(states().size(), before);
}

TEST_F(ReadAloud, RecordingFailureIsOnlyLoggedAndTheCardKeepsTheShortcut) {
  log::Capture capture;
  handle_voice_event(*handle_, 3, VoiceFailedEvent{"recording"});
  EXPECT_TRUE(capture.contains(log::Level::warn, kVoiceTarget, "Voice: could not read (recording)"));
  EXPECT_TRUE(emitted().empty());
  handle_voice_event(*handle_, 3, VoiceFailedEvent{"synth"});
  EXPECT_EQ(states(), std::vector<std::string>{"failed"});

  const struct {
    bool open, minimised, recording;
    int released;
  } cases[] = {{true, false, false, 0}, {true, true, false, 1}, {false, false, false, 1}, {false, false, true, 0}};
  for (const auto& c : cases) {
    card_open_ = c.open;
    card_minimised_ = c.minimised;
    *recording_ = c.recording;
    released_ = 0;
    handle_voice_event(*handle_, 3, VoiceStateEvent{VoiceState::idle, 3});
    EXPECT_EQ(released_, c.released) << c.open << c.minimised << c.recording;
  }
  *recording_ = false;
}

TEST_F(ReadAloud, TwoReadingsInQuickSuccessionBothStartAndOnlyTheSecondIsHeard) {
  audio_->set_speed(1);
  log::Capture capture;
  EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "The first reading is long enough to be cut."));
  EXPECT_TRUE(start_read_aloud(*handle_, std::nullopt, "And this is the second."));
  ASSERT_TRUE(eventually([&] { return states().size() >= 4 && states().back() == "idle"; }));
  // The first ended when the second came; the second played to its end.
  const auto s = states();
  EXPECT_EQ(std::count(s.begin(), s.end(), "preparing"), 2);
  EXPECT_EQ(s[s.size() - 2], "speaking");
  EXPECT_TRUE(std::find(s.begin(), s.end() - 3, "idle") != s.end() - 3) << "the first reading's idle";
  const auto readings = capture.records(kVoiceTarget);
  ASSERT_FALSE(readings.empty());
  EXPECT_TRUE(capture.contains(log::Level::info, kVoiceTarget, "Voice: reading 1 pieces (23 chars) with am_michael"));
  EXPECT_EQ(audio_->playback_opened(), 2u);
}

TEST_F(ReadAloud, ASpokenQuestionPreloadsTheVoiceOnlyWhenItIsInstalled) {
  test_voice::empty_voice_slot();
  install_services(false);
  EXPECT_FALSE(preload_voice_for_question());
  install_services(true);
  log::Capture capture;
  EXPECT_TRUE(preload_voice_for_question());
  ASSERT_TRUE(eventually([] { return slot_loaded(); }));
  ASSERT_TRUE(eventually([&] {
    for (const auto& r : capture.records(kNaturalTarget))
      if (r.message.starts_with("Voice: preloaded for a Talk question in ")) return true;
    return false;
  }));
  test_voice::empty_voice_slot();
}

}  // namespace
}  // namespace vireth::voice
