// The reading-aloud commands on the core over the simulated platform, reading the test voice to
// the simulated sink.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/answer_card/card.h"
#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/natural/tests/test_voice.h"
#include "audio/voice/reading_aloud.h"
#include "core/logging/log.h"
#include "pages/commands/testing/sim_core.h"
#include "platform/sim_audio.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// A resource root whose voice folder holds the test voice, its model padded to the installed size.
fs::path voice_resources(const std::string& name) {
  const auto root = voice::test_voice::scratch(name);
  const auto folder = root / "resources/voice/kokoro";
  fs::create_directories(folder);
  for (const auto& file : voice::VOICE_FILES) fs::copy_file(voice::test_voice::folder() / file.name, folder / file.name);
  const auto model = voice::test_voice::read_bytes(folder / voice::kVoiceModelFile);
  voice::test_voice::write_bytes(folder / voice::kVoiceModelFile, voice::padded_model(model, voice::VOICE_FILES[0].size));
  fs::create_symlink(test_fixtures::source_dir() / "resources/voice/lexicon.txt", root / "resources/voice/lexicon.txt");
  return root;
}

class ReadingAloudCommands : public ::testing::Test {
 protected:
  ReadingAloudCommands() : core_(fs::path(::testing::TempDir()) / "reading_aloud") {
    static const fs::path resources = voice_resources("commands");
    resources_ = resources;
    audio_->add_device({.id = 3, .name = "Speakers", .input_channels = 0, .output_channels = 2});
    audio_->set_default_output(3);
    audio_->set_speed(0);
    voice::install_voice_engine({audio_.get(), nullptr, nullptr});
    voice::ReadAloudServices s;
    s.resource_folder = [this]() -> std::expected<fs::path, std::string> { return resources_; };
    voice::install_read_aloud_services(std::move(s));
    core_.handle->is_recording = [recording = recording_] { return recording->load(); };
  }
  ~ReadingAloudCommands() override {
    voice::stop_reading_aloud();
    eventually([] { return voice::PLAYBACK_STATE.load() == voice::kPlaybackIdle; });
    std::this_thread::sleep_for(200ms);  // the last event callback returns before the core goes
    voice::install_read_aloud_services({});
    voice::install_voice_engine({});
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    slot.card.reset();
  }

  std::vector<std::string> states(const std::string& window = "main") const {
    std::vector<std::string> out;
    for (const auto& e : core_.heard->named("voice-state"))
      if (e.window == window) out.push_back(e.payload["state"].get<std::string>());
    return out;
  }

  std::shared_ptr<platform::SimAudio> audio_ = std::make_shared<platform::SimAudio>();
  std::shared_ptr<std::atomic<bool>> recording_ = std::make_shared<std::atomic<bool>>(false);
  fs::path resources_;
  testing::SimCore core_;
};

TEST_F(ReadingAloudCommands, InfoReportsTheFilesAndTheVoices) {
  const auto ready = OrderedJson::parse(
      R"({"status":"ready","problem":null,"first_sound_ms":null,"default_voice":"am_michael","voices":["am_michael","af_heart","bf_emma","bm_george"]})");
  voice::FIRST_PIECE_MS = 0;  // before any reading
  EXPECT_EQ(core_.call("voice_natural_info"), Answer(ready));

  // One voice file one byte short.
  const auto damaged = voice_resources("damaged");
  const auto style = damaged / "resources/voice/kokoro/bf_emma.bin";
  auto bytes = voice::test_voice::read_bytes(style);
  bytes.pop_back();
  voice::test_voice::write_bytes(style, bytes);
  resources_ = damaged;
  auto not_installed = ready;
  not_installed["status"] = "not_installed";
  not_installed["problem"] = "bf_emma.bin has 522239 bytes, not 522240";
  EXPECT_EQ(core_.call("voice_natural_info"), Answer(not_installed));
  EXPECT_EQ(core_.call("voice_preview", {{"text", "Hello there."}}), Answer(OrderedJson(false)));
  EXPECT_EQ(states(), std::vector<std::string>{"not_installed"});
}

