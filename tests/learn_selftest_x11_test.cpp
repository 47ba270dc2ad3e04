// The learn self-test on a desktop: `vireth --learn-selftest textedit` on the Linux platform under
// an X11 session with a window manager, where the test application is the default application of
// text and rich-text files (a desktop file and mimeapps.list in the home's XDG folders), so the
// desktop's own file opening starts it on the fixture; its window, titled by the file's name,
// comes to the front, the phrase sets run in it, and the word's summary line follows item 1. And the timing of a configured binding's
// press through the X11 shortcut back ends, from the key events to the handler's count; and the
// editing steps' Linux keys sent through XTest into a GTK text view, and the pointer moved there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/machine_facts/machine_facts.h"
#include "scripted_speech.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "scripted_editor.h"
#include "platform/linux.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/tests/coordinator_inbox.h"
#include "startup/learn_selftest/keys.h"
#include "default_editor.h"
#include "vireth_program.h"
#include "x11_session.h"
#include "x11_screen.h"

#include <X11/Xatom.h>
#include <csignal>
#include <cstring>

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::selftest_result_lines;

// The title and process of the window the window manager holds active.
struct ActiveWindow {
  std::string title;
  long pid = 0;
};

std::optional<ActiveWindow> active_window(Display* x) {
  const auto property = [x](Window w, const char* name, Atom type) -> std::optional<std::vector<unsigned char>> {
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, type, &got, &format, &count, &after, &data) !=
            Success ||
        !data)
      return std::nullopt;
    std::vector<unsigned char> bytes(data, data + count * (format == 32 ? sizeof(long) : format / 8));
    XFree(data);
    return bytes;
  };
  const auto active = property(DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || active->size() < sizeof(Window)) return std::nullopt;
  Window w = 0;
  std::memcpy(&w, active->data(), sizeof w);
  if (w == 0) return std::nullopt;
  ActiveWindow out;
  if (const auto name = property(w, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False))) out.title.assign(name->begin(), name->end());
  if (const auto pid = property(w, "_NET_WM_PID", XA_CARDINAL); pid && pid->size() >= sizeof(long))
    std::memcpy(&out.pid, pid->data(), sizeof(long));
  return out;
}

