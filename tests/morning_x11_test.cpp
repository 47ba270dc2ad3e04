// A new user's morning with the real program, on the desktop session of the other desktop tests
// (Openbox, the tests' sound server and microphone, a tray host, the GTK test application): the
// first run to its end, dictations into the application by the shortcut with "new line", "new
// paragraph" and "scratch that", the main window moved and sized, quit from the tray and start
// again (the window where it was), History through the page
// (every dictation listed, one played), push-to-talk and a word of Settings › Dictionary that the
// next dictation uses, and a last restart with the dictations still listed and that dictation's Fix
// panel showing the word as written. Keys go in through XTest, clicks on the first run through
// XTest and on the pages through AT-SPI; every step is photographed into the test's temporary
// folder ("morning/"). And a new user's first start with the hub's whisper-base as `make run`
// installs it, heard on a recorded human voice ("first-dictation/").
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ranges>

#include <nlohmann/json.hpp>

#include "desktop_session.h"

namespace vireth {
namespace {

using namespace desktop_session;

// The sentences of the morning, as said and as they must reach the field.
constexpr const char* kTrySentence = "hello world this is a test";

class Morning : public DesktopSession {
 protected:
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    ASSERT_FALSE(test_fixtures::trained_model().empty()) << "the tree's speech model is missing";
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    user_.emplace(display_);
    // Only this morning's pictures: an earlier run's, numbered otherwise, would sit among them.
    shots_ = fs::path(::testing::TempDir()) / "morning";
    fs::remove_all(shots_);
    fs::create_directories(shots_);
  }
  void TearDown() override {
    if (vireth_) vireth_->expect_quiet_toolkit();
    // The program's log beside the pictures, for a look at a failed morning.
    std::error_code ignored;
    fs::copy_file(home_ / "vireth.out", shots_ / "vireth.out", fs::copy_options::overwrite_existing, ignored);
    user_.reset();
    if (display_) XCloseDisplay(display_);
  }

