// Tests of the command runner and plan execution on the simulated desktop (its keyboard log and
// pasteboard), with the AI editor on the loopback chat server and a field stand-in for the paste
// and selection steps.
#include "assistant/command/plan.h"
#include "assistant/command/runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim.h"
#include "platform/sim_desktop.h"
#include "core/runtime/clock.h"
#include "assistant/command/tests/loopback_editor.h"
#include "test_llm_server.h"
#include "textops/pasteboard.h"

namespace vireth::command {
namespace {

using test_servers::ScriptedReply;
using test_servers::TestLlmServer;

class RunnerWorld final : public InsertionWorld {
 public:
  runtime::Clock& clock() override { return clock_; }
  std::optional<std::int32_t> front_pid() override { return 100; }
  bool event_tap_running() override { return true; }
  std::optional<Instant> last_user_input_instant() override { return std::nullopt; }
  std::uint8_t seconds_since_user_input(Instant) override { return 0; }
  runtime::ManualClock clock_;
};

// The focused field as the paste and selection steps would find it.
class FieldSteps final : public EditSteps {
 public:
  explicit FieldSteps(InsertionRecords& records, platform::Pasteboard& pasteboard)
      : records_(records), pasteboard_(pasteboard) {}
  SelectionOutcome read_selection(CommandContext&, const std::optional<textops::SelectionRead>&, bool) override {
    return selection;
  }
  bool focus_unchanged(const CommandContext&) override { return same_focus; }
  std::optional<OutcomeCode> paste_and_reselect(CommandContext& context, std::string_view text,
                                                const std::optional<std::string>&) override {
    pastes.emplace_back(text);
    if (!paste_works) return std::nullopt;
    context.clipboard.save_once(pasteboard_);
    context.clipboard.written(textops::write_text_to_pasteboard(pasteboard_, text, std::nullopt, std::nullopt, true));
    LastInsertion record;
    record.text = std::string(text);
    record.pid = 100;
    record.by_command = true;
    record.time = records_.now();
    records_.remember_last_insertion(record);
    return outcome::kDone;
  }
  bool paste_plain_text(CommandContext&, std::string_view text) override {
    pastes.emplace_back(text);
    return paste_works;
  }
  bool press_backspace(CommandContext&) override { return true; }
  void unlearn_last_dictation(std::int32_t, const std::optional<std::string>&) override {}
  bool reselect_last_insertion(CommandContext&) override { return reselect_works; }
  bool undo_last_insertion(CommandContext&) override {
    ++undos;
    return true;
  }
  bool selection_present(const CommandContext&) override { return true; }
  FormatStepsResult apply_format_steps(CommandContext&, const std::vector<FormatKeyStep>& steps) override {
    FormatStepsResult result;
    for (const auto& step : steps) {
      chords.push_back(step.shortcut);
      if (refused_style == step.style) {
        result.kind = FormatStepsResult::Kind::NotApplied;
        result.not_applied = step;
        return result;
      }
      if (step.remove) result.removed.push_back(step.style);
    }
    return result;
  }

  SelectionOutcome selection;  // unreadable unless a test selects text
  bool same_focus = true;
  bool paste_works = true;
  bool reselect_works = true;
  int undos = 0;
  std::optional<text::FormatStyle> refused_style;  // the field does not take this style
  std::vector<std::string> pastes;
  std::vector<std::string> chords;