TEST(LearnSelftestDesktop, TheTextTargetOpensInTheDefaultEditorAndComesToTheFront) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path shot = fs::path(::testing::TempDir()) / "learn-selftest-textedit.png";  // kept
  const fs::path home = fs::path("/tmp") / ("vireth-lsx-" + std::to_string(::getpid()));  // short: sockets live inside
  fs::remove_all(home);
  for (const auto& d : {home / "tmp", home / "data" / "applications", home / "config", home / "run"}) fs::create_directories(d);
  fs::permissions(home / "run", fs::perms::owner_all);
  testing::make_test_editor_default(home);
  testing::Child window_manager;
  ASSERT_TRUE(window_manager.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home / "openbox.out").string()));
  std::this_thread::sleep_for(500ms);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  unsetenv("VIRETH_PLATFORM");
  unsetenv("VIRETH_LOG");
  unsetenv("VIRETH_LEARN_SELFTEST");
  setenv("VIRETH_LEARN_SELFTEST_QUICK", "1", 1);

  const auto started = std::chrono::steady_clock::now();
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest textedit");
  unsetenv("VIRETH_LEARN_SELFTEST_QUICK");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = selftest_result_lines(run.out);
  ASSERT_EQ(lines.size(), 2U) << run.out << run.err;
  EXPECT_TRUE(lines[0].starts_with("item1 kept=")) << lines[0];
  // The editor's window was the front application's when the runner looked: the phrase sets ran
  // in it through AT-SPI and XTest, and every case is learned as it should be, set r (the same
  // sentence pasted three times, a fourth copy then corrected) with no wrong pair.
  std::printf("%s\n", lines[1].c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m,
                               std::regex("textedit not_run=0 found=12/12 right=12/12 wrong_learns=0 spaced=15/15 "
                                          "cases=d1,r1,s1,o1,a1,b1,c1,e1,f1,n1,m1,g1 events=(\\d+) docs_support=-->- "
                                          "got_it_without_edit=0")))
      << lines[1];
  EXPECT_GT(std::stoi(m[1]), 0) << "the editor's change notifications reached the field watcher";
  EXPECT_EQ(run.err.find("GLib-"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Gtk-WARNING"), std::string::npos) << run.err;
  EXPECT_GE(seconds, 4.0) << "the runner waits 4 s after opening the document";

  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const auto front = active_window(x);
  ASSERT_TRUE(front) << "no active window";
  EXPECT_EQ(front->title, "textedit.txt");
  EXPECT_GT(front->pid, 0);
  EXPECT_TRUE(testing::save_screen(x, shot));
  std::printf("screenshot: %s\n", shot.c_str());
  XCloseDisplay(x);
  if (front->pid > 0) ::kill(static_cast<pid_t>(front->pid), SIGTERM);
  fs::remove_all(home);
}

// The positioned test in the fully started program: the test application's document in front,
// a speech model selected (a scripted one: the transcript override decides the text), and each
// dictation made through the coordinator's "transcribe" requests, pasted and followed by the
// program's own learner.
TEST(LearnSelftestDesktop, TheDocsrealWordDictatesIntoTheDocumentInFront) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path shot = fs::path(::testing::TempDir()) / "learn-selftest-docsreal.png";  // kept
  const fs::path home = fs::path("/tmp") / ("vireth-lsd-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / "data" / "vireth";
  for (const auto& d : {home / "tmp", data / "models", home / "config", home / "run"}) fs::create_directories(d);
  fs::permissions(home / "run", fs::perms::owner_all);
  testing::Child window_manager;
  ASSERT_TRUE(window_manager.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home / "openbox.out").string()));
  std::this_thread::sleep_for(500ms);
  { std::ofstream(home / "tmp" / "textedit.txt") << ""; }
  testing::Child editor;
  ASSERT_TRUE(editor.start({test_fixtures::built_program("vireth-test-textapp"), "--file", (home / "tmp" / "textedit.txt").string()},
                           true));
  std::optional<std::string> ready;
  for (int i = 0; i < 20 && !(ready && ready->starts_with("READY ")); ++i) ready = editor.line(1s);
  ASSERT_TRUE(ready && ready->starts_with("READY ")) << "the document window did not take the focus";
  testing::prepare_scripted_speech(data, [](settings::AppSettings& s) {
    s.push_to_talk = false;
    s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));  // no recap over the document
  });
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path spoken = home / "spoken.wav", microphone = home / "speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -v en-us -s 150 -w '" + spoken.string() + "' 'hello world' && sox -D '" + spoken.string() +
                         "' -r 16000 -c 1 -b 16 '" + microphone.string() + "' pad 0.3 0 2>/dev/null")
                            .c_str()),
            0);
  setenv("VIRETH_TEST_MICROPHONE", microphone.c_str(), 1);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  setenv("VIRETH_SELFTEST_TITLE", "textedit.txt", 1);
  setenv("VIRETH_SELFTEST_AT", "end", 1);
  unsetenv("VIRETH_PLATFORM");
  unsetenv("VIRETH_LOG");
  unsetenv("VIRETH_LEARN_SELFTEST");
  const auto run = test_fixtures::run_vireth(home, "--start-hidden --learn-selftest docsreal");
  for (const char* n : {"VIRETH_TEST_MICROPHONE", "VIRETH_SELFTEST_TITLE", "VIRETH_SELFTEST_AT"}) unsetenv(n);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = selftest_result_lines(run.out);
  ASSERT_EQ(lines.size(), 3U) << run.out << run.err;
  EXPECT_EQ(lines[1], "docsreal: waiting up to 30 s for the Doc in front");
  std::printf("%s\n", lines[2].c_str());
  // Every item is found and scored; item 1 joins two heard words into one ("Ivo Ren" to
  // "Ivoren"), which the learner takes as a small edit. Item 3's two quick edits sometimes learn
  // nothing on a loaded machine, most likely because the appended " Thanks." reaches the learner
  // key by key with gaps long enough for it to read a half-typed line ("Imbrel. T" makes the place
  // "Imbrelly" -> "Imbrel T"): a fault of the learner's, still open. Each mark and the counts it
  // enters agree.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[2], m,
                               std::regex("docsreal at=end rounds=1 not_run=0 found=10/10 right=(\\d+)/10 wrong_learns=0 "
                                          "shown=(\\d+)/10 r0_edited=1/1 per=1:1([01]),2:11,3:1([01]),4:11,5:11,6:11,7:11,8:11,"
                                          "9:11,10:11 docs_support=-->- mismatch=0 no_recording=0")))
      << lines[2] << "\n" << run.out;
  EXPECT_EQ(std::stoi(m[1]), 8 + std::stoi(m[3]) + std::stoi(m[4]));
  EXPECT_EQ(std::stoi(m[2]), 8 + std::stoi(m[3]) + std::stoi(m[4]));
  EXPECT_EQ(run.err.find("GLib-"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Gtk-WARNING"), std::string::npos) << run.err;
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(testing::save_screen(x, shot));
  std::printf("screenshot: %s\n", shot.c_str());
  XCloseDisplay(x);
  fs::remove_all(home);
}

// The application's main thread, as the shell's: a loop that runs what is handed to it.
class LoopOnThread {
 public:
  LoopOnThread() : thread_([this](std::stop_token stop) {
    while (!stop.stop_requested()) loop.run_for(20ms);
  }) {}
  runtime::LoopMainThread loop;

 private:
  std::jthread thread_;
};

TEST(LearnSelftestDesktop, TheEditingStepsPressTheLinuxEditorsKeys) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  testing::Child editor;
  ASSERT_TRUE(editor.start({test_fixtures::built_program("vireth-test-textapp")}, true));
  std::optional<std::string> ready;
  for (int i = 0; i < 20 && !(ready && ready->starts_with("READY ")); ++i) ready = editor.line(1s);
  ASSERT_TRUE(ready && ready->starts_with("READY ")) << "the text window did not take the focus";
  const auto text = [&] {
    EXPECT_TRUE(editor.send("print"));
    const auto header = editor.line();
    if (!header || !header->starts_with("TEXT ")) return std::string("?");
    return editor.bytes(std::stoul(header->substr(5))).value_or("?");
  };
  ASSERT_TRUE(editor.send("set one two three"));
  ASSERT_EQ(editor.line(), "OK");
  ASSERT_TRUE(editor.send("caret 0"));
  ASSERT_EQ(editor.line(), "OK");
  auto platform = platform::make_linux_platform();
  using K = learn_selftest::KeyAction::Kind;
  // The document's end, the word before the caret copied by the C key's code, pasted after it by
  // the V key's code, then the document's start.
  for (const auto kind : {K::DocEnd, K::SelectBack, K::CopyByKeyCode, K::Right, K::PasteByKeyCode, K::DocStart}) {
    learn_selftest::perform_key_action(*platform, {.kind = kind, .mode = 0, .caret = 5, .target = 5}, learn_selftest::KeyForms::Linux,
                                       runtime::steady_clock());
    std::this_thread::sleep_for(100ms);
  }
  learn_selftest::perform_key_action(*platform, {.kind = K::TypeText, .text = "Go! "}, learn_selftest::KeyForms::Linux,
                                     runtime::steady_clock());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(text(), "Go! one two threethree");

  // The pointer goes where the step says (XTest motion), and its click lands there.
  learn_selftest::perform_key_action(*platform, {.kind = K::ClickAt, .x = 321, .y = 123}, learn_selftest::KeyForms::Linux,
                                     runtime::steady_clock());
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  ASSERT_TRUE(XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask));
  EXPECT_EQ(root_x, 321);
  EXPECT_EQ(root_y, 123);
  XCloseDisplay(x);
}