  const testing::DesktopUser& user() const { return *user_; }
  void photograph(const std::string& name) const { user().shoot(shots_ / (name + ".png")); }
  // The pictures of the steps after the first run, numbered on from its eight in two digits, so
  // that they sort in the order they were taken.
  void photograph(int& step, const std::string& name) const {
    const auto number = std::to_string(step++);
    photograph((number.size() < 2 ? "0" + number : number) + "-" + name);
  }
  // Where the main window's page starts on the screen (Openbox places and frames it): the
  // first run's clicks are at points of the page.
  bool find_main_window() {
    const Window main = testing::wait_for_window(display_, "Vireth");
    if (!main) return false;
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display_, main, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
    user_->place(left, top);
    return true;
  }
  // Repeats `act` until `text` appears in the output after what it held before: a page still
  // drawing its step can miss the first click.
  bool act_until(const std::function<void()>& act, std::string_view text, std::chrono::seconds limit = 60s) const {
    const auto from = output().size();
    return testing::act_until(act, [&] { return output().find(text, from) != std::string::npos; }, limit);
  }
  // One dictation by the shortcut, pressed and let go twice (the toggle) or held while the words
  // are said (`held`, push-to-talk): `words` said with a pause (0.8 s) wherever a "|" stands, as
  // a speaker pauses around a spoken command.
  void dictate_by_shortcut(const std::string& words, bool held = false) {
    std::vector<std::int16_t> samples;
    for (const auto part : std::views::split(words, '|')) {
      const auto said = spoken(home_, std::string(part.begin(), part.end()));
      samples.insert(samples.end(), said.begin(), said.end());
    }
    say_by_shortcut(samples, held);
  }
  // The same dictation of the microphone's `samples`.
  void say_by_shortcut(const std::vector<std::int16_t>& samples, bool held = false) {
    ASSERT_TRUE(alive()) << "vireth has ended:\n" << said_since();
    wait_until_ready();
    seen_ = output().size();
    // The words go to the microphone at the press, as a speaker starts talking: the recording
    // starts within the 0.3 s of silence before them. (Said once its start is seen in the log, they
    // would follow a silence as long as the log took to read, and the small model hears a word
    // differently with some tens of milliseconds more silence before it.)
    user().shortcut_down();
    if (!held) user().shortcut_up();
    microphone_->say(samples);
    const bool started = recording_started();
    if (started) {
      EXPECT_TRUE(microphone_->wait_said());
      std::this_thread::sleep_for(300ms);
    }
    if (held) {
      user().shortcut_up();
    } else if (started) {
      user().shortcut();
    }
    ASSERT_TRUE(started) << "the shortcut started no recording:\n" << said_since();
    // At most 90 s, and no longer once the program has ended.
    bool finished = false;
    for (int i = 0; i < 90 && !finished && alive(); ++i) finished = dictation_finished(1s);
    ASSERT_TRUE(finished || dictation_finished(0ms)) << (alive() ? "" : "vireth has ended:\n") << said_since();
  }
  // The GTK test application's field, once it has settled on a text other than `before` (at
  // most about 5 s; `before` when it did not change).
  std::string field_after(const std::string& before) {
    const auto read = [&]() -> std::optional<std::string> {
      if (!window_->send("print")) return std::nullopt;
      const auto header = window_->line();
      if (!header || !header->starts_with("TEXT ")) return std::nullopt;
      return window_->bytes(std::stoul(header->substr(5)));
    };
    std::string shown = before;
    for (int i = 0; i < 50 && shown == before; ++i) {
      const auto now = read();
      if (!now) return before;
      shown = *now;
      if (shown == before) std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(300ms);
    return read().value_or(shown);
  }
  // The first run to its end, as the first-run test drives it, on the main window where Openbox
  // put it, with `try_dictation` on its Try step; each step photographed.
  void walk_first_run(const std::function<void()>& try_dictation) {
    ASSERT_TRUE(vireth_ready_) << output();
    ASSERT_TRUE(find_main_window()) << "the main window did not open:\n" << output();
    photograph("01-welcome");
    ASSERT_TRUE(act_until([&] { user().click(340, 387); }, "First run: step Language")) << said_since();
    photograph("02-language");
    ASSERT_TRUE(act_until([&] { user().click(340, 395); }, "First run: step AiEditor")) << said_since();
    photograph("03-ai-editor");
    // The check's Continue, then the Continue of the step that says this copy has no download for
    // the AI editor (such a copy shows that step at once, with no check).
    ASSERT_TRUE(act_until(
        [&] {
          user().click(340, 453);
          std::this_thread::sleep_for(800ms);
          photograph("03-ai-editor-not-in-this-build");
          user().click(340, 339);
        },
        "First run: step Try"))
        << said_since();
    photograph("04-try");
    ASSERT_NO_FATAL_FAILURE(try_dictation());
    ASSERT_TRUE(wait_for_output("First run: Try result shown on the screen (not pasted)", seen_, 30s)) << said_since();
    photograph("05-try-result");
    ASSERT_TRUE(act_until([&] { user().click(620, 546); }, "First run: step Email")) << said_since();
    // Clicked as a user would, and given the keyboard for sure: under load a click can take effect
    // after keys typed behind it.
    // A first name alone: this build sends an address nowhere, and the step goes on without one.
    user().click(187, 500);
    ASSERT_TRUE(testing::focus(testing::field_labelled("First name"))) << "no First name field";
    user().type("Ann");
    photograph("06-email");
    ASSERT_TRUE(act_until([&] { user().click(585, 546); }, "First run: step Ready")) << said_since();
    EXPECT_NE(output().find("Settings: first name kept on this computer"), std::string::npos) << said_since();
    photograph("07-ready");
    ASSERT_TRUE(act_until([&] { user().click(340, 385); }, "First run: step Done")) << said_since();
    photograph("08-home");
  }
  // The main window's inner size and where its inside starts on the screen, once it is shown.
  struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placed&) const = default;
  };
  std::optional<Placed> main_window_placed() const {
    const Window main = testing::wait_for_window(display_, "Vireth");
    XWindowAttributes a{};
    if (!main || !XGetWindowAttributes(display_, main, &a)) return std::nullopt;
    Placed placed{0, 0, a.width, a.height};
    Window child = 0;
    XTranslateCoordinates(display_, main, DefaultRootWindow(display_), 0, 0, &placed.x, &placed.y, &child);
    return placed;
  }
  // Moves and sizes the main window as a user does with the window manager's frame, and waits
  // until it stands there.
  std::optional<Placed> place_main_window(int x, int y, int width, int height) const {
    const Window main = testing::wait_for_window(display_, "Vireth");
    if (!main) return std::nullopt;
    XMoveResizeWindow(display_, main, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
    std::optional<Placed> placed;
    for (int i = 0; i < 100; ++i) {
      placed = main_window_placed();
      if (placed && placed->width == width && placed->height == height) break;
      std::this_thread::sleep_for(100ms);
    }
    return placed;
  }
  // Quits from the tray's menu, as a user does, and starts the program again, its log kept.
  void quit_and_start_again() { restart_vireth(true, shots_ / ("vireth-" + std::to_string(++runs_) + ".out")); }

  Display* display_ = nullptr;
  std::optional<testing::DesktopUser> user_;
  int runs_ = 0;
  fs::path shots_;
};

using testing::named;
using testing::Page;
using testing::press;

TEST_F(Morning, ANewUsersMorningFromTheFirstRunToARestart) {
  ASSERT_EQ(atspi_init(), 0);
  // 1. The first run, as the first-run test drives it, on the main window where Openbox put it.
  start_vireth(true);
  ASSERT_NO_FATAL_FAILURE(walk_first_run([&] { dictate_by_shortcut(kTrySentence); }));

  // 2. Dictations into the GTK test application by the shortcut; the field after each.
  activate(display_, text_window_);
  std::this_thread::sleep_for(500ms);
  struct Dictation {
    const char* said;
    std::function<void(const std::string& before, const std::string& after)> check;
  };
  const auto contains = [](std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; };
  // "New line" and "new paragraph" said as a dictation of their own (the tree's model puts no
  // sentence end at a pause, so said inside a dictation they stay words).
  const std::vector<Dictation> dictations = {
      {"the weather is nice today",
       [&](const std::string&, const std::string& after) {
         EXPECT_LE(test_fixtures::word_errors(after, "the weather is nice today"), 1u) << after;
       }},
      {"new line",
       [&](const std::string& before, const std::string& after) {
         ASSERT_TRUE(after.starts_with(before)) << after;
         EXPECT_EQ(after.substr(before.size()).find_first_not_of(' '), after.substr(before.size()).find('\n'))
             << "no line break from \"new line\": " << after;
         EXPECT_EQ(std::ranges::count(after.substr(before.size()), '\n'), 1) << after;
         EXPECT_FALSE(contains(after, "ew line")) << after << "\n" << said_since();
       }},
      {"hello world this is a test",
       [&](const std::string& before, const std::string& after) {
         ASSERT_TRUE(after.starts_with(before)) << after;
         EXPECT_LE(test_fixtures::word_errors(after.substr(before.size()), "hello world this is a test"), 1u) << after;
       }},
      {"new paragraph",
       [&](const std::string& before, const std::string& after) {
         ASSERT_TRUE(after.starts_with(before)) << after;
         EXPECT_TRUE(contains(after.substr(before.size()), "\n\n")) << "no paragraph from \"new paragraph\": " << after;
         EXPECT_FALSE(contains(after, "aragraph")) << after << "\n" << said_since();
       }},
      {"the weather is nice today",
       [&](const std::string& before, const std::string& after) {
         ASSERT_TRUE(after.starts_with(before)) << after;
         EXPECT_LE(test_fixtures::word_errors(after.substr(before.size()), "the weather is nice today"), 1u) << after;
       }},
  };
  std::string field, before_last;
  int step = 9;
  for (const auto& d : dictations) {
    SCOPED_TRACE(d.said);
    ASSERT_NO_FATAL_FAILURE(dictate_by_shortcut(d.said));
    const auto now = field_after(field);
    d.check(field, now);
    photograph(step, "dictation");
    before_last = field;
    field = now;
  }
  // "Scratch that" said alone takes the last dictation back out of the field, which then reads
  // as it did before it (spacing aside).
  ASSERT_NO_FATAL_FAILURE(dictate_by_shortcut("scratch that"));
  const auto scratched = field_after(field);
  photograph(step, "scratch-that");
  const auto trimmed = [](std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  };
  EXPECT_NE(output().find("Command: dictation (scratch) -> scratched", seen_), std::string::npos) << said_since();
  EXPECT_EQ(trimmed(scratched), trimmed(before_last)) << "\"scratch that\" did not take the last dictation back out\n" << said_since();
  field = scratched;
  const auto dictated = rows();
  ASSERT_GE(dictated.size(), 5u) << "the Try and the four dictations are not all in History";
  vireth_->expect_quiet_toolkit();

  // Each dictation kept in History is done with its crash-recovery recording, and with the
  // marker that named its kept recording.
  for (const auto& entry : fs::directory_iterator(data() / "recovery"))
    EXPECT_NE(entry.path().extension(), ".saved") << entry.path() << " left behind";

  // 3. The main window moved and sized, then a quit from the tray and a start again: the window
  // comes back where it was and as large; History lists every dictation and plays one. (The
  // place lies wholly on the session's 1024 x 768 screen: the window manager moves a window that
  // would stand partly off the screen onto it when it first shows it.)
  const auto placed = place_main_window(60, 20, 900, 700);
  ASSERT_TRUE(placed) << "no main window";
  ASSERT_EQ(placed->width, 900) << "the window manager did not size the window";
  ASSERT_EQ(placed->height, 700);
  ASSERT_NO_FATAL_FAILURE(quit_and_start_again());
  ASSERT_EQ(second_launch(""), 0);
  ASSERT_TRUE(find_main_window()) << said_since();
  const auto again = main_window_placed();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *placed) << "the main window came back " << again->width << "x" << again->height << " at ("
                             << again->x << "," << again->y << "), not " << placed->width << "x" << placed->height
                             << " at (" << placed->x << "," << placed->y << ")";
  ASSERT_TRUE(press(named("History"))) << "no History in the main window's navigation";
  const auto listed = testing::wait_shown({"weather is nice", "hello world this is a test"});
  photograph(step, "history");
  for (const auto& row : dictated) {
    if (row.transcription_text.find_first_not_of(" \n") == std::string::npos) continue;
    EXPECT_TRUE(contains(listed, row.transcription_text)) << "History does not show \"" << row.transcription_text << "\":\n" << listed;
  }
  ASSERT_TRUE(press(named("Play"))) << "no Play button in History:\n" << listed;
  bool playing = false;
  for (int i = 0; i < 40 && !playing; ++i) {
    playing = Page().holds(named("Pause"));
    if (!playing) std::this_thread::sleep_for(100ms);
  }
  photograph(step, "history-playing");
  EXPECT_TRUE(playing) << "the recording's button never showed Pause (playing)";