 private:
  InsertionRecords& records_;
  platform::Pasteboard& pasteboard_;
};

class Runner : public ::testing::Test {
 protected:
  Runner() {
    set_front("com.apple.notes");
    slot.keyboard = &sim.platform().keyboard();
    ai.settings = [this] { return settings; };
    ai.prepare_editor = loopback_editor(server);
    ai.context_cache = &cache;
    ai.open_ask_page = [](std::string_view, std::string_view) {};
    settings.english_style = settings::EnglishStyle::American;
    settings.post_process_prompts = {{.id = "mode_professional", .name = "P", .prompt = "Rewrite formally."},
                                     {.id = "mode_message", .name = "M", .prompt = "Rewrite casually."}};
    services.update_settings = [this](const std::function<bool(settings::AppSettings&)>& change) { change(settings); };
    services.restore_later = [this](textops::PasteboardRestore restore) { restores.push_back(std::move(restore)); };
  }
  void set_front(const std::string& app_id, std::int32_t pid = 100) {
    desktop().edit([&](platform::SimDesktopState& s) {
      s.apps.clear();
      s.apps.push_back(platform::sim_text_app(pid, app_id, "Doc", "Some text"));
    });
  }
  platform::SimDesktop& desktop() { return *sim.state().desktop; }
  std::vector<std::string> key_log() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  std::optional<std::string> clipboard_text() { return textops::pasteboard_plain_text(sim.platform().pasteboard()); }
  // The user's clipboard, saved by the capture.
  CommandCapture capture_with_clipboard(const std::string& text) {
    textops::write_text_to_pasteboard(sim.platform().pasteboard(), text, std::nullopt, std::nullopt, false);
    CommandCapture capture;
    capture.saved_clipboard.emplace();
    capture.saved_clipboard->save_once(sim.platform().pasteboard());
    return capture;
  }
  void remember_dictation(const std::string& text) {
    LastInsertion record;
    record.dictation_id = 7;
    record.text = text;
    record.pid = 100;
    record.time = world.clock_.now();
    records.remember_last_insertion(record);
  }
  CommandResult run(const text::EditRecognition& parsed, std::string_view utterance = "command",
                    CommandCapture capture = {}) {
    return run_command_plan(services, std::move(capture), parsed, utterance, 0);
  }
  std::size_t chats() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.ends_with("/chat/completions") ? 1 : 0;
    return n;
  }