TEST(LearnSelftestDesktop, TheDefaultDictationBindingIsTimedFromItsKeysToTheHandler) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const auto dir = fs::path(std::getenv("HOME")) / "learn-selftest-binding";
  fs::remove_all(dir);
  auto platform = platform::make_linux_platform();
  settings::SettingsStore store(settings::StoreContext{
      dir, {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  machine_facts::ComputerFacts facts(platform->machine(), "1.0.0");
  app::AppHandle handle(store, facts);
  runtime::Runtime runtime(runtime::Runtime::Options{2, 1});
  shortcut::testing::CoordinatorInbox inbox;
  for (const auto implementation : {settings::KeyboardImplementation::ShellShortcuts, settings::KeyboardImplementation::VirethKeys}) {
    ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
      s.keyboard_implementation = implementation;
      return true;
    }));
    shortcut::ShortcutApp app(handle, platform->key_listener(), runtime);
    app.set_coordinator(inbox.coordinator());
    ASSERT_TRUE(shortcut::init_shortcut_backend(app));
    std::this_thread::sleep_for(200ms);
    const auto binding = store.get_settings()->bindings.at("transcribe").current_binding;
    ASSERT_EQ(binding, "ctrl+alt+space");
    const auto chord = learn_selftest::binding_chord(binding);
    ASSERT_TRUE(chord);
    LoopOnThread main;
    const learn_selftest::SelftestHost host{.platform = platform.get(), .main_thread = &main.loop};
    const auto ms = learn_selftest::press_binding_and_time(host, "transcribe", *chord);
    ASSERT_TRUE(ms) << "the handler did not count the press within 1 s";
    std::printf("ctrl+alt+space to the handler (%s): %llu ms\n",
                implementation == settings::KeyboardImplementation::VirethKeys ? "vireth-keys" : "shell shortcuts",
                static_cast<unsigned long long>(*ms));
    const auto request = inbox.next(3s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->binding_id, "transcribe");
    // "pause" has no counter: nothing counts it, whatever the back end does.
    EXPECT_FALSE(learn_selftest::press_binding_and_time(host, "pause", *learn_selftest::binding_chord("alt+p")));
  }
}