  // 4. The Fix panel of the newest dictation: its words to choose from.
  ASSERT_TRUE(press(named("Fix a word"))) << "no Fix a word in History";
  const auto fixing = testing::wait_shown({"right spelling for"});
  photograph(step, "fix-panel");
  EXPECT_TRUE(contains(fixing, "Fix a word")) << fixing;
  ASSERT_TRUE(press(named("Close"))) << "the Fix panel has no Close";

  // 5. Settings: push-to-talk on, and a brand in Settings › Dictionary that the tree's small model
  // hears in lower case ("intendo"), which the dictionary then spells as it was added. (The model
  // hears most names too far off for the dictionary's sound-alike rules, and differently with a
  // few milliseconds more silence before them: "Velcro" as "weelcro" or "welcro", "Dropbox" as
  // "dropboks" or "drop bocks"; this one it hears the same way every time.)
  ASSERT_TRUE(press(named("Settings")));
  ASSERT_TRUE(press(named("Push To Talk"))) << "no Push To Talk switch:\n" << Page().text();
  EXPECT_TRUE(testing::shows_on(named("Push To Talk"))) << "the Push To Talk switch does not show on";
  photograph(step, "settings-push-to-talk");
  ASSERT_TRUE(press([](AtspiRole role, std::string_view name) { return role == ATSPI_ROLE_PAGE_TAB && name == "Dictionary"; }));
  ASSERT_TRUE(testing::focus(named("Add a name, brand or term\u2026"))) << "no field to add a word:\n" << Page().text();
  user().type("Intendo");
  ASSERT_TRUE(press(named("Add")));
  const auto words = testing::wait_shown({"intendo"});
  photograph(step, "dictionary");
  EXPECT_TRUE(contains(words, "Intendo")) << "the word is not listed:\n" << words;

