// The spoken-command entry: the Ask page's microphone, the answer card's closing, the cancel
// shortcut, the log lines, the context flags, the command's recording, and Command Mode.
#include <gtest/gtest.h>

#include <fstream>

#include "assistant/command/entry.h"
#include "assistant/command/talk.h"
#include "command_fixture.h"

namespace vireth::command {
namespace {

class EntryTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    services->register_cancel_shortcut = [this] { ++registered; };
    services->unregister_cancel_shortcut = [this] { ++unregistered; };
    services->run_command_plan = [this](CommandRunRequest r) {
      runs.push_back(std::move(r));
      return CommandResult{};
    };
  }
  CommandResult spoken(std::string_view utterance, std::uint8_t kind) {
    return run_spoken_command(*services, std::nullopt, utterance, kind);
  }
  bool logged(std::string_view start) {
    for (const auto& r : capture.records())
      if (r.message.starts_with(start)) return true;
    return false;
  }
  int registered = 0, unregistered = 0;
  std::vector<CommandRunRequest> runs;
};

TEST_F(EntryTest, TheAskPageTakesTheUtteranceWhenItsMicrophoneWasPressed) {
  auto& flags = answer_card::ask_page_flags();
  flags.listening = true;
  flags.open = true;
  services->main_window = [] { return std::optional<WindowState>(WindowState{true, true}); };
  const auto r = spoken("what is the weather", kTalkTalkKey);
  EXPECT_EQ(r.outcome, outcome::kAnswered);
  ASSERT_EQ(events("ask-page-heard").size(), 1u);
  EXPECT_EQ(events("ask-page-heard")[0].window, "main");
  EXPECT_EQ(events("ask-page-heard")[0].payload, "what is the weather");
  EXPECT_FALSE(flags.listening);
  EXPECT_FALSE(logged("Command:"));
  EXPECT_EQ(registered, 0);
}

TEST_F(EntryTest, AClosedOrHiddenAskPageLeavesTheUtteranceToTalk) {
  auto& flags = answer_card::ask_page_flags();
  const struct {
    bool listening, open;
    std::optional<WindowState> main;
    bool stays_open, card_kept;
  } cases[] = {
      {true, false, WindowState{true, true}, false, true},
      {false, true, WindowState{true, false}, false, false},
      {false, true, WindowState{false, true}, false, false},
      {false, true, std::nullopt, false, false},
      {false, true, WindowState{true, true}, true, true},
  };
  for (const auto& c : cases) {
    flags.listening = c.listening;
    flags.open = c.open;
    open_card(answer_card::CardState::open);
    services->main_window = [&] { return c.main; };
    spoken("hello", kTalkDictateKey);
    EXPECT_FALSE(flags.listening);
    EXPECT_EQ(flags.open.load(), c.stays_open);
    EXPECT_EQ(card_now().has_value(), c.card_kept);
    EXPECT_TRUE(events("ask-page-heard").empty());
  }
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command", "Command: talk (dictate key) -> small_talk in 0 ms"));
}

TEST_F(EntryTest, DictationKindsCloseTheCardAndLogTheirSteps) {
  open_card(answer_card::CardState::minimised);
  spoken("hello world", kDictationScratch);
  EXPECT_FALSE(card_now().has_value());
  spoken("scratch that", kDictationScratch);
  spoken("make it bold", kDictationInstruction);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<text::RecognitionEmpty>(runs[0].parsed));
  ASSERT_TRUE(std::holds_alternative<text::RecognitionQuickCommand>(runs[1].parsed));
  EXPECT_EQ(std::get<text::RecognitionQuickCommand>(runs[1].parsed).code, 0);
  EXPECT_TRUE(std::holds_alternative<text::RecognitionSteps>(runs[2].parsed));
  EXPECT_EQ(runs[2].kind, kDictationInstruction);
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command",
                               "Command: dictation (scratch) -> scratched (0 steps) in 0 ms"));
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command",
                               "Command: dictation (instruction) -> scratched (0 steps) in 0 ms"));
}

TEST_F(EntryTest, WithoutARunnerAnUtteranceWithNoCommandEndsEmpty) {
  services->run_command_plan = nullptr;
  EXPECT_EQ(spoken("hello world", kDictationScratch).outcome, outcome::kEmpty);
  const auto r = spoken("make it bold", kDictationInstruction);
  EXPECT_EQ(r.outcome, outcome::kNotHeard);
  EXPECT_EQ(r.heard, "make it bold");
}