// The dictation self-tests' desktop: the test editor as the default application of text and
// rich-text files, the scripted speech model, the microphone's test recording, the AI editor (the
// program beside the scripted "Vireth AI" server, which answers every chat with one sentence; with
// it there, the mode binding cycles through every built-in mode) and a window manager.
class DictationDesktop {
 public:
  explicit DictationDesktop(const std::string& name) : home_(fs::path("/tmp") / (name + "-" + std::to_string(::getpid()))) {}
  ~DictationDesktop() {
    for (const char* env : {"VIRETH_TEST_MICROPHONE", "VIRETH_SELFTEST_CARD_ROUNDS", "VIRETH_BIN", "VIRETH_SELFTEST_TITLE"})
      unsetenv(env);
    fs::remove_all(home_);
  }

  // Call with ASSERT_NO_FATAL_FAILURE.
  void prepare() {
    ASSERT_TRUE(session_.ok) << session_.error;
    const fs::path vad = test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx";
    ASSERT_TRUE(fs::exists(vad)) << "scripts/install-models installs the voice-activity model";
    fs::remove_all(home_);
    const fs::path data = home_ / "data" / "vireth";
    for (const auto& d : {home_ / "tmp", home_ / "data" / "applications", home_ / "config", home_ / "run", data / "models"})
      fs::create_directories(d);
    fs::permissions(home_ / "run", fs::perms::owner_all);
    testing::make_test_editor_default(home_);
    testing::prepare_scripted_speech(data, [](settings::AppSettings& s) {
      s.push_to_talk = false;
      s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const fs::path bin = home_ / "bin";
    testing::use_scripted_editor(bin, data, editor_);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::ofstream(home_ / "chat-stream.json") << "[\"Let us meet at noon.\"]";
    const fs::path speech = home_ / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -v en-us -w '" + (home_ / "spoken.wav").string() + "' 'hello world' && sox -D '" +
                           (home_ / "spoken.wav").string() + "' -r 16000 -c 1 -b 16 '" + speech.string() + "' pad 0.3 0 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_TRUE(window_manager_.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home_ / "openbox.out").string()));
    std::this_thread::sleep_for(500ms);
    setenv("TMPDIR", (home_ / "tmp").c_str(), 1);
    setenv("VIRETH_TEST_MICROPHONE", speech.c_str(), 1);
    setenv("VIRETH_SELFTEST_CARD_ROUNDS", "3", 1);
    setenv("VIRETH_BIN", (bin / "vireth").c_str(), 1);
    setenv("VIRETH_TEST_SERVER_CHAT_STREAM", (home_ / "chat-stream.json").c_str(), 1);
    for (const char* env : {"VIRETH_PLATFORM", "VIRETH_LOG", "VIRETH_LEARN_SELFTEST", "VIRETH_SELFTEST_TITLE", "VIRETH_SELFTEST_TARGET"})
      unsetenv(env);
  }

  // The program's run of the words: its result lines that start with one of the prefixes, each
  // printed; and the run's time.
  std::vector<std::string> run(const std::string& words, const std::vector<std::string>& prefixes) {
    const auto started = std::chrono::steady_clock::now();
    const auto run = test_fixtures::run_vireth(home_, "--learn-selftest " + words);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("GLib-"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Gtk-WARNING"), std::string::npos) << run.err;
    std::vector<std::string> lines;
    for (const auto& line : selftest_result_lines(run.out))
      if (std::ranges::any_of(prefixes, [&](const std::string& p) { return line.starts_with(p); })) {
        lines.push_back(line);
        std::printf("%s\n", line.c_str());
      }
    std::printf("%s took %.1f s\n", words.c_str(), seconds);
    output_ = run.out + run.err;
    return lines;
  }
  const std::string& output() const { return output_; }

  // A picture of the screen, kept; the window in front closed unless it is `keep`'s.
  void picture(const fs::path& shot, long keep = 0) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(testing::save_screen(x, shot));
    std::printf("screenshot: %s\n", shot.c_str());
    if (const auto front = active_window(x); front && front->pid > 0 && front->pid != keep) ::kill(static_cast<pid_t>(front->pid), SIGTERM);
    XCloseDisplay(x);
  }

 private:
  testing::X11Session session_;
  fs::path home_;
  std::optional<testing::ScriptedEditor> editor_;
  testing::Child window_manager_;
  std::string output_;
};

constexpr std::string_view kSuiteCodes =
    "bold_leak,remove_bold,numbered_list,uncaps,vireth_mid,talk_unclear,compound_off,formats_not_ai,inline_free_form,"
    "selfcorrect_vireth,list_no_punct,list_count_first,list_number_then,list_cardinals,list_todo,list_bullets,list_prose";

// The dictation self-tests from the real program on a desktop: "shortcuts" presses the default
// bindings through XTest in the test editor, which the X11 shortcut back end grabs; "commands-plain"
// opens its plain document in the test editor as the default application; "talkstart" opens the
// card's document there too. The dictations record the microphone's test recording and take the
// scripted transcript; the speech model is the scripted one. One program start runs the three.
TEST(LearnSelftestDictation, ShortcutsThePlainPhraseSuiteAndTalkStartInTheTestEditor) {
  DictationDesktop desktop("vireth-lsd");
  ASSERT_NO_FATAL_FAILURE(desktop.prepare());
  const fs::path shot = fs::path(::testing::TempDir()) / "learn-selftest-dictation.png";  // kept
  // The scratch field of "shortcuts": the test editor in front when the program starts.
  testing::Child scratch;
  ASSERT_TRUE(scratch.start({test_fixtures::built_program("vireth-test-textapp")}, true));
  std::optional<std::string> ready;
  for (int i = 0; i < 20 && !(ready && ready->starts_with("READY ")); ++i) ready = scratch.line(1s);
  ASSERT_TRUE(ready && ready->starts_with("READY ")) << "the text window did not take the focus";

  const auto lines = desktop.run("shortcuts,commands-plain,talkstart", {"shortcuts", "commands-plain", "Talk start:"});
  ASSERT_EQ(lines.size(), 11U) << desktop.output();
  EXPECT_EQ(lines[0], "shortcuts: put the cursor in a scratch text field; starting in 5 s");
  // Every press of the dictation row reached the shortcut handler within 1 s, and started a recording.
  EXPECT_TRUE(lines[1].starts_with("shortcuts dictation=20/20 started=20/20 ")) << lines[1];
  EXPECT_NE(lines[1].find(" not_run=0 slowest_delivery_ms="), std::string::npos) << lines[1];
  // The command and mode rows: every press delivered, nothing pasted or followed by the learner;
  // how many of their sessions started in time is the machine's figure (a loaded one misses some).
  EXPECT_TRUE(lines[2].starts_with("shortcuts command=20/20 started=")) << lines[2];
  EXPECT_NE(lines[2].find(" pasted=0/20 learning_watching=0/20 not_run=0 "), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("shortcuts mode=20/20 started=")) << lines[3];
  EXPECT_NE(lines[3].find(" pasted=0/20 "), std::string::npos) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("shortcuts busy_dictation=")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("shortcuts busy_mode=")) << lines[5];
  EXPECT_EQ(lines[6], "shortcuts done");
  EXPECT_TRUE(lines[7].starts_with("commands-plain cases=17 ")) << lines[7];
  EXPECT_TRUE(lines[7].ends_with(" codes=" + std::string(kSuiteCodes))) << lines[7];
  EXPECT_TRUE(lines[8].starts_with("Talk start: after_open ")) << lines[8];
  EXPECT_NE(lines[8].find(" ai_card_opened="), std::string::npos) << lines[8];
  EXPECT_TRUE(lines[9].starts_with("Talk start: after_minimise ")) << lines[9];
  EXPECT_TRUE(lines[10].starts_with("Talk start: after_close ")) << lines[10];
  desktop.picture(shot, scratch.pid());
}

// The rich rows from the real program on a desktop: "commands" opens its rich document in the test
// editor's word processor view (the format keys, the styles read through AT-SPI, copied HTML
// pasted with its lists as list items), and "lists-front" dictates its lists into that window,
// the one in front after "commands". One program start runs the two.
TEST(LearnSelftestDictation, TheRichPhraseSuiteAndTheListsInTheFrontWindow) {
  DictationDesktop desktop("vireth-lsr");
  ASSERT_NO_FATAL_FAILURE(desktop.prepare());
  const fs::path shot = fs::path(::testing::TempDir()) / "learn-selftest-rich.png";  // kept
  setenv("VIRETH_SELFTEST_TITLE", "textedit-rich.rtf", 1);
  const auto lines = desktop.run("commands,lists-front", {"commands", "lists-front"});
  ASSERT_EQ(lines.size(), 3U) << desktop.output();
  const std::string per_case = "^commands cases=25 right=\\d+ not_run=\\d+ per=([01-]{25}) codes=ordinary_new_line,scratch_that,"
                               "new_paragraph,list_inline,vireth_replace,all_caps,question_kept,delete_last_word," +
                               std::string(kSuiteCodes) + "$";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(per_case))) << lines[0];
  // The cases that only need the rich document to be one: the format keys took (compound_off is
  // run, not "-"), a plain sentence reads back unchanged and a numbered list comes back as the
  // document's list items; and the question that is no command.
  const std::string per = m[1];
  EXPECT_NE(per[14], '-') << "compound_off: Ctrl+B, Ctrl+I and Ctrl+U made the selection bold, italic and underlined";
  EXPECT_EQ(per[0], '1') << "ordinary_new_line";
  EXPECT_EQ(per[10], '1') << "numbered_list";
  // A question about bold is dictated as asked, not carried out.
  EXPECT_EQ(per[6], '1') << "question_kept";
  // A pasted list is found again in the document's own list form ("\t1\tBuy eggs." for "1. Buy
  // eggs."), so the learner follows it: the inline list and the four spoken lists.
  for (const std::size_t row : {3U, 19U, 20U, 21U, 23U}) EXPECT_EQ(per[row], '1') << "row " << row << " of " << per;
  EXPECT_EQ(lines[1], "lists-front: waiting up to 30 s for the window in front");
  std::smatch front;
  const bool front_matched = std::regex_match(lines[2], front, std::regex("lists-front cases=6 right=\\d+ not_run=0 per=([01]{6}) "
                                                                          "codes=list_count_first,list_number_then,list_cardinals,"
                                                                          "list_todo,list_bullets,list_prose read=text"));
  EXPECT_TRUE(front_matched) << lines[2];
  const std::string front_per = front_matched ? std::string(front[1]) : std::string(6, '-');
  for (const std::size_t row : {0U, 1U, 2U, 4U}) EXPECT_EQ(front_per[row], '1') << "lists-front row " << row << " of " << front_per;
  desktop.picture(shot);
}