  // 6. A push-to-talk dictation into the application, with the word. On a busy machine the
  // recording can start some tens of milliseconds later and the small model then hears the
  // brand as a word too far off for the dictionary's sound-alike rules ("intkendo"); the user
  // says it again, at most twice more, and one of the dictations must spell it as added.
  std::string added;
  std::size_t pushes = 0;
  for (; pushes < 3 && !contains(added, "Intendo"); ++pushes) {
    activate(display_, text_window_);
    std::this_thread::sleep_for(500ms);
    ASSERT_NO_FATAL_FAILURE(dictate_by_shortcut("the test of Intendo", true));
    const auto with_word = field_after(field);
    photograph(step, "push-to-talk-with-the-word");
    ASSERT_TRUE(with_word.starts_with(field)) << with_word;
    added = with_word.substr(field.size());
    field = with_word;
    EXPECT_LE(test_fixtures::word_errors(added, "the test of Intendo"), 1u) << "the push-to-talk dictation did not reach the field: " << with_word;
    if (!contains(added, "Intendo")) std::printf("heard as \"%s\"\n", added.c_str());
  }
  EXPECT_TRUE(contains(added, "Intendo")) << "the word added in Settings › Dictionary was not used by the next dictations: \"" << added
                                           << "\"\n" << said_since();
  const auto all = rows();
  EXPECT_EQ(all.size(), dictated.size() + pushes) << "a push-to-talk dictation is not in History";