  platform::SimPlatform sim;
  textops::KeySimulatorSlot slot;
  RunnerWorld world;
  InsertionRecords records{world};
  TestLlmServer server;
  ContextLengthCache cache;
  settings::AppSettings settings;
  AiEditServices ai;
  FieldSteps steps{records, sim.platform().pasteboard()};
  std::vector<textops::PasteboardRestore> restores;
  RunnerServices services{sim.platform(), slot, records, ai, steps, {}, {}, {}, {}, {}, {}, {}, {}};
};

text::EditRecognition quick(std::uint8_t code) { return text::RecognitionQuickCommand{code}; }
text::EditRecognition steps_of(std::vector<text::EditStep> steps) { return text::RecognitionSteps{std::move(steps)}; }

TEST_F(Runner, EmptyAndUnrecognisedUtterances) {
  EXPECT_EQ(run(text::RecognitionEmpty{}).outcome, outcome::kEmpty);
  const std::string sixty(60, 'a');
  const std::string sixty_one = "  " + std::string(61, 'b') + " ";
  const CommandResult whole = run(text::RecognitionNotEdit{}, "  " + sixty + "\n");
  EXPECT_EQ(whole.outcome, outcome::kNotHeard);
  EXPECT_EQ(whole.heard, sixty);
  EXPECT_EQ(run(text::RecognitionNotEdit{}, sixty_one).heard, std::string(57, 'b') + "\u2026");
  EXPECT_TRUE(key_log().empty());
}

TEST_F(Runner, GuardsComeBeforeAnyKey) {
  struct Case {
    std::string app_id;
    std::int32_t pid;
    OutcomeCode code;
  };
  const Case cases[] = {
      {"vireth", 1, outcome::kVirethWindowFront},
      {"COM.BITWARDEN.DESKTOP", 100, outcome::kPasswordField},
      {"com.1Password.1password", 100, outcome::kPasswordField},
      {"keepassxc.EXE", 100, outcome::kPasswordField},
  };
  remember_dictation("hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app_id);
    set_front(c.app_id, c.pid);
    for (std::uint8_t code : {0, 2, 5})
      EXPECT_EQ(run(quick(code)).outcome, c.code);
    EXPECT_EQ(run(steps_of({text::FormatStep{false, text::FormatStyle::Bold}})).outcome, c.code);
  }
  EXPECT_FALSE(is_password_manager_id("com.bitwarden.desktop2"));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(chats(), 0u);
}

TEST_F(Runner, UndoPressesAndPasteMethod) {
  settings.paste_method = settings::PasteMethod::Direct;
  EXPECT_EQ(run(quick(2)).outcome, outcome::kFailed);
  EXPECT_EQ(run(quick(3)).outcome, outcome::kFailed);
  EXPECT_TRUE(key_log().empty());
  settings.paste_method = settings::PasteMethod::CtrlV;

  auto presses = [&] {
    const auto log = key_log();
    return std::count(log.begin(), log.end(), "press Command");
  };
  EXPECT_EQ(run(quick(2)).outcome, outcome::kUndone);
  EXPECT_EQ(presses(), 1);
  records.remember_insertion_target({std::string("old words"), world.clock_.now(), 100, 3});
  EXPECT_EQ(run(quick(2)).outcome, outcome::kUndone);
  EXPECT_EQ(presses(), 4);
  EXPECT_EQ(steps.pastes, std::vector<std::string>{"old words"});
  // 60 ms after each press and before the paste of the replaced words, on the records' clock.
  EXPECT_EQ(world.clock_.sleeps(), std::vector<runtime::Clock::duration>(5, std::chrono::milliseconds(60)));
  EXPECT_EQ(run(quick(3)).outcome, outcome::kRedone);
}

// Scratch and the delete of the last dictation press undo only with a paste method that pastes
// through the clipboard; the others send no key and keep the record.
TEST_F(Runner, ScratchNeedsAClipboardPasteMethod) {
  using settings::PasteMethod;
  const struct {
    PasteMethod method;
    OutcomeCode scratch, delete_last;
  } cases[] = {
      {PasteMethod::CtrlV, outcome::kScratched, outcome::kDeleted},
      {PasteMethod::ShiftInsert, outcome::kScratched, outcome::kDeleted},
      {PasteMethod::CtrlShiftV, outcome::kScratched, outcome::kDeleted},
      {PasteMethod::Direct, outcome::kFailed, outcome::kFailed},
      {PasteMethod::None, outcome::kFailed, outcome::kFailed},
      {PasteMethod::ExternalScript, outcome::kFailed, outcome::kFailed},
  };
  steps.selection = {SelectionOutcome::Kind::Nothing, "", std::nullopt};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    settings.paste_method = c.method;
    desktop().edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    remember_dictation("spoken words");
    EXPECT_EQ(run(quick(0)).outcome, c.scratch);
    remember_dictation("spoken words");
    EXPECT_EQ(run(quick(1)).outcome, c.delete_last);
    EXPECT_EQ(records.last_insertion().has_value(), c.scratch == outcome::kFailed);
    if (c.scratch == outcome::kFailed) {
      EXPECT_TRUE(key_log().empty());
    }
  }
}

TEST_F(Runner, NoFocusGivesFailedAndNoLaterRestore) {
  desktop().edit([](platform::SimDesktopState& s) { s.apps.clear(); });
  EXPECT_EQ(run(quick(2), "undo", capture_with_clipboard("mine")).outcome, outcome::kFailed);
  EXPECT_EQ(clipboard_text(), "mine");
  EXPECT_TRUE(restores.empty());
  EXPECT_TRUE(key_log().empty());
}

TEST_F(Runner, DeleteTheSelectionOrTheLastDictation) {
  remember_dictation("spoken words");
  steps.selection = {SelectionOutcome::Kind::Nothing, "", std::nullopt};
  EXPECT_EQ(run(quick(1)).outcome, outcome::kDeleted);
  EXPECT_FALSE(records.last_insertion());
  EXPECT_EQ(run(quick(1)).outcome, outcome::kNothingToScratch);
  steps.selection = {SelectionOutcome::Kind::Selected, "picked", std::nullopt};
  EXPECT_EQ(run(quick(1)).outcome, outcome::kDeleted);
  settings.paste_method = settings::PasteMethod::Direct;
  EXPECT_EQ(run(quick(1)).outcome, outcome::kFailed);
  steps.selection = {SelectionOutcome::Kind::PasswordField, "", std::nullopt};
  EXPECT_EQ(run(quick(1)).outcome, outcome::kPasswordField);
}