TEST_F(ReadingAloudCommands, TheSmallCommandsAnswerAsTheyShould) {
  const auto counter = voice::READING_COUNTER.load();
  EXPECT_EQ(core_.call("voice_stop"), Answer(OrderedJson(true)));
  EXPECT_EQ(voice::READING_COUNTER.load(), counter + 1);
  EXPECT_EQ(core_.call("change_voice_choice_setting", {{"choice", "Am_Michael"}}), Answer(std::unexpected(std::string("unknown voice"))));
  EXPECT_EQ(core_.call("change_voice_choice_setting", {{"choice", "bm_george"}}), Answer(OrderedJson()));
  EXPECT_EQ(core_.store->get_settings()->voice_choice, "bm_george");
  EXPECT_EQ(core_.call("voice_natural_download"), Answer(OrderedJson(false)));
  EXPECT_EQ(core_.call("voice_preview", {{"text", ""}}), Answer(OrderedJson(false)));
  EXPECT_EQ(core_.call("voice_pause"), Answer(OrderedJson(false)));   // nothing speaks
  EXPECT_EQ(core_.call("voice_resume"), Answer(OrderedJson(false)));  // nothing paused
  EXPECT_TRUE(states().empty());

  log::Capture capture;
  *recording_ = true;
  EXPECT_EQ(core_.call("voice_speak", {{"id", 1}}), Answer(OrderedJson(false)));
  EXPECT_EQ(core_.call("voice_preview", {{"text", "Hello there."}}), Answer(OrderedJson(false)));
  EXPECT_TRUE(capture.contains(log::Level::info, voice::kVoiceTarget, "Voice: Listen ignored while recording"));
  EXPECT_EQ(capture.records(voice::kVoiceTarget).size(), 1u);  // the preview logs nothing
  *recording_ = false;
  EXPECT_EQ(core_.call("voice_speak", {{"id", 1}}), Answer(OrderedJson(false)));  // no card
  EXPECT_TRUE(states().empty());
}

TEST_F(ReadingAloudCommands, APreviewIsReadToTheSinkAndPauseWaitsForSpeaking) {
  log::Capture capture;
  std::optional<voice::VoiceSlotGuard> held(std::move(*voice::NATURAL_VOICE.lock()));  // the synthesis waits
  EXPECT_EQ(core_.call("voice_preview", {{"text", "Hello there, my old friend from school."}}), Answer(OrderedJson(true)));
  EXPECT_EQ(voice::PLAYBACK_STATE.load(), voice::kPlaybackPreparing);
  EXPECT_EQ(core_.call("voice_pause"), Answer(OrderedJson(false)));
  held.reset();
  ASSERT_TRUE(eventually([&] { return !states().empty() && states().back() == "idle"; }));
  EXPECT_EQ(states(), (std::vector<std::string>{"preparing", "speaking", "idle"}));
  for (const char* window : {"answer_card", "recording_overlay"}) EXPECT_EQ(states(window), states()) << window;
  EXPECT_TRUE(capture.contains(log::Level::info, voice::kVoiceTarget, "Voice: reading 1 pieces (39 chars) with am_michael"));
  bool first_sound = false;
  for (const auto& r : capture.records(voice::kVoiceTarget))
    first_sound = first_sound || (r.message.starts_with("Voice: first sound after ") && r.message.ends_with(" ms"));
  EXPECT_TRUE(first_sound);
  const auto played = audio_->playback_played();
  ASSERT_FALSE(played.empty());
  EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.0f);
  EXPECT_EQ(core_.heard->named("voice-state").front().payload.dump(), R"({"state":"preparing","source":"read_aloud"})");
  EXPECT_NE(core_.call("voice_natural_info")->at("first_sound_ms"), OrderedJson());
}

TEST_F(ReadingAloudCommands, ListenReadsTheCardsAnswerWithItsId) {
  {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    slot.card.emplace();
    slot.card->answer = "The meeting moved to Thursday at noon.";
    slot.card->answer_id = 17;
    slot.card->state = answer_card::CardState::open;
  }
  EXPECT_EQ(core_.call("voice_speak", {{"id", 16}}), Answer(OrderedJson(false)));
  EXPECT_EQ(core_.call("voice_speak", {{"id", 17}}), Answer(OrderedJson(true)));
  ASSERT_TRUE(eventually([&] { return !states().empty() && states().back() == "idle"; }));
  for (const auto& e : core_.heard->named("voice-state")) {
    EXPECT_EQ(e.payload["id"], 17);
    EXPECT_EQ(e.payload["source"], "card");
  }
  EXPECT_EQ(core_.heard->named("voice-state").front().window, "answer_card");
}

}  // namespace
}  // namespace vireth::commands
