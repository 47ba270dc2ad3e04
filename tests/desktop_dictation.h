// The fixture of the desktop dictation tests: an Xvfb and session bus of the test's own, the GTK
// test window focused, and `vireth` (or a copy given) on the linux platform with a home and data
// folder of its own, dictations said into its microphone, and the scripted or hub AI editor.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "history/history_manager/queries.h"
#include "history/history_manager/sql.h"
#include "parakeet_fixtures.h"
#include "platform/linux.h"
#include "platform/png_image.h"
#include "core/settings/app_settings.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "core/settings/usable_numbers.h"
#include "assistant/ask/answer_instructions.h"
#include "status_notifier_watcher.h"
#include "build_speed.h"
#include "test_fixtures.h"
#include "textops/pasteboard.h"
#include "vireth_child.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "prompt_clipboard_manager.h"
#include "scripted_editor.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "x11_screen.h"
#include "desktop_user.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSentence = "hello world this is a test";

inline std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\n") - first + 1));
}

class DesktopDictation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    // Short, whatever the build folder: the instance socket inside must fit a socket address
    // (108 bytes).
    char pattern[] = "/tmp/vireth-dd-XXXXXX";
    if (!mkdtemp(pattern)) return;
    home_ = pattern;
    testing::use_own_home(home_);
    fs::create_directories(data() / "models");
    setenv("VIRETH_TEST_MICROPHONE", speech_wav().c_str(), 1);
    setenv("VIRETH_LOG", "debug", 1);
    // Last: its thread reads the environment.
    tray_host_ = new testing::StatusNotifierWatcher();
    tray_host_owned_ = tray_host_->wait_owned(10s);

    window_ = new testing::Child();
    if (!window_->start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true)) return;
    for (int i = 0; i < 50 && !window_ready_; ++i) {
      const auto line = window_->line(1s);
      window_ready_ = line && line->starts_with("READY");
    }
  }
  static void TearDownTestSuite() {
    delete vireth_;
    delete tray_host_;
    delete window_;
    delete session_;
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
    ASSERT_TRUE(window_ready_) << "the GTK test window did not start or take the focus";
    if (!vireth_) start_vireth();
    ASSERT_TRUE(vireth_ready_) << "vireth did not finish starting; its output:\n" << output();
    ASSERT_TRUE(window_->send("set ")) << "the test window is gone";
    ASSERT_EQ(window_->line(), "OK");
    wait_until_ready();
    rows_before_ = rows().size();
    output_seen_ = output().size();
  }
  // What the program wrote during the test holds no GLib or GTK complaint.
  void TearDown() override {
    if (vireth_) vireth_->expect_quiet_toolkit();
  }

  // A dictation's text reaches the window before it has finished (its History row, the
  // coordinator's finish message), and a toggle sent before then is ignored, as it should be:
  // waits until the last recording has finished or been cancelled.
  static void wait_until_ready() {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = output();
      const auto started = text.rfind("Recording started in");
      if (started == std::string::npos || text.find("Dictation finished; ready for the next press", started) != std::string::npos ||
          text.find("Operation cancellation completed", started) != std::string::npos)
        return;
      std::this_thread::sleep_for(50ms);
    }
  }

  static fs::path data() { return home_ / "data" / "vireth"; }
  // A library to preload into vireth (and nothing else), from the test's environment.
  static const char* preload() { return std::getenv("VIRETH_TEST_PRELOAD"); }
  static fs::path speech_wav() { return home_ / "speech.wav"; }
  static bool trained() { return !test_fixtures::trained_model().empty(); }

  // The trained model when the tree has one, else a scripted parakeet file (it says "hello world"
  // whatever it hears), selected with push-to-talk on; the sentence as the microphone's recording.
  // `prefix` comes before the program in its command line (a wrapper that execs it, keeping the pid);
  // `program` is the built one unless given.
  // `speech_model` selects a model of the data folder's own instead.
  static void start_vireth(const std::vector<std::string>& prefix = {}, const std::optional<fs::path>& program = std::nullopt,
                           bool push_to_talk = true, const std::optional<std::string>& speech_model = std::nullopt) {
    forget_cut_short_recordings();
    vireth_ = new testing::Vireth();
    const auto model = data() / "models" / "speech.gguf";
    if (speech_model) {
    } else if (trained()) {
      fs::copy_file(test_fixtures::trained_model(), model, fs::copy_options::overwrite_existing);
    } else {
      transcribe::fixtures::ParakeetSpec spec;
      spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
      ASSERT_TRUE(transcribe::fixtures::write_parakeet(spec, model.string()).has_value());
    }
    {
      // The store as vireth makes it on Linux.
      settings::SettingsStore store(settings::StoreContext{
          data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
      ASSERT_TRUE(store.load_settings_at_start().has_value());
      ASSERT_TRUE(store.update_settings([push_to_talk, &speech_model](settings::AppSettings& s) {
        s.selected_model = speech_model.value_or("speech");
        s.push_to_talk = push_to_talk;
        s.audio_feedback = false;
        s.first_run_step = settings::FirstRunStep::Done;
        // This week's recap has been seen: a recap that is due brings the main window up over the
        // test window once its page has loaded ("Main window shown (a page's request)"), and with
        // the dictations of the earlier tests in History it is due at every start.
        s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
        return true;
      }));
    }
    speak(kSentence);
    if (::testing::Test::HasFatalFailure()) return;
    tray_host_->forget_items();
    std::vector<std::string> argv = {program ? program->string() : vireth::test_fixtures::built_program("vireth"),
                                     "--start-hidden"};
    if (preload()) {
      argv.insert(argv.begin(), {"/usr/bin/env", std::string("LD_PRELOAD=") + preload()});
      // The indicator library, told of the tray host before it has its connection, hands GIO
      // that missing connection: the late connection this run makes provokes it on purpose, and
      // the program's own registration with the host (checked below) is the answer to it.
      vireth_->tolerate("g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed");
    }
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    ASSERT_TRUE(vireth_->start(argv, false, (home_ / "vireth.out").string()));
    vireth_ready_ = wait_for_output("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 60s).has_value();
  }

  // A recording that a quit cut short (a test that ends the program) stays in the data folder for
  // recovery, and the next program offers it in its main window, which then comes up over the test
  // window and takes the keyboard as soon as its page has loaded ("Main window shown (crash
  // recovery)"): a test that checks where the keyboard is would then fail for an earlier test's
  // leftover. The next program starts without them; the names removed are printed.
  static void forget_cut_short_recordings() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data() / "recovery", ec)) {
      const auto name = e.path().filename().string();
      if (!name.ends_with(".wav")) continue;
      std::printf("left for recovery by an earlier test, removed: %s\n", name.c_str());
      fs::remove(e.path(), ec);
    }
  }
  // The program's lines that say why its main window was shown, since it started.
  static std::string main_window_shows() {
    std::istringstream lines(output());
    std::string line, shows;
    while (std::getline(lines, line))
      if (line.find("Main window shown") != std::string::npos || line.find("forcing main window visible") != std::string::npos)
        shows += line + "\n";
    return shows.empty() ? "the main window was not shown\n" : shows;
  }

  // The microphone's recording of `sentence` (it is read again at each recording's start). The
  // speech starts 0.3 s into the recording, as a speaker's does after the key press.
  static void speak(const std::string& sentence, int rate = 150, const std::string& voice = "en-us") {
    // Two steps, so that a failing espeak-ng fails the command (a pipe reports sox alone).
    const auto spoken = home_ / "spoken.wav";
    std::string quoted;
    for (char c : sentence) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(rate) + " -w '" + spoken.string() + "' '" +
                                quoted + "' && sox -D '" + spoken.string() + "' -r 16000 -c 1 -b 16 '" +
                                speech_wav().string() + "' pad 0.3 0 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng or sox failed";
    // The speech itself, after the 0.3 s of silence before it (32 bytes a millisecond).
    ASSERT_GT(fs::file_size(speech_wav()), 32u * 600) << "no speech made for \"" << sentence << "\"";
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string output() { return read_file(home_ / "vireth.out"); }
  // Where `text` first appears in vireth's output at or after `from`, waiting at most `limit`.
  static std::optional<std::size_t> wait_for_output(std::string_view text, std::size_t from, std::chrono::seconds limit) {
    return testing::wait_for_text(home_ / "vireth.out", text, from, limit);
  }

  // The line of vireth's output from where `text` first appears at or after `from` to its end,
  // waiting at most `limit`; none when it did not appear.
  static std::optional<std::string> output_line(std::string_view text, std::size_t from, std::chrono::seconds limit) {
    const auto at = wait_for_output(text, from, limit);
    if (!at) return std::nullopt;
    const std::string all = output();
    return all.substr(*at, all.find('\n', *at) - *at);
  }
  // The screen half a second from now (the overlay shows an outcome meanwhile), kept in the test
  // folder as `name` and printed as `what`.
  static void keep_screen(const std::string& name, const char* what) {
    Display* x = XOpenDisplay(nullptr);
    std::this_thread::sleep_for(500ms);
    const auto shot = fs::path(::testing::TempDir()) / name;
    if (x) EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
    if (x) XCloseDisplay(x);
    std::printf("%s: %s\n", what, shot.c_str());
  }

  // The text a test window shows.
  static std::string text_of(testing::Child& window) {
    if (!window.send("print")) return "<gone>";
    const auto header = window.line();
    if (!header || !header->starts_with("TEXT ")) return "<no answer>";
    return window.bytes(std::stoul(header->substr(5))).value_or("<cut>");
  }
  static std::string window_text() { return text_of(*window_); }

  // Starts another test window (`program` and its options), which takes the focus; true once it
  // has.
  static bool open_window(testing::Child& window, const std::vector<std::string>& argv) {
    if (!window.start(argv, true)) return false;
    for (int i = 0; i < 50; ++i)
      if (const auto line = window.line(1s); line && line->starts_with("READY")) return true;
    return false;
  }
  // For a test that speaks other words into another window: the sentence and the focus in the
  // test window come back at its end.
  struct BackToTheTestWindow {
    ~BackToTheTestWindow() {
      speak(kSentence);
      (void)window_->send("focus view");
      (void)window_->line();
    }
  };

  static std::vector<history::HistoryEntry> rows() {
    const auto page = history::load_history_page(data() / "history.db", history::HistoryPageRequest{});
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  }

  // The time the recording of the sentence takes, and a margin for the release to follow it.
  static std::chrono::milliseconds recording_time() {
    return std::chrono::milliseconds(static_cast<long long>(fs::file_size(speech_wav()) / 32)) + 800ms;
  }

  bool recording_started() { return wait_for_output("Recording started in", output_seen_, 20s).has_value(); }

  // Holds a push-to-talk shortcut for the microphone's recording, as a user does: by default
  // Linux's dictation shortcut, Ctrl+Alt+Space (the command key is Alt+Shift+Space). False when no
  // recording started.
  bool hold_to_talk(std::initializer_list<KeySym> modifiers = {XK_Control_L, XK_Alt_L}) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    const auto key = [x](KeySym sym, bool down) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down, CurrentTime);
      XSync(x, False);
      std::this_thread::sleep_for(20ms);
    };
    for (const KeySym m : modifiers) key(m, true);
    key(XK_space, true);
    const bool started = recording_started();
    if (started) std::this_thread::sleep_for(recording_time());
    key(XK_space, false);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) key(*m, false);
    XCloseDisplay(x);
    return started;
  }

  // One push-to-talk dictation of `sentence` (spoken at `rate` words a minute) once the last one
  // has finished, with the command key when `command`; its output and rows are counted from its
  // start.
  void dictate(const std::string& sentence, int rate = 150, bool command = false, const std::string& voice = "en-us") {
    speak(sentence, rate, voice);
    wait_until_ready();
    output_seen_ = output().size();
    rows_before_ = rows().size();
    const bool started = command ? hold_to_talk({XK_Alt_L, XK_Shift_L}) : hold_to_talk();
    ASSERT_TRUE(started) << output().substr(output_seen_);
  }

  // The text the last dictation of `said` puts into an empty field, once it is pasted: `said`, and
  // the space after it that a dictation gets when the program did not know the text before the
  // caret (it says so), as for a field that cannot be read: on a busy machine the window answers
  // the reading too late for the paste.
  std::string pasted_into_empty(const std::string& said) {
    if (!wait_for_output("Text pasted successfully", output_seen_, 60s)) return said;
    const bool unknown = output().find("the text before the caret is not known", output_seen_) != std::string::npos;
    return unknown ? said + " " : said;
  }

  // The window's text once it is `want`, or as it stands after `limit`.
  static std::string window_text_once(const std::string& want, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string shown;
    while ((shown = window_text()) != want && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    return shown;
  }

  // Sends SIGTERM and waits for the program to end: its exit status (none when it did not end by
  // itself in time), and in `said` its output since the test began. The next test starts another.
  std::optional<int> quit_vireth(std::string& said) {
    if (kill(vireth_->pid(), SIGTERM) != 0) return std::nullopt;
    const auto status = vireth_->wait_exit(20s);
    said = output().substr(std::min(output_seen_, output().size()));
    delete vireth_;
    vireth_ = nullptr;
    vireth_ready_ = false;
    return status;
  }

  // A second `vireth` with `option`, which hands it to the running one; its exit status.
  static int second_launch(const std::string& option) { return testing::second_vireth(option, home_ / "second.out"); }

  static void xtest_key(KeySym sym, bool down) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down, CurrentTime);
    XSync(x, False);
    XCloseDisplay(x);
    std::this_thread::sleep_for(20ms);
  }

  // Waits for the dictation's History entry and the window's text; checks that the window holds
  // the entry's text (and, with the trained model, the sentence's words).
  void expect_dictation_in_window() {
    std::vector<history::HistoryEntry> now;
    const auto until = std::chrono::steady_clock::now() + 90s;
    const auto text_of = [](const history::HistoryEntry& e) { return trimmed(e.post_processed_text.value_or(e.transcription_text)); };
    while (((now = rows()).size() <= rows_before_ || text_of(now.front()).empty()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(100ms);
    ASSERT_GT(now.size(), rows_before_) << "no History entry; vireth's output:\n" << output().substr(output_seen_);
    const auto& entry = now.front();
    const auto kept = text_of(entry);
    ASSERT_FALSE(kept.empty()) << "the dictation's History entry has no text";
    ASSERT_FALSE(entry.file_name.empty());
    EXPECT_TRUE(fs::exists(data() / "recordings" / entry.file_name)) << entry.file_name;
    std::string shown;
    while (std::chrono::steady_clock::now() < until) {
      shown = trimmed(window_text());
      if (shown == kept) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(shown, kept) << "vireth's output:\n" << output().substr(output_seen_);
    // The sentence was heard, the trained model's own errors allowed (one word of the six).
    if (trained()) {
      EXPECT_LE(test_fixtures::word_errors(shown, kSentence), 1u) << shown;
    }
    // Events the pages would hear are accepted while no page is shown.
    EXPECT_EQ(output().find("Failed to emit", output_seen_), std::string::npos) << output().substr(output_seen_);
  }

  using ScriptedEditor = testing::ScriptedEditor;
  // The program (`editor->program`) beside its bundled server "Vireth AI", the AI editor's model as
  // five small blobs of the test's own in the program's store, and the Clean mode, so that the
  // server starts with the program (scripted_editor.h). The server answers every chat completion
  // with `pieces` streamed, the first after `first_delay_ms` and each next `delay_ms` later; the
  // requests it got go to `editor->requests`.
  static void use_scripted_editor(const std::vector<std::string>& pieces, int delay_ms, int first_delay_ms,
                                  std::optional<ScriptedEditor>& editor) {
    testing::use_scripted_editor(home_ / "bin", data(), editor);
    const auto script = home_ / "chat-stream.json";
    std::ofstream(script) << nlohmann::json(pieces).dump();
    setenv("VIRETH_TEST_SERVER_CHAT_STREAM", script.c_str(), 1);
    setenv("VIRETH_TEST_SERVER_CHAT_DELAY_MS", std::to_string(delay_ms).c_str(), 1);
    setenv("VIRETH_TEST_SERVER_CHAT_FIRST_DELAY_MS", std::to_string(first_delay_ms).c_str(), 1);
  }
  // The AI editor on in Clean mode in the stored settings, and `also` changed with it.
  static void use_clean_mode(const std::function<void(settings::AppSettings&)>& also = {}) {
    testing::use_clean_mode(data(), also);
  }

  // The same server answers Ask, Write and the AI command: a question no stage of the computer's
  // own answers gets the model's answer on the card ("ask-hub-model.png"), Ask's help about the AI
  // editor says it is installed ("ask-help-hub-model.png"), "write a reply saying
  // I'll be late" puts the model's reply into the test window ("write-hub-model.png"), and "make
  // this more formal" rewrites the highlighted sentence ("ai-command-hub-model.png"), in a window
  // that takes the paste late too ("ai-command-late-paste.png").
  void ask_and_write_on_the_hub_model() {
    // Closed however the steps end: a step that fails returns at once.
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    Display* x = display.get();
    ASSERT_TRUE(x);
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    ASSERT_TRUE(window_->send("focus button") && window_->line() == "OK");
    const auto answers_before = std::ranges::count_if(rows(), [](const auto& row) { return row.origin == "answer"; });
    // A question of fact: the model's answer is a sentence or two (a question that asks it to tell
    // about something gets hundreds of words, minutes of generation on a test machine's two cores).
    constexpr const char* kQuestion = "Where is Rome?";
    dictate(kQuestion, 135, true);
    const auto asked = wait_for_output("Command: talk (", output_seen_, test_fixtures::scaled_run(180s));
    ASSERT_TRUE(asked) << "the question did not end; vireth's output:\n" << output().substr(output_seen_);
    const std::string ask_log = output().substr(output_seen_);
    EXPECT_NE(ask_log.find("Ask: first words in"), std::string::npos) << "no words of the model reached the card:\n"
                                                                     << ask_log;
    EXPECT_NE(ask_log.find(" -> answered"), std::string::npos) << ask_log;
    std::string answer;
    for (int i = 0; i < 100 && answer.empty(); ++i) {
      const auto now = rows();
      if (std::ranges::count_if(now, [](const auto& row) { return row.origin == "answer"; }) > answers_before)
        for (const auto& row : now)
          if (answer.empty() && row.origin == "answer") answer = trimmed(row.post_processed_text.value_or(row.transcription_text));
      if (answer.empty()) std::this_thread::sleep_for(100ms);
    }
    std::printf("asked: %s\nanswer: %s\n", kQuestion, answer.c_str());
    ASSERT_FALSE(answer.empty()) << "no answer kept in History; vireth's output:\n" << ask_log;
    EXPECT_EQ(answer.find("Installing Vireth AI"), std::string::npos) << "the card says the model is missing: " << answer;
    EXPECT_NE(answer, std::string(command::ask::kNoAnswerLine)) << ask_log;
    const std::string first_words = answer.substr(0, std::min<std::size_t>(answer.find_first_of(".,\n"), 24));
    std::string lowered = first_words;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string card = testing::wait_shown({lowered}, 20s);
    EXPECT_NE(card.find(first_words), std::string::npos) << "the card does not show the answer; it shows:\n" << card;
    const auto ask_shot = fs::path(::testing::TempDir()) / "ask-hub-model.png";
    EXPECT_TRUE(testing::save_screen(x, ask_shot)) << ask_shot;
    std::printf("answer card with the model's answer: %s\n", ask_shot.c_str());

    // Its help about the AI editor says that the model is on this computer.
    dictate("What does the AI editor do?", 135, true);
    ASSERT_TRUE(wait_for_output("Command: talk (", output_seen_, 60s)) << output().substr(output_seen_);
    const std::string help = testing::wait_shown({"installed on this computer"}, 20s);
    EXPECT_NE(help.find("It's installed on this computer."), std::string::npos)
        << "the help does not say the model is installed; the card shows:\n" << help << "\nvireth's output:\n"
        << output().substr(output_seen_);
    const auto help_shot = fs::path(::testing::TempDir()) / "ask-help-hub-model.png";
    EXPECT_TRUE(testing::save_screen(x, help_shot)) << help_shot;
    std::printf("answer card with the help about the AI editor: %s\n", help_shot.c_str());
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(1s);

    ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
    // Said slowly, as the other Write request: said faster, "write" is heard as "right".
    dictate("Write a reply saying I'll be late.", 110, true);
    const auto wrote = wait_for_output("Command: talk (", output_seen_, test_fixtures::scaled_run(180s));
    ASSERT_TRUE(wrote) << "the request did not end; vireth's output:\n" << output().substr(output_seen_);
    const std::string write_log = output().substr(output_seen_);
    // The model's text, after its checks: "Write: N words (app, problems left) in T ms".
    EXPECT_TRUE(std::regex_search(write_log, std::regex("Write: [0-9]+ words \\("))) << write_log;
    std::string written;
    for (int i = 0; i < 100 && (written = trimmed(window_text())).empty(); ++i) std::this_thread::sleep_for(100ms);
    std::printf("written: %s\n", written.c_str());
    EXPECT_NE(written.find("late"), std::string::npos) << "no reply in the test window; vireth's output:\n" << write_log;
    EXPECT_EQ(written.find("Installing Vireth AI"), std::string::npos) << written;
    std::this_thread::sleep_for(500ms);  // the window draws what it got
    const auto write_shot = fs::path(::testing::TempDir()) / "write-hub-model.png";
    EXPECT_TRUE(testing::save_screen(x, write_shot)) << write_shot;
    std::printf("the window with the written reply: %s\n", write_shot.c_str());

    // The AI command rewrites the highlighted sentence in place.
    const std::string sentence = "hey can you send me the report when you get a chance";
    ASSERT_TRUE(window_->send("set " + sentence) && window_->line() == "OK");
    ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
    ASSERT_TRUE(window_->send("select 0 " + std::to_string(sentence.size())) && window_->line() == "OK");
    dictate("Make this more formal.", 135, true);
    const auto rewrote = wait_for_output("Command: talk (", output_seen_, test_fixtures::scaled_run(180s));
    ASSERT_TRUE(rewrote) << "the command did not end; vireth's output:\n" << output().substr(output_seen_);
    const std::string rewrite_log = output().substr(output_seen_);
    EXPECT_NE(rewrite_log.find("Command: AI change ("), std::string::npos) << rewrite_log;
    std::string rewritten;
    for (int i = 0; i < 100 && (rewritten = trimmed(window_text())) == sentence; ++i) std::this_thread::sleep_for(100ms);
    std::printf("rewritten: %s\n", rewritten.c_str());
    EXPECT_NE(rewritten, sentence) << "the sentence was not rewritten; vireth's output:\n" << rewrite_log;
    EXPECT_FALSE(rewritten.empty()) << rewrite_log;
    std::this_thread::sleep_for(500ms);  // the window draws what it got
    const auto rewrite_shot = fs::path(::testing::TempDir()) / "ai-command-hub-model.png";
    EXPECT_TRUE(testing::save_screen(x, rewrite_shot)) << rewrite_shot;
    std::printf("the window with the rewritten sentence: %s\n", rewrite_shot.c_str());

    // The same command into a loaded editor, which pastes a second after the paste key (reading
    // the clipboard as it stands by then) and answers keys and accessibility meanwhile, with a copy
    // of the user's own on the clipboard: the command says done once the field shows the rewrite,
    // and the user's copy comes back only after that, so the field holds the rewrite alone.
    const std::string users_copy = "words the user copied";
    ASSERT_TRUE(window_->send("set " + sentence) && window_->line() == "OK");
    ASSERT_TRUE(window_->send("clip " + users_copy) && window_->line() == "OK");
    ASSERT_TRUE(window_->send("select 0 " + std::to_string(sentence.size())) && window_->line() == "OK");
    ASSERT_TRUE(window_->send("late 1000") && window_->line() == "OK");
    dictate("Make this more formal.", 135, true);
    const auto late = output_line("Command: talk (", output_seen_, test_fixtures::scaled_run(180s));
    ASSERT_TRUE(late) << "the command did not end; vireth's output:\n" << output().substr(output_seen_);
    std::this_thread::sleep_for(2s);  // a paste taken later still, or the clipboard put back, would show by now
    const std::string late_text = trimmed(window_text());
    ASSERT_TRUE(window_->send("late 0") && window_->line() == "OK");
    std::printf("%s\nrewritten in the busy editor: %s\n", late->c_str(), late_text.c_str());
    {
      std::istringstream lines(output().substr(output_seen_));
      for (std::string line; std::getline(lines, line);)
        if (line.find("paste and re-select") != std::string::npos || line.find("Command: re-select") != std::string::npos ||
            line.find("did not show") != std::string::npos)
          std::printf("%s\n", line.c_str());
    }
    EXPECT_NE(late->find("-> done"), std::string::npos) << output().substr(output_seen_);
    EXPECT_EQ(late_text, rewritten) << output().substr(output_seen_);
    const auto late_shot = fs::path(::testing::TempDir()) / "ai-command-late-paste.png";
    EXPECT_TRUE(testing::save_screen(x, late_shot)) << late_shot;
    std::printf("the busy editor with the rewritten sentence: %s\n", late_shot.c_str());
  }

  // The test window once it shows `edited` (within 60 s), photographed into the test's temporary
  // folder as `picture`: it must show `edited`.
  void expect_window_shows(const std::string& edited, const std::string& picture, const std::string& what) {
    const std::string shown = window_text_once(edited, 60s);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    const auto shot = fs::path(::testing::TempDir()) / picture;
    EXPECT_TRUE(testing::save_screen(x, shot)) << shot;
    XCloseDisplay(x);
    std::printf("the window with %s: %s\n", what.c_str(), shot.c_str());
    EXPECT_EQ(trimmed(shown), edited) << "vireth's output:\n" << output().substr(output_seen_);
  }

  // The History entry of the last dictation once it holds the AI editor's text (within 180 s),
  // into `entry`; what was heard and the edit are printed.
  void edited_entry(history::HistoryEntry& entry) {
    std::vector<history::HistoryEntry> now;
    const auto until = std::chrono::steady_clock::now() + 180s;
    while (((now = rows()).size() <= rows_before_ || !now.front().post_processed_text) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(100ms);
    ASSERT_GT(now.size(), rows_before_) << "no History entry; vireth's output:\n" << output().substr(output_seen_);
    entry = now.front();
    ASSERT_TRUE(entry.post_processed_text) << "the dictation was not edited; vireth's output:\n"
                                           << output().substr(output_seen_);
    std::printf("heard: %s\nedited: %s\n", entry.transcription_text.c_str(), trimmed(*entry.post_processed_text).c_str());
  }

  // Email mode on the same server, picked as a user picks it (Alt+M steps through the modes until
  // the settings name Email): a dictation with a filler and a self-correction is edited by the
  // model, passes the guards (History keeps it as Email's edit, not the transcript echoed back),
  // is framed as an e-mail and arrives so in the test window ("ai-editor-email.png").
  void email_mode_on_the_hub_model(const fs::path& settings_file) {
    const auto selected_mode = [&] {
      const auto record = nlohmann::json::parse(read_file(settings_file), nullptr, false);
      if (!record.is_object() || !record.contains("settings")) return std::string();
      const auto& id = record["settings"]["post_process_selected_prompt_id"];
      return id.is_string() ? id.get<std::string>() : std::string();
    };
    for (int press = 0; press < 12 && selected_mode() != "mode_email"; ++press) {
      const std::string before = selected_mode();
      xtest_key(XK_Alt_L, true);
      xtest_key(XK_m, true);
      xtest_key(XK_m, false);
      xtest_key(XK_Alt_L, false);
      for (int i = 0; i < 50 && selected_mode() == before; ++i) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(selected_mode(), "mode_email") << "Alt+M did not reach Email mode; vireth's output:\n"
                                             << output().substr(output_seen_);
    std::this_thread::sleep_for(3s);  // the mode's toast goes
    ASSERT_TRUE(window_->send("set ") && window_->line() == "OK");
    ASSERT_TRUE(window_->send("focus view") && window_->line() == "OK");
    // Said so, the hub's small model takes the filler out (it gives most other dictations back as
    // they came, which the guards pass as an echo), and the frame adds the greeting and sign-off.
    dictate("sam, I will basically send you the report on monday, no wait, on tuesday. thank you.");
    if (HasFatalFailure()) return;
    history::HistoryEntry entry;
    edited_entry(entry);
    if (HasFatalFailure()) return;
    const std::string edited = trimmed(*entry.post_processed_text);
    EXPECT_EQ(entry.post_process_prompt_id.value_or(""), "mode_email") << "the guards turned the edit down";
    EXPECT_NE(edited, trimmed(entry.transcription_text)) << "the transcript came back as it was";
    std::string lowered = edited;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* kept : {"sam", "report", "tuesday"})
      EXPECT_NE(lowered.find(kept), std::string::npos) << kept << " is gone from: " << edited;
    EXPECT_EQ(lowered.find("monday"), std::string::npos) << "the self-correction was not applied: " << edited;
    EXPECT_EQ(lowered.find("basically"), std::string::npos) << "the filler stayed: " << edited;
    EXPECT_NE(edited.find('\n'), std::string::npos) << "not framed as an e-mail: " << edited;
    expect_window_shows(edited, "ai-editor-email.png", "the e-mail dictation");
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline testing::Child* window_ = nullptr;
  static inline testing::Vireth* vireth_ = nullptr;
  static inline testing::StatusNotifierWatcher* tray_host_ = nullptr;
  static inline bool tray_host_owned_ = false;
  static inline bool window_ready_ = false, vireth_ready_ = false;
  static inline fs::path home_;
  std::size_t rows_before_ = 0, output_seen_ = 0;
};

}  // namespace
}  // namespace vireth