TEST_F(Runner, CopyLeavesTheDictationOnTheClipboard) {
  EXPECT_EQ(run(quick(4), "copy", capture_with_clipboard("mine")).outcome, outcome::kFailed);
  EXPECT_EQ(restores.size(), 1u);
  remember_dictation("  copied words \n");
  EXPECT_EQ(run(quick(4), "copy", capture_with_clipboard("mine")).outcome, outcome::kCopied);
  EXPECT_EQ(clipboard_text(), "copied words");
  EXPECT_EQ(restores.size(), 1u);  // the copy is the result: the saved clipboard is dropped
}

TEST_F(Runner, FormatWordsAreStepsWithoutARequest) {
  steps.selection = {SelectionOutcome::Kind::Selected, "hello there", std::nullopt};
  const CommandResult result = run(steps_of({text::InstructionStep{"bold and italic", text::kRegisterOther}}));
  EXPECT_EQ(result.outcome, outcome::kDone);
  ASSERT_EQ(result.steps.size(), 2u);
  EXPECT_EQ(steps.chords, (std::vector<std::string>{"Cmd+B", "Cmd+I"}));
  EXPECT_EQ(chats(), 0u);
}

TEST_F(Runner, UndoHintShowsForTheFirstThreeFormattingCommands) {
  steps.selection = {SelectionOutcome::Kind::Selected, "hello", std::nullopt};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const CommandResult result = run(steps_of({text::FormatStep{false, text::FormatStyle::Bold}}));
    EXPECT_EQ(result.outcome, outcome::kBold);
    EXPECT_EQ(result.undo_hint, n <= 3);
    EXPECT_EQ(settings.command_undo_hints_formatting, std::min(n, 3));
  }
  EXPECT_FALSE(run(steps_of({text::TransformStep{text::TransformKind::Upper}})).undo_hint);
}

// The count goes up in the stored record itself: a setting the user changed while the command
// ran (the runner's own copy still has the old value) is not written back.
TEST_F(Runner, TheUndoHintCountLeavesTheOtherSettingsAsStored) {
  steps.selection = {SelectionOutcome::Kind::Selected, "hello", std::nullopt};
  const settings::AppSettings before = settings;
  ai.settings = [before] { return before; };
  settings.push_to_talk = !before.push_to_talk;
  EXPECT_EQ(run(steps_of({text::FormatStep{false, text::FormatStyle::Bold}})).outcome, outcome::kBold);
  EXPECT_EQ(settings.command_undo_hints_formatting, 1);
  EXPECT_EQ(settings.push_to_talk, !before.push_to_talk);
}

TEST_F(Runner, RewriteOfTheLastDictation) {
  EXPECT_EQ(run(quick(5)).outcome, outcome::kHighlightFirst);
  EXPECT_EQ(chats(), 0u);

  remember_dictation(" hey team, the build is green ");
  server.always("/chat/completions",
                ScriptedReply{.body = test_servers::chat_reply_body(
                                  nlohmann::json{{"edited_text", "Hey folks, the build is green!"}}.dump())});
  steps.same_focus = false;  // the user clicked elsewhere after the dictation
  const CommandResult moved = run(quick(6), "make it more casual", capture_with_clipboard("mine"));
  EXPECT_EQ(moved.outcome, outcome::kResultOnClipboard);
  EXPECT_EQ(clipboard_text(), "Hey folks, the build is green!");
  EXPECT_TRUE(restores.empty());
  EXPECT_TRUE(steps.pastes.empty());
  EXPECT_TRUE(key_log().empty());

  steps.same_focus = true;
  const CommandResult pasted = run(quick(6), "make it more casual", capture_with_clipboard("mine"));
  EXPECT_EQ(pasted.outcome, outcome::kDone);
  EXPECT_EQ(steps.pastes, std::vector<std::string>{" Hey folks, the build is green! "});
  ASSERT_EQ(restores.size(), 1u);  // our paste goes, the user's clipboard comes back
}