  // 7. Quit and start again: History still lists every dictation.
  ASSERT_NO_FATAL_FAILURE(quit_and_start_again());
  ASSERT_EQ(second_launch(""), 0);
  ASSERT_TRUE(find_main_window()) << said_since();
  ASSERT_TRUE(press(named("History")));
  const auto kept = testing::wait_shown({"the test of", "weather is nice", "hello world this is a test"});
  photograph(step, "history-after-restart");
  for (const auto& row : all) {
    if (row.transcription_text.find_first_not_of(" \n") == std::string::npos) continue;
    EXPECT_TRUE(contains(kept, row.transcription_text)) << "History lost \"" << row.transcription_text << "\":\n" << kept;
  }

  // 8. The Fix panel of that dictation shows it as it went into the application: the word as the
  // dictionary wrote it, marked as changed (History itself keeps the words as heard).
  ASSERT_TRUE(press(named("Fix a word"))) << "no Fix a word in History";
  const auto fixing_word = testing::wait_shown({"right spelling for"});
  photograph(step, "fix-panel-with-the-word");
  EXPECT_TRUE(contains(fixing_word, "Intendo")) << "the Fix panel does not show the word as written:\n" << fixing_word;
  EXPECT_TRUE(contains(fixing_word, "Vireth changed this word")) << fixing_word;
  vireth_->expect_quiet_toolkit();
}


// A prompt of Debian's asterisk-core-sounds-en-wav, recorded by a person, as the microphone's
// 16 kHz mono 16-bit samples with the silence around it that the spoken words have.
std::vector<std::int16_t> recorded(const fs::path& dir, const std::string& prompt) {
  const auto raw = dir / "recorded.raw";
  const std::string command = "sox -D /usr/share/asterisk/sounds/en_US_f_Allison/" + prompt + ".wav -r 16000 -c 1 -b 16 -e signed -t raw '" +
                              raw.string() + "' pad 0.3 0.5 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "sox failed (scripts/install-deps installs asterisk-core-sounds-en-wav)";
  return raw_samples(raw);
}

// A new user's first start after `make run`: the models folder holds only what
// scripts/install-user-model put there (the hub's whisper-base), the first run selects it, and a
// recorded human voice is heard on the Try step and in the application dictated into. Without
// the hub this fails in CI (CI=true) and skips elsewhere, naming the command that fetches it.
class FirstDictationWithTheHubModel : public Morning {
 protected:
  void SetUp() override {
    Morning::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shots_ = fs::path(::testing::TempDir()) / "first-dictation";
    fs::remove_all(shots_);
    fs::create_directories(shots_);
  }
};

TEST_F(FirstDictationWithTheHubModel, ANewUsersFirstDictationsOfARealVoiceAreHeard) {
  const std::string install = (test_fixtures::source_dir() / "scripts" / "install-user-model").string() + " '" +
                              test_fixtures::binary_dir().string() + "' > '" + (home_ / "install.out").string() + "' 2>&1";
  const int installed = std::system(install.c_str());
  VIRETH_REQUIRE_HUB_MODEL(WIFEXITED(installed) ? WEXITSTATUS(installed) : -1, read_file(home_ / "install.out"),
                           "scripts/install-user-model");
  const std::string model = "whisper-base-q8_0";
  ASSERT_TRUE(fs::exists(data() / "models" / (model + ".gguf"))) << read_file(home_ / "install.out");
  ASSERT_EQ(atspi_init(), 0);
  start_vireth(true, std::nullopt, false);
  constexpr const char* kTried = "Nobody is available to take your call at the moment";
  ASSERT_NO_FATAL_FAILURE(walk_first_run([&] { say_by_shortcut(recorded(home_, "vm-nobodyavail")); }));
  const auto tried = rows();
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_LE(test_fixtures::word_errors(tried.front().transcription_text, kTried), 1u) << tried.front().transcription_text;
  std::ifstream stored(data() / "settings_store.json");
  const auto record = nlohmann::json::parse(stored, nullptr, false);
  ASSERT_TRUE(record.is_object() && record.contains("settings")) << record.dump();
  EXPECT_EQ(record["settings"].value("selected_model", ""), model);

  activate(display_, text_window_);
  std::this_thread::sleep_for(500ms);
  constexpr const char* kSaid = "please wait while i connect your call";
  ASSERT_NO_FATAL_FAILURE(say_by_shortcut(recorded(home_, "vm-dialout")));
  const auto field = field_after("");
  photograph("09-dictated");
  EXPECT_LE(test_fixtures::word_errors(field, kSaid), 1u) << "window text: " << field << "\n" << said_since();
  EXPECT_FALSE(field.empty()) << said_since();
}

}  // namespace
}  // namespace vireth
