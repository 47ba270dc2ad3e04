// Commands and lists through the real program on the desktop of the dictation tests: Write said
// with the command key to the scripted AI editor, which writes slowly (the overlay counts its
// words and the reply is pasted) or does not stop (the Write ends in its own time, not at the
// dictation's deadline); Settings › Advanced with a chat model the user installed into the
// editor's store, before and after a restart; a formatting command misheard with no AI editor;
// and a spoken list after a sentence, and the dictation after the list.
#include "desktop_dictation.h"

namespace vireth {
namespace {

class EditorCommands : public DesktopDictation {
 protected:
  // The program stopped for a start of the test's own; the settings put back at the end.
  void stop_and_keep_settings() {
    std::string said;
    ASSERT_EQ(quit_vireth(said), 0) << said;
    settings_text_ = read_file(data() / "settings_store.json");
  }
  void TearDown() override {
    DesktopDictation::TearDown();
    if (settings_text_.empty()) return;
    std::string said;
    if (vireth_) (void)quit_vireth(said);
    std::ofstream(data() / "settings_store.json", std::ios::binary) << settings_text_;
    std::error_code ignored;
    fs::remove_all(data() / "ollama", ignored);
  }
  // The command's log line ("Command: … -> outcome …") of the dictation just said.
  std::string command_line(std::chrono::seconds limit) {
    return output_line("Command: ", output_seen_, limit).value_or("(no command ran)");
  }

  // The program's lines about the AI editor's model and server.
  static std::string editor_lines() {
    std::istringstream lines(output());
    std::string line, out;
    while (std::getline(lines, line))
      if (line.find("editor") != std::string::npos || line.find("ollama") != std::string::npos) out += line + "\n";
    return out;
  }

  std::string settings_text_;
};

// Write with the command key, the scripted editor writing one word every 400 ms: the overlay
// counts the words while they come and the reply goes into the test window. Then an editor that
// does not stop (a word every 150 ms, for a minute): the Write ends as too slow within its own
// time, before the dictation's deadline, and nothing is pasted.
TEST_F(EditorCommands, WriteByVoicePastesItsReplyOrEndsInItsOwnTime) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  stop_and_keep_settings();
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int delay_ms;
  };
  std::vector<std::string> reply, endless;
  for (const char* word : {"Lunch ", "is ", "at ", "noon ", "on ", "Friday ", "in ", "the ", "park ", "by ", "the ", "lake."})
    reply.emplace_back(word);
  for (int i = 0; i < 400; ++i) endless.emplace_back("and ");
  for (const Case& c : {Case{"a slow reply", reply, 400}, Case{"a reply that does not stop", endless, 150}}) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedEditor> editor;
    use_scripted_editor(c.pieces, c.delay_ms, 0, editor);
    ASSERT_FALSE(HasFatalFailure());
    start_vireth({}, editor->program);
    ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
    ASSERT_TRUE(wait_for_output("ollama sidecar: warm-up succeeded for model '" + editor->model + "'", 0, 60s)) << output();
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
    dictate("Write a message about lunch on Friday.", 110, true);
    if (HasFatalFailure()) return;
    const auto heard = [this] {
      wait_until_ready();
      return rows().size() > rows_before_ ? rows().front().transcription_text : std::string("(no History row)");
    };
    ASSERT_TRUE(wait_for_output("Write: target ", output_seen_, 60s)) << "heard: " << heard() << "\n" << output().substr(output_seen_);
    const std::string shown = testing::wait_shown({"writing"}, 30s);
    keep_screen(std::string("write-") + (c.delay_ms == 400 ? "slow" : "endless") + ".png", c.name);
    EXPECT_TRUE(shown.contains("Writing")) << "no working notice on the overlay; the program shows:\n" << shown;
    const std::string ran = command_line(90s);
    const std::string said = output().substr(output_seen_);
    EXPECT_EQ(said.find("no finish signal"), std::string::npos) << said;
    EXPECT_EQ(said.find("ran past the editor's room"), std::string::npos) << said;
    if (c.delay_ms == 400) {
      EXPECT_NE(ran.find("-> inserted"), std::string::npos) << ran << "\n" << said;
      EXPECT_EQ(trimmed(window_text_once("Lunch is at noon on Friday in the park by the lake.", 20s)),
                "Lunch is at noon on Friday in the park by the lake.");
    } else {
      EXPECT_NE(ran.find("-> editor_too_slow"), std::string::npos) << ran << "\n" << said;
      EXPECT_NE(said.find("Write: the AI editor did not finish within 45 s; nothing pasted"), std::string::npos) << said;
      EXPECT_EQ(window_text(), "");
    }
    std::string quit_said;
    ASSERT_EQ(quit_vireth(quit_said), 0) << quit_said;
  }
}