TEST_F(Runner, ADroppedPasteAfterTheUndoLeavesTheRewriteOnTheClipboard) {
  remember_dictation("hey team, the build is green");
  server.always("/chat/completions",
                ScriptedReply{.body = test_servers::chat_reply_body(
                                  nlohmann::json{{"edited_text", "Hey folks, the build is green!"}}.dump())});
  steps.paste_works = false;
  const CommandResult result = run(quick(6), "make it more casual", capture_with_clipboard("mine"));
  EXPECT_EQ(result.outcome, outcome::kFailed);
  const auto log = key_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "press Command"), 1);  // the dictation was taken back
  EXPECT_EQ(clipboard_text(), "Hey folks, the build is green!");
  EXPECT_TRUE(restores.empty());
}

TEST_F(Runner, PlanWriteBack) {
  // An edit of the last dictation that cannot be re-selected: taken back, then pasted anew; when
  // that paste is dropped the edit stays on the clipboard.
  remember_dictation("one two three");
  steps.reselect_works = false;
  steps.paste_works = false;
  const auto one_delete = steps_of({text::TextEdit{text::DeletePhrase{"two"}}});
  EXPECT_EQ(run(one_delete, "delete two", capture_with_clipboard("mine")).outcome, outcome::kFailed);
  EXPECT_EQ(steps.undos, 1);
  EXPECT_EQ(clipboard_text(), "one three");
  EXPECT_TRUE(restores.empty());

  steps.paste_works = true;
  remember_dictation("one two three");
  EXPECT_EQ(run(one_delete).outcome, outcome::kDone);
  EXPECT_EQ(steps.pastes.back(), "one three");

  // Direct pasting: a bold step fails before anything is sent, an upper-case change lands on the clipboard.
  settings.paste_method = settings::PasteMethod::Direct;
  steps.selection = {SelectionOutcome::Kind::Selected, "quiet words", std::nullopt};
  EXPECT_EQ(run(steps_of({text::FormatStep{false, text::FormatStyle::Bold}})).outcome, outcome::kFailed);
  EXPECT_EQ(run(steps_of({text::TransformStep{text::TransformKind::Upper}})).outcome, outcome::kResultOnClipboard);
  EXPECT_EQ(clipboard_text(), "QUIET WORDS");
}

// A voice edit of a dictation shows in the History entry the learner registered for it.
TEST_F(Runner, AVoiceEditOfADictationUpdatesItsHistoryEntry) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> registered;  // the entry the learner knows for dictation 7
    bool store_fails;
    bool by_dictation;
    std::vector<std::pair<std::int64_t, std::string>> stored;
  };
  const std::vector<Case> cases = {
      {"registered", 42, false, true, {{42, "one three"}}},
      {"store error is only logged", 42, true, true, {{42, "one three"}}},
      {"not registered", std::nullopt, false, true, {}},
      {"inserted by a command", 42, false, false, {}},
  };
  const auto one_delete = steps_of({text::TextEdit{text::DeletePhrase{"two"}}});
  for (const auto& c : cases) {
    std::vector<std::int64_t> asked;
    std::vector<std::pair<std::int64_t, std::string>> stored;
    services.learn_proof_state = [&](std::int64_t dictation) {
      asked.push_back(dictation);
      return c.registered;
    };
    services.update_history = [&](std::int64_t entry, std::string_view text) -> std::expected<void, std::string> {
      stored.emplace_back(entry, std::string(text));
      if (c.store_fails) return std::unexpected(std::string("disk I/O error"));
      return {};
    };
    remember_dictation(" one two three\n");
    if (!c.by_dictation) {
      auto record = *records.last_insertion();
      record.dictation_id.reset();
      records.remember_last_insertion(record);
    }
    EXPECT_EQ(run(one_delete, "delete two").outcome, outcome::kDone) << c.name;
    EXPECT_EQ(steps.pastes.back(), " one three\n") << c.name;
    EXPECT_EQ(asked, c.by_dictation ? std::vector<std::int64_t>{7} : std::vector<std::int64_t>{}) << c.name;
    EXPECT_EQ(stored, c.stored) << c.name;
  }
}

