// A new user's first start, as a new user goes through it: a fresh home whose models folder holds
// the tree's speech model, the real program in the desktop page host under an Xvfb and session bus
// of the test's own, its microphone replaced by an espeak-ng recording. The first run is driven by
// XTest clicks and keys on the page (welcome, language, the AI editor check and "Continue without
// AI editing", a dictation on Try, first name and address, "Start Dictating"), each step waited
// for in the program's log and photographed into the test's output folder; then the GTK test
// application takes the focus and a dictation by the shortcut must land in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "history/history_manager/history_manager.h"
#include "history/history_manager/queries.h"

#include "test_fixtures.h"
#include "vireth_child.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "desktop_user.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFirstRunSentence = "hello world this is a test";

class FirstRunX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(session_);
    VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
    ASSERT_FALSE(test_fixtures::trained_model().empty()) << "the tree's speech model is missing";
    char pattern[] = "/tmp/vireth-fr-XXXXXX";  // short: the instance socket lives inside
    ASSERT_TRUE(mkdtemp(pattern));
    home_ = pattern;
    testing::use_own_home(home_);
    fs::create_directories(data() / "models");
    fs::copy_file(test_fixtures::trained_model(), data() / "models" / test_fixtures::trained_model().filename());
    const std::string speak = "espeak-ng -v en-us -s 150 --stdout '" + std::string(kFirstRunSentence) +
                              "' | sox -D -t wav - -r 16000 -c 1 -b 16 '" + (home_ / "speech.wav").string() + "' pad 0.3 0 2>/dev/null";
    ASSERT_EQ(std::system(speak.c_str()), 0) << "espeak-ng or sox failed";
    setenv("VIRETH_TEST_MICROPHONE", (home_ / "speech.wav").c_str(), 1);
    setenv("VIRETH_LOG", "debug", 1);  // the recording's and the dictation's lines
    shots_ = fs::path(::testing::TempDir()) / "first-run";
    fs::create_directories(shots_);
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    user_.emplace(display_);
  }
  void TearDown() override {
    user_.reset();
    if (display_) XCloseDisplay(display_);
    vireth_.stop();
    window_.stop();
    unsetenv("VIRETH_TEST_MICROPHONE");
    unsetenv("VIRETH_LOG");
    std::error_code ignored;
    if (HasFailure()) std::printf("kept for a look: %s\n", home_.c_str());
    else if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  fs::path data() const { return home_ / "data" / "vireth"; }

  std::string output() const {
    std::ifstream in(home_ / "vireth.out", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Whether `text` appears in the program's output within `limit`.
  bool wait_for_output(std::string_view text, std::chrono::seconds limit = 60s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  // Repeats `act` (a click or keys on the page) until `text` appears in the output: a page that is
  // still drawing its step can miss the first click.
  bool act_until(const std::function<void()>& act, std::string_view text, std::chrono::seconds limit = 90s) const {
    return testing::act_until(act, [&] { return output().contains(text); }, limit);
  }
  // The main window sits at the screen's top left (no window manager), and the X focus follows
  // the pointer: keys go where the last click was.
  const testing::DesktopUser& user() const { return *user_; }
  void click(int x, int y) const { user().click(x, y); }
  void type(std::string_view text) const { user().type(text); }
  void shoot(const std::string& name) const { user().shoot(shots_ / (name + ".png")); }
  // The recording of the sentence lasts as long as the file plays, and a margin.
  std::chrono::milliseconds recording_time() const {
    return std::chrono::milliseconds(static_cast<long long>(fs::file_size(home_ / "speech.wav") / 32)) + 800ms;
  }
  // One dictation by the shortcut; true once it has finished.
  bool dictate(std::size_t finished_before) const {
    user().shortcut();
    if (!wait_for_output("Recording started in", 30s)) return false;
    std::this_thread::sleep_for(recording_time());
    user().shortcut();
    const auto until = std::chrono::steady_clock::now() + 90s;
    const std::string done = "Dictation finished; ready for the next press";
    while (std::chrono::steady_clock::now() < until) {
      std::size_t count = 0;
      const auto out = output();
      for (auto at = out.find(done); at != std::string::npos; at = out.find(done, at + 1)) ++count;
      if (count > finished_before) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  testing::X11Session session_;
  testing::Vireth vireth_;
  testing::Child window_;
  Display* display_ = nullptr;
  std::optional<testing::DesktopUser> user_;
  fs::path home_, shots_;
};

TEST_F(FirstRunX11, ANewUserFinishesTheFirstRunAndDictatesIntoAnApplication) {
  ASSERT_TRUE(vireth_.start({vireth::test_fixtures::built_program("vireth")}, false, (home_ / "vireth.out").string()));
  ASSERT_TRUE(wait_for_output("Page loaded in window main", 90s)) << output();
  // The main window sits at the screen's top left (no window manager); the page's layout is fixed
  // by its own fonts, so its buttons are where these points say.
  shoot("1-welcome");
  ASSERT_TRUE(act_until([&] { click(340, 387); }, "First run: step Language")) << output();
  shoot("2-language");
  // English; the permissions step completes by itself on Linux.
  ASSERT_TRUE(act_until([&] { click(340, 395); }, "First run: step AiEditor")) << output();
  shoot("3-ai-editor-check");
  // Continue once the check is done (Enter: the button's place depends on the machine, and a disk
  // low on space adds a line above it), then the Continue of the step that says this copy has no
  // download for the AI editor (it offers none; such a copy shows it at once, with no check); the
  // last picture is the step it was clicked on.
  ASSERT_TRUE(act_until(
      [&] {
        user().tap(XK_Return);
        std::this_thread::sleep_for(800ms);
        shoot("4-ai-editor-not-in-this-build");
        click(340, 339);
      },
      "First run: step Try"))
      << output();
  shoot("5-try");
  // A dictation on Try shows its words there (the core holds it back from the focused window).
  EXPECT_EQ(output().find("Failed to load model"), std::string::npos) << output();
  ASSERT_TRUE(dictate(0)) << output();
  ASSERT_TRUE(wait_for_output("First run: Try result shown on the screen (not pasted)", 30s)) << output();
  const auto rows = [&] {
    const auto page = history::load_history_page(data() / "history.db", history::HistoryPageRequest{});
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  };
  const auto tried = rows();
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_LE(test_fixtures::word_errors(tried.front().transcription_text, kFirstRunSentence), 1u) << tried.front().transcription_text;
  shoot("6-try-result");
  ASSERT_TRUE(act_until([&] { click(620, 546); }, "First run: step Email")) << output();
  shoot("7-email");
  // With the Try result the speaking/typing comparison comes first and the fields sit lower.
  click(187, 500);
  type("Ann");
  click(372, 500);
  type("ann@example.org");
  shoot("8-email-filled");
  ASSERT_TRUE(act_until([&] { click(585, 546); }, "First run: step Ready")) << output();
  shoot("9-ready");
  ASSERT_TRUE(act_until([&] { click(340, 385); }, "First run: step Done")) << output();
  shoot("10-home");
  // The settings as the program left them: onboarding complete, the user's model selected.
  std::ifstream stored(data() / "settings_store.json");
  const auto record = nlohmann::json::parse(stored, nullptr, false);
  ASSERT_TRUE(record.is_object() && record.contains("settings")) << record.dump();
  EXPECT_EQ(record["settings"].value("onboarding_completed", false), true);
  EXPECT_EQ(record["settings"].value("selected_model", ""), test_fixtures::trained_model().stem().string());

  // The user's own application takes the focus; the shortcut's dictation goes into it.
  ASSERT_TRUE(window_.start({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}, true));
  bool ready = false;
  for (int i = 0; i < 50 && !ready; ++i) {
    const auto line = window_.line(1s);
    ready = line && line->starts_with("READY");
  }
  ASSERT_TRUE(ready) << "the GTK test window did not start or take the focus";
  // The overlay panel shows the recording, drawn by its page, and is hidden again at the end.
  const auto panel_shown = [&] {
    const Window panel = testing::window_named(display_, DefaultRootWindow(display_), "Recording");
    XWindowAttributes a{};
    return panel && XGetWindowAttributes(display_, panel, &a) && a.map_state == IsViewable;
  };
  std::atomic<bool> recording_drawn{false}, watching{true};
  std::thread watcher([&] {
    Display* own = XOpenDisplay(nullptr);
    while (own && watching) {
      const Window panel = testing::window_named(own, DefaultRootWindow(own), "Recording");
      XWindowAttributes a{};
      if (panel && XGetWindowAttributes(own, panel, &a) && a.map_state == IsViewable) {
        Window child = 0;
        int px = 0, py = 0;
        XTranslateCoordinates(own, panel, DefaultRootWindow(own), 0, 0, &px, &py, &child);
        if (testing::area_shows_accent(own, px, py, a.width, a.height)) recording_drawn = true;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (own) XCloseDisplay(own);
  });
  const bool dictated = dictate(1);
  watching = false;
  watcher.join();
  ASSERT_TRUE(dictated) << output();
  EXPECT_TRUE(recording_drawn) << "the overlay never showed the recording";
  bool hidden = false;
  for (int i = 0; i < 600 && !hidden; ++i) {
    hidden = !panel_shown();
    if (!hidden) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(hidden) << "the overlay stayed after the dictation";
  // Between the two the overlay was put into its transcribing state: the panel set up and the
  // state sent to its page once the recording stopped and before the dictation finished. (The
  // small model decodes too fast for a frame of it to be caught on the screen.)
  {
    const auto out = output();
    const auto finished = out.rfind("Dictation finished; ready for the next press");
    const auto stopped = out.rfind("TranscribeAction::stop called", finished);
    const auto recording = out.rfind("overlay 'recording':", stopped);
    const auto transcribing = out.find("overlay 'transcribing':", stopped == std::string::npos ? 0 : stopped);
    ASSERT_NE(finished, std::string::npos) << out;
    ASSERT_NE(stopped, std::string::npos) << out;
    EXPECT_NE(recording, std::string::npos) << "the overlay was never put into its recording state\n" << out;
    EXPECT_LT(transcribing, finished) << "the overlay was not put into its transcribing state before the dictation finished\n" << out;
  }
  std::string shown;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(window_.send("print"));
    const auto header = window_.line();
    ASSERT_TRUE(header && header->starts_with("TEXT "));
    shown = window_.bytes(std::stoul(header->substr(5))).value_or("");
    if (!shown.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(test_fixtures::word_errors(shown, kFirstRunSentence), 1u) << "window text: " << shown << "\n" << output();
  EXPECT_FALSE(shown.empty()) << output();
  shoot("11-dictated");
}

}  // namespace
}  // namespace vireth