// An instruction that needed the AI editor where there is none: words next to a formatting
// command Vireth runs itself are shown as heard with that command; other instructions, and words
// next to a phrasing only the AI editor carries out, keep the editor's outcome.
TEST_F(EntryTest, AnInstructionNextToAFormattingCommandIsShownWithIt) {
  const struct {
    const char* said;
    OutcomeCode ran;
    OutcomeCode shown;
    const char* guess;
  } cases[] = {
      {"Make it ball.", outcome::kEditorNotSetUp, outcome::kNotHeard, "make this bold"},
      {"Make it ball.", outcome::kEditorTooSlow, outcome::kNotHeard, "make this bold"},
      {"Make it gold.", outcome::kEditorNotSetUp, outcome::kNotHeard, "make this bold"},
      {"Make it ball.", outcome::kFailed, outcome::kFailed, ""},
      {"Make it sound like a pirate.", outcome::kEditorNotSetUp, outcome::kEditorNotSetUp, ""},
      {"Turn this into a poem.", outcome::kEditorNotSetUp, outcome::kEditorNotSetUp, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    services->run_command_plan = [&](CommandRunRequest) {
      CommandResult r;
      r.outcome = c.ran;
      return r;
    };
    const auto r = spoken(c.said, kDictationInstruction);
    EXPECT_EQ(command_outcome_name(r.outcome), command_outcome_name(c.shown));
    EXPECT_EQ(r.guess.value_or(""), c.guess);
    if (*c.guess) {
      EXPECT_EQ(r.heard, heard_text(c.said));
    }
  }
}

TEST_F(EntryTest, TheCancelShortcutStaysWhileACardIsOpen) {
  spoken("hello", kTalkDictateKey);  // no card
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(unregistered, 1);
  spoken("what is the capital of France", kTalkDictateKey);  // Ask opens the card
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(unregistered, 1);
}

TEST_F(EntryTest, ContextFlags) {
  EXPECT_EQ(command_context_flags(*services, false, std::nullopt), 0u);
  front_field("hello there");
  const auto focus = textops::get_focused_element_role(sim.platform().desktop());
  ASSERT_TRUE(focus);
  EXPECT_EQ(command_context_flags(*services, true, focus), 0x01000001u);
  LastInsertion last;
  last.pid = 100;
  last.time = world.clock_.now();
  records.remember_last_insertion(last);
  open_card(answer_card::CardState::minimised);
  EXPECT_EQ(command_context_flags(*services, false, std::nullopt), 0x00010100u);
  open_card(answer_card::CardState::discarded);
  EXPECT_EQ(command_context_flags(*services, false, std::nullopt), 0x00000100u);
}

TEST_F(EntryTest, DiscardingTheRecording) {
  int recovery = 0;
  const auto file = dir / "command.wav";
  std::filesystem::create_directories(dir);
  std::ofstream(file) << "RIFF";
  discard_command_recording(file, [&] { ++recovery; });
  EXPECT_FALSE(std::filesystem::exists(file));
  discard_command_recording(file, [&] { ++recovery; });  // already gone: nothing to say
  discard_command_recording(std::nullopt, [&] { ++recovery; });
  EXPECT_EQ(recovery, 3);
  EXPECT_FALSE(logged("Command: could not remove"));
  // A folder with something in it cannot be removed: logged, and the work goes on.
  std::filesystem::create_directories(dir / "busy" / "inner");
  discard_command_recording(dir / "busy", [&] { ++recovery; });
  EXPECT_EQ(recovery, 4);
  EXPECT_TRUE(logged("Command: could not remove its recording: "));
}

TEST_F(EntryTest, CommandModeSwitchesOnlyWhileRecording) {
  std::atomic<bool> flag{false};
  bool recording = false;
  CommandModeSwitch mode{flag, [&] { return recording; },
                         [&](bool on) { answer_card_mic_toggle(*handle, flag, on); }};
  EXPECT_FALSE(toggle_command_mode(mode));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(logged("Command: overlay toggle"));
  recording = true;
  EXPECT_TRUE(toggle_command_mode(mode));
  EXPECT_TRUE(flag);
  answer_card::ask_page_flags().open = true;
  EXPECT_FALSE(toggle_command_mode(mode));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command", "Command: overlay toggle on"));
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command", "Command: overlay toggle off"));
  const auto mic = events("answer-card-mic");
  ASSERT_EQ(mic.size(), 3u);  // on to the card; off to the card and to the open Ask page
  EXPECT_EQ(mic[0].window, "answer_card");
  EXPECT_EQ(mic[0].payload, true);
  EXPECT_EQ(mic[2].window, "main");
  EXPECT_EQ(mic[2].payload, false);
}

}  // namespace
}  // namespace vireth::command