TEST_F(Runner, PlanOutcomes) {
  struct Case {
    std::string name;
    std::string app_id;
    std::string selected;
    std::vector<text::EditStep> commands;
    OutcomeCode code;
  };
  const std::vector<Case> cases = {
      {"missing phrase", "com.apple.notes", "one two", {text::TextEdit{text::SelectPhrase{"seven"}}}, outcome::kPhraseNotFound},
      {"empty text", "com.apple.notes", "", {text::TextEdit{text::DeletePhrase{"seven"}}}, outcome::kEmpty},
      {"chat underline", "net.whatsapp.whatsapp", "hi", {text::FormatStep{false, text::FormatStyle::Underline}}, 19},
      {"bold and italic", "com.apple.notes", "hi", {text::FormatStep{false, text::FormatStyle::Bold},
                                                    text::FormatStep{false, text::FormatStyle::Italic}}, outcome::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_front(c.app_id);
    steps.selection = {SelectionOutcome::Kind::Selected, c.selected, std::nullopt};
    EXPECT_EQ(run(steps_of(c.commands)).outcome, c.code);
  }
  steps.selection = {SelectionOutcome::Kind::PasswordField, "", std::nullopt};
  EXPECT_EQ(run(steps_of({text::TransformStep{text::TransformKind::Upper}})).outcome, outcome::kPasswordField);
}

TEST_F(Runner, FormatChecksAfterTheChords) {
  steps.selection = {SelectionOutcome::Kind::Selected, "hello there", std::nullopt};
  const CommandResult removed = run(steps_of({text::FormatStep{true, text::FormatStyle::Bold}}));
  EXPECT_EQ(removed.outcome, outcome::kFormatRemoved);
  EXPECT_EQ(removed.format, std::string(format_style_word(text::FormatStyle::Bold)));
  steps.refused_style = text::FormatStyle::Italic;
  const CommandResult refused = run(steps_of({text::FormatStep{false, text::FormatStyle::Italic}}));
  EXPECT_EQ(refused.outcome, outcome::kFormatNotApplied);
  EXPECT_EQ(refused.format, std::string(format_style_word(text::FormatStyle::Italic)));
  EXPECT_EQ(run(steps_of({text::FormatStep{true, text::FormatStyle::Italic}})).outcome, outcome::kFormatNotRemoved);
}

TEST_F(Runner, AReplyThatOnlyAddsBoldBecomesABoldChord) {
  steps.selection = {SelectionOutcome::Kind::Selected, "hello there", std::nullopt};
  server.always("/chat/completions", ScriptedReply{.body = test_servers::chat_reply_body(
                                                        nlohmann::json{{"edited_text", "**hello there**"}}.dump())});
  run(steps_of({text::InstructionStep{"make the whole thing stand out", text::kRegisterOther}}));
  EXPECT_EQ(steps.chords, std::vector<std::string>{"Cmd+B"});
  EXPECT_TRUE(steps.pastes.empty());
  EXPECT_EQ(chats(), 1u);
}

TEST_F(Runner, TranslationNotReadyNamesTheLanguage) {
  steps.selection = {SelectionOutcome::Kind::Selected, "Good morning", std::nullopt};
  const CommandResult result =
      run(steps_of({text::InstructionStep{text::translation_label("Yoruba"), text::kRegisterOther}}));
  EXPECT_EQ(result.outcome, outcome::kTranslationNotReady);
  EXPECT_EQ(result.language, "Yoruba");
  EXPECT_EQ(chats(), 0u);
}

}  // namespace
}  // namespace vireth::command