// A chat model the user installed into the editor's store, which the settings name and the
// server answers for: Settings › Advanced says the AI editor is installed (not that this build
// cannot download it), and says so again after a restart.
TEST_F(EditorCommands, AdvancedSaysTheEditorTheUserInstalled) {
  BackToTheTestWindow restore;
  stop_and_keep_settings();
  if (HasFatalFailure()) return;
  const auto program = test_fixtures::place_program_with_test_server(home_ / "bin");
  ASSERT_TRUE(program.has_value());
  const std::string model = "smollm2:360m-instruct";
  const auto manifest = data() / "ollama" / "models" / "manifests" / "registry.ollama.ai" / "library" / "smollm2" / "360m-instruct";
  fs::create_directories(manifest.parent_path());
  std::ofstream(manifest) << R"({"schemaVersion":2,"layers":[]})";
  use_clean_mode([&](settings::AppSettings& s) { s.post_process_models["ollama"] = model; });
  const auto script = home_ / "chat-stream.json";
  std::ofstream(script) << R"(["Done."])";
  setenv("VIRETH_TEST_SERVER_CHAT_STREAM", script.c_str(), 1);
  for (const char* run : {"first start", "after a restart"}) {
    SCOPED_TRACE(run);
    start_vireth({}, *program);
    ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
    ASSERT_TRUE(wait_for_output("ollama sidecar: warm-up succeeded for model '" + model + "'", 0, 60s)) << output();
    ASSERT_EQ(second_launch(""), 0);
    ASSERT_TRUE(wait_for_output("Main window shown (a second launch)", 0, 30s)) << output();
    ASSERT_GE(atspi_init(), 0);
    if (testing::Page().holds(testing::named("Transcribe Now"))) (void)testing::press(testing::named("Close"), 2s);
    ASSERT_TRUE(testing::press(testing::named("Settings"))) << "no Settings in the main window:\n" << testing::Page().text();
    ASSERT_TRUE(testing::press([](AtspiRole role, std::string_view n) { return role == ATSPI_ROLE_PAGE_TAB && n == "Advanced"; }))
        << testing::Page().text();
    // Scrolled down to the AI editor's row, for the picture.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    testing::DesktopUser(x).scroll_down(420, 350, 24);
    XCloseDisplay(x);
    const std::string shown = testing::wait_shown({"ai editor\nmore information\ninstalled\n"}, 20s);
    keep_screen(std::string("advanced-user-editor-") + (run[0] == 'f' ? "first" : "restart") + ".png", run);
    EXPECT_TRUE(shown.contains("AI editor\nMore information\nInstalled\n")) << shown << "\nvireth's output:\n" << editor_lines();
    EXPECT_FALSE(shown.contains("Not in this build")) << shown;
    EXPECT_FALSE(shown.contains("Download (")) << shown;
    std::string said;
    ASSERT_EQ(quit_vireth(said), 0) << said;
  }
  unsetenv("VIRETH_TEST_SERVER_CHAT_STREAM");
}

// A formatting command misheard, with no AI editor, with and without a highlight: what was heard
// is shown with the formatting command it resembles, not as a change for the AI editor to make.
// Whisper hears "Make it bold." as "Make it ball."; the tree's small model, in this voice, hears
// "Make it pole." as "Make it pl.", as near to "make this bold" (the AI editor would have taken
// either for an instruction of its own).
TEST_F(EditorCommands, ANearMissCommandIsShownWithTheCommandItResembles) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  for (const bool highlighted : {true, false}) {
    SCOPED_TRACE(highlighted ? "with a highlight" : "after a dictation, nothing highlighted");
    ASSERT_TRUE(window_->send(highlighted ? "set Good morning." : "set ") && window_->line() == "OK");
    ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
    if (highlighted) {
      ASSERT_TRUE(window_->send("select 0 4") && window_->line() == "OK");
    } else {
      dictate("Good morning.");
      if (HasFatalFailure()) return;
      ASSERT_TRUE(wait_for_output("Text pasted successfully", output_seen_, 60s)) << output().substr(output_seen_);
      wait_until_ready();
    }
    const std::string typed = window_text();
    dictate("Make it pole.", 130, false, "en-029");
    if (HasFatalFailure()) return;
    const std::string ran = output_line("Command: dictation", output_seen_, 60s).value_or("(no command ran)");
    const std::string shown = testing::wait_shown({"did you mean"}, 10s);
    keep_screen(std::string("near-miss-") + (highlighted ? "highlighted" : "after-a-dictation") + ".png", "a near-miss command");
    wait_until_ready();
    const std::string said = output().substr(output_seen_);
    const std::string heard = rows().size() > rows_before_ ? rows().front().transcription_text : "(no History row)";
    EXPECT_NE(ran.find("-> not_heard"), std::string::npos) << ran << " for \"" << heard << "\"\n" << said;
    EXPECT_NE(said.find("nearest command \"make this bold\""), std::string::npos) << said;
    EXPECT_TRUE(shown.contains("Did you mean")) << shown;
    EXPECT_EQ(window_text(), typed);
  }
}

// A list said after a sentence starts on a line of its own, and the next dictation goes onto the
// line after the list, not onto its last item.
TEST_F(EditorCommands, AListAfterASentenceKeepsItsOwnLines) {
  if (!trained()) VIRETH_SKIP_OR_FAIL_IN_CI("the scripted model says the same words whatever it hears");
  BackToTheTestWindow restore;
  const std::string before = "Plans for today.";
  ASSERT_TRUE(window_->send("set " + before) && window_->line() == "OK");
  ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
  ASSERT_TRUE(window_->send("caret " + std::to_string(before.size())) && window_->line() == "OK");
  dictate("First, call the bank. Second, pay the rent.", 140);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_output("Text pasted successfully", output_seen_, 60s)) << output().substr(output_seen_);
  wait_until_ready();
  const std::string listed = window_text();
  ASSERT_TRUE(listed.starts_with(before + "\n1. ")) << listed << "\nvireth's output:\n" << output().substr(output_seen_);
  EXPECT_NE(listed.find("\n2. "), std::string::npos) << listed;
  dictate("That is all.");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_output("Text pasted successfully", output_seen_, 60s)) << output().substr(output_seen_);
  wait_until_ready();
  const std::string after = window_text();
  keep_screen("list-after-a-sentence.png", "a list after a sentence");
  EXPECT_TRUE(after.starts_with(listed)) << after;
  // Whatever words the small model hears, they stand on a line of their own.
  EXPECT_EQ(after.substr(listed.size(), 1), "\n") << after;
  EXPECT_FALSE(trimmed(after.substr(listed.size())).empty()) << after;
}

}  // namespace
}  // namespace vireth