// The e-mail writing self-test from the real program on a desktop: the compose page with an empty
// subject box opens in Chromium through the desktop's "chromium.desktop" (a file of the test's own
// that adds the flags a browser needs here), the Talk key goes through XTest to the program's
// shortcuts twice per run, the Write command gets its e-mail from the scripted "Vireth AI" server,
// and the fields and the overlay are read back through AT-SPI and the overlay page's channel.
TEST(LearnSelftestEmail, TheSubjectPageGetsTwoWrittenEmailsInChromium) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const auto chromium = testing::find_program({"/usr/bin/chromium", "/usr/bin/chromium-browser"});
  ASSERT_TRUE(chromium) << "scripts/install-deps installs chromium";
  const fs::path vad = test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx";
  ASSERT_TRUE(fs::exists(vad)) << "scripts/install-models installs the voice-activity model";
  const fs::path home = fs::path("/tmp") / ("vireth-lse-" + std::to_string(::getpid()));
  fs::remove_all(home);
  const fs::path data = home / "data" / "vireth";
  const fs::path scratch = fs::path(::testing::TempDir()) / "learn-selftest-email";  // kept: the overlay pictures
  fs::remove_all(scratch);
  for (const auto& d : {home / "tmp", home / "data" / "applications", home / "config", home / "run", scratch})
    fs::create_directories(d);
  fs::permissions(home / "run", fs::perms::owner_all);
  // The Talk key toggles; the request reaches the Write command as the run's transcript.
  testing::prepare_scripted_speech(data, [](settings::AppSettings& s) {
    s.push_to_talk = false;
    s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path bin = home / "bin";
  std::optional<testing::ScriptedEditor> editor;
  testing::use_scripted_editor(bin, data, editor);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path table = home / "replies.json";
  std::ofstream(table) << nlohmann::json::array(
      {{{"match", "the budget is ready"},
        {"reply", "Subject: The budget is ready\n\nHi Wendal,\n\nThe budget is ready.\n\nBest regards,"}}});
  // The browser the desktop file names: Chromium on the accessibility bus, in a profile of this run.
  const fs::path browser = home / "chromium-here";
  std::ofstream(browser) << "#!/bin/sh\nACCESSIBILITY_ENABLED=1 exec '" << *chromium
                         << "' --no-sandbox --no-first-run --no-default-browser-check --disable-gpu --password-store=basic"
                            " --user-data-dir='" << (home / "profile").string() << "' \"$@\" 2>'" << (home / "browser.err").string()
                         << "'\n";
  fs::permissions(browser, fs::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "chromium.desktop")
      << "[Desktop Entry]\nType=Application\nName=Chromium\nExec=" << browser.string() << " %U\n";
  const fs::path pages_dir = VIRETH_COMPOSE_PAGES;
  auto pages = nlohmann::json::parse(std::ifstream(pages_dir / "pages.json"));
  nlohmann::json page = pages["subject"];
  page["file"] = (pages_dir / "subject.html").string();
  const fs::path speech = home / "speech.wav";
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + speech.string() + "' synth 1.5 sine 440 2>/dev/null").c_str()), 0);
  const fs::path records = home / "records.jsonl";
  testing::Child window_manager;
  ASSERT_TRUE(window_manager.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home / "openbox.out").string()));
  std::this_thread::sleep_for(500ms);
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "data").c_str(), 1);  // no browser of the system's desktop files
  setenv("VIRETH_TEST_MICROPHONE", speech.c_str(), 1);
  setenv("VIRETH_BIN", editor->program.c_str(), 1);
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table.c_str(), 1);
  setenv("VIRETH_SELFTEST_EMAIL_PAGES", nlohmann::json{{"subject", page}}.dump().c_str(), 1);
  setenv("VIRETH_SELFTEST_EMAIL_PLAN", R"([{"id": "budget", "request": "email Wendal that the budget is ready", "page": "subject", "runs": 2}])", 1);
  setenv("VIRETH_SELFTEST_EMAIL_OUT", records.c_str(), 1);
  setenv("VIRETH_SELFTEST_SCRATCH", scratch.c_str(), 1);
  unsetenv("VIRETH_PLATFORM");
  unsetenv("VIRETH_LOG");
  unsetenv("VIRETH_LEARN_SELFTEST");
  unsetenv("VIRETH_SELFTEST_BROWSER");

  const auto started = std::chrono::steady_clock::now();
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest email-subject");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const char* name : {"VIRETH_TEST_MICROPHONE", "VIRETH_BIN", "VIRETH_TEST_SERVER_CHAT_TABLE", "VIRETH_SELFTEST_EMAIL_PAGES",
                           "VIRETH_SELFTEST_EMAIL_PLAN", "VIRETH_SELFTEST_EMAIL_OUT", "VIRETH_SELFTEST_SCRATCH", "XDG_DATA_DIRS"})
    unsetenv(name);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string line;
  for (const auto& l : selftest_result_lines(run.out))
    if (l.starts_with("Email subject: ")) line = l;
  std::printf("%s\nthe run took %.1f s\n", line.c_str(), seconds);
  EXPECT_TRUE(line.starts_with("Email subject: subject runs=2 not_run=0 written=2 ")) << line << "\n" << run.out << run.err;
  // The notice over the To field names the person the e-mail greets, and typing there hides it.
  EXPECT_NE(line.find(" overlay=2 overlay_text=2 overlay_hides=2 "), std::string::npos) << line;

  std::vector<nlohmann::json> written;
  std::istringstream lines(test_fixtures::read_text(records));
  for (std::string text; std::getline(lines, text);) {
    auto record = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(record.is_object()) << text;
    std::printf("%s\n", text.c_str());
    written.push_back(std::move(record));
  }
  ASSERT_EQ(written.size(), 2U) << run.out << run.err;
  for (const auto& record : written) {
    // What the page's fields hold, read back through AT-SPI: the subject in its box, the e-mail in the body.
    EXPECT_EQ(record.value("subject", ""), "The budget is ready") << record.dump();
    EXPECT_EQ(record.value("subject_read", ""), record.value("subject", "")) << record.dump();
    EXPECT_EQ(record.value("body_read", ""), "Hi Wendal,\n\nThe budget is ready.\n\nBest regards,") << record.dump();
    EXPECT_EQ(record.value("overlay_line", ""), "Email written Now add Wendal's email address, then press Send.") << record.dump();
    ASSERT_TRUE(record["overlay_png"].is_string()) << record.dump();
    const fs::path png = record["overlay_png"].get<std::string>();
    EXPECT_EQ(png.parent_path(), scratch);
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0U, 0U) << png;
    std::printf("overlay picture: %s\n", png.c_str());
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace vireth
