// The program itself on the Linux platform, its audio on the tests' own sound server: a preview
// asked through the loopback page host is heard on the null sink "Speakers" (read back from its
// monitor), and voice_stop silences it; and, with its own pages in its windows, the preview a
// user asks for in Settings shows the recording overlay in its reading state, which goes when
// the reading is stopped from the overlay or ends; and an answer to a spoken question is read
// aloud from the answer card's Listen and from History's. The program runs from a folder with the
// test voice in its resources, as an installed program finds its voice.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "audio/voice/bench/padded_model.h"
#include "build_speed.h"
#include "audio/voice/files/voice_files.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "loopback_program.h"
#include "installed_program.h"
#include "sound_server.h"
#include "x11_session.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include "desktop_user.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vireth::testing::installed_program;

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::fabs(s));
  return p;
}

TEST(ReadAloudSoundServer, APreviewIsHeardOnTheSpeakersAndVoiceStopSilencesIt) {
  vireth::testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const fs::path home = fs::path(::testing::TempDir()) / "ras";
  vireth::testing::LoopbackProgram program(home);
  ::unsetenv("VIRETH_PLATFORM");  // the Linux platform, its audio on the sound server below
  ::setenv("VIRETH_AUDIO", "pulse", 1);
  auto server = platform::testing::SoundServer::start(home / "sound");
  ASSERT_TRUE(server.has_value()) << server.error();
  program.program = installed_program(home / "app").string();
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  EXPECT_EQ(program.invoke("voice_natural_info", "{}").second.value("status", ""), "ready");

  platform::testing::MonitorRecording speaking(**server, home / "sound" / "speaking.raw");
  ASSERT_TRUE(speaking.started());
  const std::string text = R"({"text":"Hello there, my old friend from school. It is good to see you again after )"
                           R"(all these years, and I hope that the weather stays fine for the whole of the long )"
                           R"(weekend that we have planned together by the sea."})";
  const fs::path log_path = home / "state" / "vireth" / "vireth.log";
  const auto read_log = [&log_path] {
    std::ifstream log_file(log_path);
    return std::string{std::istreambuf_iterator<char>(log_file), std::istreambuf_iterator<char>()};
  };
  EXPECT_EQ(program.invoke("voice_preview", text), (std::pair{200, vireth::testing::LoopbackProgram::Json(true)}));
  // A second of the voice once its first sound is out (a slow build takes longer to make it).
  for (const auto until = std::chrono::steady_clock::now() + test_fixtures::scaled(2500ms);
       std::chrono::steady_clock::now() < until && read_log().find("Voice: first sound after ") == std::string::npos;)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(program.invoke("voice_stop", "{}"), (std::pair{200, vireth::testing::LoopbackProgram::Json(true)}));
  std::this_thread::sleep_for(1500ms);
  speaking.stop();
  const auto heard = speaking.heard();
  EXPECT_GT(peak(heard), 0.01f) << heard.size() << " samples heard while the preview was read";

  platform::testing::MonitorRecording after(**server, home / "sound" / "after.raw");
  ASSERT_TRUE(after.started());
  std::this_thread::sleep_for(1000ms);
  after.stop();
  EXPECT_LT(peak(after.heard()), 0.001f) << after.heard().size() << " samples heard after voice_stop";
  const std::string log = read_log();
  EXPECT_NE(log.find("Voice: reading 2 pieces (204 chars) with am_michael"), std::string::npos) << log;
  EXPECT_NE(log.find("Voice: first sound after "), std::string::npos) << log;
  program.vireth.expect_quiet_toolkit();
}

// The top-level window holding the X input focus (the root window's child it lies in); 0 for none.
Window focus_toplevel(Display* x) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(x, &w, &revert);
  while (w > PointerRoot) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
  return 0;
}

// Whether the overlay panel ("Recording") is shown now; its place on the screen when it is.
struct PanelSeen {
  bool shown = false;
  int left = 0, top = 0, width = 0, height = 0;
};
PanelSeen overlay_panel(Display* x) {
  PanelSeen seen;
  const Window panel = vireth::testing::window_named(x, DefaultRootWindow(x), "Recording");
  XWindowAttributes a{};
  if (!panel || !XGetWindowAttributes(x, panel, &a) || a.map_state != IsViewable) return seen;
  Window child = 0;
  XTranslateCoordinates(x, panel, DefaultRootWindow(x), 0, 0, &seen.left, &seen.top, &child);
  seen.shown = true;
  seen.width = a.width;
  seen.height = a.height;
  return seen;
}

bool wait_panel(Display* x, bool shown, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (overlay_panel(x).shown == shown) return true;
    std::this_thread::sleep_for(50ms);
  }
  return overlay_panel(x).shown == shown;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The program with its own pages in its windows, for a user past the first run whose main window
// opens on the main page, its audio on a sound server of the test's own; `more` changes the
// settings further before the start. Its home is short: the accessibility bridge's socket lives
// inside.
struct DesktopProgram {
  fs::path home, out;
  std::unique_ptr<platform::testing::SoundServer> server;
  vireth::testing::Vireth vireth;

  fs::path data() const { return home / "data" / "vireth"; }
  std::string log() const { return vireth::testing::read_whole_file(home / "state" / "vireth" / "vireth.log"); }
  std::string output() const { return vireth::testing::read_whole_file(out); }

  // `models` go into the program's models folder; `with_voice` false leaves the voice out.
  void start(const std::function<void(settings::AppSettings&)>& more = {}, const std::vector<fs::path>& models = {},
             bool with_voice = true) {
    char pattern[] = "/tmp/vireth-ra-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    home = pattern;
    out = home / "vireth.out";
    vireth::testing::use_own_home(home);
    fs::create_directories(home / "tmp");
    ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("VIRETH_PLATFORM");
    ::unsetenv("VIRETH_PAGE_HOST");  // the program's own pages in its windows
    ::setenv("VIRETH_AUDIO", "pulse", 1);
    ::setenv("VIRETH_LOG", "debug", 1);
    ::setenv("VIRETH_UPDATE_CHECKS", "off", 1);
    auto started = platform::testing::SoundServer::start(home / "sound");
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
    {
      settings::SettingsStore store(settings::StoreContext{
          data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
      ASSERT_TRUE(store.load_settings_at_start().has_value());
      ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
        s.first_run_step = settings::FirstRunStep::Done;
        s.audio_feedback = false;
        s.weekly_recap_enabled = false;
        if (more) more(s);
        return true;
      }));
    }
    fs::create_directories(data() / "models");
    for (const auto& model : models) fs::copy_file(model, data() / "models" / model.filename());
    const auto program = installed_program(home / "app", with_voice);
    ASSERT_TRUE(vireth.start({program.string()}, false, out.string()));
    ASSERT_TRUE(vireth::testing::wait_for_text(out, "Page loaded in window recording_overlay", 0, 90s)) << output();
    ASSERT_TRUE(vireth::testing::wait_for_text(out, "Page loaded in window main", 0, 90s)) << output();
    std::this_thread::sleep_for(1s);  // the pages' listeners start after their load
  }
};

TEST(ReadAloudSoundServer, ThePreviewInSettingsShowsTheOverlayReadingUntilItIsStoppedOrEnds) {
  vireth::testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  DesktopProgram program;
  program.start();
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path& home = program.home;
  const fs::path& out = program.out;
  auto& server = program.server;
  auto& vireth = program.vireth;

  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  ASSERT_EQ(atspi_init(), 0);
  using vireth::testing::named;
  ASSERT_TRUE(vireth::testing::press(named("Settings"))) << "no Settings in the main window:\n" << vireth::testing::Page().text();
  EXPECT_FALSE(overlay_panel(x).shown);

  // Preview, then Stop in the overlay while it reads. The preview's sample reads for about six
  // seconds: the overlay is looked into alone, since a look through the main window's Settings
  // page first takes seconds of it on a loaded machine, and then finds the overlay gone with the
  // reading's end.
  const auto preview = [] { (void)vireth::testing::press(named("Preview"), 5s); };
  ASSERT_TRUE(vireth::testing::act_until(preview, [x] { return overlay_panel(x).shown; }, 30s))
      << "the overlay did not show for the preview:\n" << vireth::testing::read_whole_file(out);
  const auto reading = vireth::testing::wait_shown({"reading aloud"}, 20s, "Recording");
  EXPECT_TRUE(reading.contains("Reading aloud")) << reading;
  std::this_thread::sleep_for(300ms);  // the card fades in
  const auto panel = overlay_panel(x);
  ASSERT_TRUE(panel.shown) << "the reading ended before it was looked at";
  EXPECT_TRUE(vireth::testing::area_shows_accent(x, panel.left, panel.top, panel.width, panel.height))
      << "the overlay panel shows no page content";
  const auto shot = fs::path(::testing::TempDir()) / "overlay-reading.png";
  EXPECT_TRUE(vireth::testing::save_screen(x, shot));
  std::printf("overlay screenshot: %s\n", shot.c_str());
  ASSERT_TRUE(vireth::testing::press(named("Stop reading"), 20s, "Recording"))
      << "no Stop reading in the overlay (shown: " << overlay_panel(x).shown << "):\n" << vireth::testing::Page().text()
      << "\nvireth's output:\n" << vireth::testing::read_whole_file(out);
  EXPECT_TRUE(wait_panel(x, false, 3s)) << "the overlay stayed after the reading was stopped";

  // Preview again, heard to its end: the overlay goes with the reading.
  const std::string before = vireth::testing::read_whole_file(home / "state" / "vireth" / "vireth.log");
  ASSERT_TRUE(vireth::testing::act_until(preview, [x] { return overlay_panel(x).shown; }, 30s)) << "no overlay for the second preview";
  platform::testing::MonitorRecording heard(*server, home / "sound" / "second.raw");
  const bool ended = wait_panel(x, false, 60s);
  heard.stop();
  const auto samples = heard.heard();
  EXPECT_GT(peak(samples), 0.01f) << samples.size() << " samples heard while the overlay showed the second reading";
  if (!ended) {
    EXPECT_TRUE(vireth::testing::save_screen(x, fs::path(::testing::TempDir()) / "overlay-stayed.png"));
    std::size_t last_loud = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (std::fabs(samples[i]) > 0.01f) last_loud = i;
    ADD_FAILURE() << "the overlay stayed after the reading ended; heard " << samples.size() << " samples, the last loud one at "
                  << last_loud << "; the pages show:\n" << vireth::testing::Page().text();
  }
  const std::string log = vireth::testing::read_whole_file(home / "state" / "vireth" / "vireth.log");
  EXPECT_EQ(count_of(log, "Voice: first sound after "), count_of(before, "Voice: first sound after ") + 1) << log;
  EXPECT_FALSE(overlay_panel(x).shown);
  XCloseDisplay(x);
  vireth.expect_quiet_toolkit();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

// The microphone's recording of `sentence`, said at `rate` words a minute after 0.3 s of silence
// (a speaker starts after the key press), as a WAV file in `dir` for the program's test microphone.
fs::path spoken_wav(const fs::path& dir, const std::string& sentence, int rate) {
  fs::create_directories(dir);
  const auto said = dir / "said.wav", wav = dir / "speech.wav";
  const std::string command = "espeak-ng -v en-us -s " + std::to_string(rate) + " -w '" + said.string() + "' '" + sentence +
                              "' && sox -D '" + said.string() + "' -r 16000 -c 1 -b 16 '" + wav.string() + "' pad 0.3 0 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng or sox failed";
  return wav;
}

// Whether the program's windows come to show an element named `name` (`shown`), or come to show
// none, within `limit`. None counts only from a look that read every window whole: a look cut short
// under load misses elements that are still there.
bool wait_element(const std::string& name, bool shown, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    vireth::testing::Page page;
    if (page.holds(vireth::testing::named(name)) == shown && (shown || page.whole())) return true;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// A question said with the command key that the computer works out is answered on the answer card
// and kept in History. The card's Listen reads the answer aloud: while it reads, the card offers
// Pause and Stop in its place, the speakers play it, and Listen comes back once it has ended.
// History's Listen on the answer's row reads it too, with the overlay in its reading state and
// the row offering Stop until the reading ends. It runs in a process of its own (its ctest entry):
// the accessibility library of a test process stays with the first session it reached, and the
// Settings test before it has a session of its own.
TEST(ReadAloudSoundServer, AnAnswerIsReadAloudFromTheCardAndFromHistory) {
  vireth::testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
  const auto model = test_fixtures::trained_model();
  ASSERT_FALSE(model.empty()) << "the tree's speech model is missing";
  // The tree's small speech model hears this question as said when it is said slowly; the time in
  // a city is the local evaluation's answer, no chat server asked.
  const auto question = spoken_wav(fs::path(::testing::TempDir()) / "ras-question", "What is the time in Rome.", 135);
  ASSERT_GT(fs::file_size(question), 32u * 600) << "no speech made for the question";
  ::setenv("VIRETH_TEST_MICROPHONE", question.c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("VIRETH_TEST_MICROPHONE"); }
  } unset;
  DesktopProgram program;
  program.start([&](settings::AppSettings& s) { s.selected_model = model.stem().string(); }, {model});
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Page loaded in window answer_card", 0, 90s)) << program.output();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  ASSERT_EQ(atspi_init(), 0);
  using vireth::testing::named;
  using vireth::testing::Page;

  // The question: the command signal starts the recording and ends it, as the command key would.
  const auto asked = program.output().size();
  ASSERT_EQ(::kill(program.vireth.pid(), SIGUSR1), 0);
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Recording started in", asked, 30s)) << program.output().substr(asked);
  std::this_thread::sleep_for(std::chrono::milliseconds(fs::file_size(question) / 32) + 800ms);
  ASSERT_EQ(::kill(program.vireth.pid(), SIGUSR1), 0);
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Ask: evaluated (", asked, 90s)) << program.output().substr(asked);

  // The card's Listen (offered once the answer has finished on the card).
  const auto readings = [&program] { return count_of(program.log(), "Voice: first sound after "); };
  const auto started = [&program, n = count_of(program.log(), "Voice: reading ")] {
    return count_of(program.log(), "Voice: reading ") > n;
  };
  const auto heard_before = readings();
  platform::testing::MonitorRecording card_heard(*program.server, program.home / "sound" / "card.raw");
  ASSERT_TRUE(card_heard.started());
  const auto listen = [] { (void)vireth::testing::press(named("Listen"), 5s); };
  ASSERT_TRUE(vireth::testing::act_until(listen, started, 30s))
      << "the card's Listen read nothing; the pages show:\n" << Page().text() << "\nvireth's output:\n" << program.output().substr(asked);
  EXPECT_TRUE(wait_element("Pause", true, 10s)) << "the card does not show the reading; it shows:\n" << Page().text();
  const auto card_shot = fs::path(::testing::TempDir()) / "answer-card-reading.png";
  EXPECT_TRUE(vireth::testing::save_screen(x, card_shot));
  std::printf("answer card reading screenshot: %s\n", card_shot.c_str());
  EXPECT_TRUE(wait_element("Listen", true, 60s)) << "no Listen on the card after the reading; it shows:\n" << Page().text();
  EXPECT_TRUE(wait_element("Pause", false, 10s)) << "the card still shows the reading; it shows:\n" << Page().text();
  card_heard.stop();
  EXPECT_GT(peak(card_heard.heard()), 0.01f) << card_heard.heard().size() << " samples heard while the card's answer was read";
  EXPECT_EQ(readings(), heard_before + 1) << program.log();
  EXPECT_FALSE(overlay_panel(x).shown) << "a reading from the card showed the overlay";

  // The card becomes the pill, and History's Listen on the answer's row reads it again.
  const auto minimised = program.output().size();
  ASSERT_TRUE(vireth::testing::press(named("Minimise"))) << "no Minimise on the card:\n" << Page().text();
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Answer card: minimised", minimised, 10s)) << program.output().substr(minimised);
  ASSERT_TRUE(vireth::testing::press(named("History"))) << "no History in the main window:\n" << Page().text();
  ASSERT_TRUE(vireth::testing::on_element(named("Insert at cursor"), [](AtspiAccessible*) { return true; }))
      << "no answer row in History:\n" << Page().text();
  std::this_thread::sleep_for(500ms);  // the list has drawn
  const auto history_shot = fs::path(::testing::TempDir()) / "history-answer.png";
  EXPECT_TRUE(vireth::testing::save_screen(x, history_shot));
  std::printf("History's answer screenshot: %s\n", history_shot.c_str());
  const auto history_before = readings();
  platform::testing::MonitorRecording history_heard(*program.server, program.home / "sound" / "history.raw");
  ASSERT_TRUE(history_heard.started());
  ASSERT_TRUE(vireth::testing::act_until(listen, [x] { return overlay_panel(x).shown; }, 30s))
      << "History's Listen showed no overlay; the pages show:\n" << Page().text() << "\nvireth's output:\n"
      << program.output().substr(minimised);
  const auto reading = vireth::testing::wait_shown({"reading aloud"});
  EXPECT_TRUE(reading.contains("Reading aloud")) << reading;
  EXPECT_TRUE(wait_element("Stop", true, 10s)) << "History's row does not offer Stop while it reads:\n" << Page().text();
  const auto reading_shot = fs::path(::testing::TempDir()) / "history-reading.png";
  EXPECT_TRUE(vireth::testing::save_screen(x, reading_shot));
  std::printf("History's reading screenshot: %s\n", reading_shot.c_str());
  EXPECT_TRUE(wait_panel(x, false, 60s)) << "the overlay stayed after History's reading; the pages show:\n" << Page().text();
  history_heard.stop();
  EXPECT_GT(peak(history_heard.heard()), 0.01f) << history_heard.heard().size() << " samples heard while History's row was read";
  EXPECT_TRUE(wait_element("Stop", false, 10s)) << "History's row still offers Stop after the reading:\n" << Page().text();
  EXPECT_EQ(readings(), history_before + 1) << program.log();
  XCloseDisplay(x);
  program.vireth.stop();  // its output checked for toolkit complaints, before its home goes
  std::error_code ignored;
  fs::remove_all(program.home, ignored);
}

// What a user meets with neither a voice nor the AI editor's model installed, asking with the
// command key: a question about the window in front reads the window and says so, with what
// answering it needs; a question only a model answers says what it needs and where the README
// tells how to add it; and the card's Listen on that answer says that no voice is installed
// (the speakers are not blamed). Each card is photographed. A process of its own (its ctest
// entry), for the accessibility library's sake as above.
TEST(ReadAloudSoundServer, WithoutAVoiceOrAModelTheCardSaysWhatIsMissing) {
  vireth::testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  VIRETH_SKIP_WITHOUT_FIXTURE(test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx");
  const auto model = test_fixtures::trained_model();
  ASSERT_FALSE(model.empty()) << "the tree's speech model is missing";
  const fs::path said = fs::path(::testing::TempDir()) / "ras-missing";
  // The microphone's file is read again at every recording: each question is written in its place.
  const auto say = [&](const std::string& sentence) {
    const auto wav = spoken_wav(said / "make", sentence, 135);
    fs::copy_file(wav, said / "question.wav", fs::copy_options::overwrite_existing);
    return fs::file_size(wav);
  };
  ASSERT_GT(say("What is on my screen."), 32u * 600) << "no speech made for the question";
  ::setenv("VIRETH_TEST_MICROPHONE", (said / "question.wav").c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("VIRETH_TEST_MICROPHONE"); }
  } unset;
  DesktopProgram program;
  program.start([&](settings::AppSettings& s) { s.selected_model = model.stem().string(); }, {model}, false);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Page loaded in window answer_card", 0, 90s)) << program.output();
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  ASSERT_EQ(atspi_init(), 0);
  using vireth::testing::named;
  using vireth::testing::Page;
  const auto photograph = [x](const std::string& name) {
    std::this_thread::sleep_for(1500ms);  // drawn (with no compositor a panel paints a little later)
    const auto shot = fs::path(::testing::TempDir()) / (name + ".png");
    EXPECT_TRUE(vireth::testing::save_screen(x, shot));
    std::printf("%s screenshot: %s\n", name.c_str(), shot.c_str());
  };
  // One question with the command signal, as the command key starts and ends it.
  const auto ask = [&](std::uintmax_t bytes) {
    const auto asked = program.output().size();
    EXPECT_EQ(::kill(program.vireth.pid(), SIGUSR1), 0);
    EXPECT_TRUE(vireth::testing::wait_for_text(program.out, "Recording started in", asked, 30s)) << program.output().substr(asked);
    std::this_thread::sleep_for(std::chrono::milliseconds(bytes / 32) + 800ms);
    EXPECT_EQ(::kill(program.vireth.pid(), SIGUSR1), 0);
    return asked;
  };

  // The window in front: the GTK test window with a text of its own. The program's main window
  // takes the keyboard when it shows at the start, once its page has drawn, which on a loaded
  // machine comes after the card's page has loaded: the test window starts after that, or the
  // main window comes up over it and the question finds no other window in front.
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Main window shown (", 0, 90s)) << program.output();
  vireth::testing::Child window;
  ASSERT_TRUE(window.start({test_fixtures::built_program("vireth-test-textapp")}, true));
  std::optional<Window> ready;
  for (int i = 0; i < 50 && !ready; ++i) {
    const auto line = window.line(1s);
    if (line && line->starts_with("READY ")) ready = static_cast<Window>(std::stoul(line->substr(6)));
  }
  ASSERT_TRUE(ready) << "the GTK test window did not start or take the focus";
  // In front as the program reads it: with no window manager here, the X input focus lies in
  // the test window. Taken from it meanwhile, the window takes it back.
  bool focused = false;
  for (int i = 0; i < 50 && !(focused = focus_toplevel(x) == *ready); ++i) {
    ASSERT_TRUE(window.send("focus view"));
    ASSERT_EQ(window.line(), "OK");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(focused) << "the test window does not hold the input focus";
  ASSERT_TRUE(window.send("set Invoice 42 from Ada Lovelace is due on Friday."));
  ASSERT_EQ(window.line(), "OK");
  std::this_thread::sleep_for(500ms);

  auto asked = ask(fs::file_size(said / "question.wav"));
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Screen: kind ", asked, 90s)) << program.output().substr(asked);
  const auto read_line = program.output().substr(program.output().find("Screen: kind ", asked));
  EXPECT_TRUE(read_line.starts_with("Screen: kind ask, source accessibility")) << read_line.substr(0, read_line.find('\n'));
  auto shown = vireth::testing::wait_shown({"i read the window in front", "installing vireth ai"}, 30s);
  photograph("card-about-the-screen-without-a-model");
  EXPECT_TRUE(shown.contains("I read the window in front, but answering about it needs Vireth AI")) << shown;
  EXPECT_FALSE(shown.contains("Search the web")) << "a question about the screen offers a web search:\n" << shown;
  (void)window.send("quit");

  ASSERT_TRUE(vireth::testing::press(named("Minimise"))) << "no Minimise on the card:\n" << Page().text();
  asked = ask(say("What is the capital of France."));
  ASSERT_TRUE(vireth::testing::wait_for_text(program.out, "Ask: shape ", asked, 90s)) << program.output().substr(asked);
  shown = vireth::testing::wait_shown({"it needs vireth ai", "installing vireth ai"}, 30s);
  photograph("card-question-without-a-model");
  EXPECT_TRUE(shown.contains("it needs Vireth AI, the AI editor's model, which isn't installed")) << shown;
  EXPECT_FALSE(shown.contains("isn't running here")) << shown;

  // Listen on that answer: the voice is not installed, and the card says so and where to read how
  // to add one.
  const auto listened = program.output().size();
  const auto listen = [] { (void)vireth::testing::press(named("Listen"), 5s); };
  ASSERT_TRUE(vireth::testing::act_until(listen, [&] { return program.log().contains("Voice: not read (not_installed)"); }, 30s))
      << "the card's Listen did not try to read; the pages show:\n" << Page().text() << "\nvireth's output:\n"
      << program.output().substr(listened);
  shown = vireth::testing::wait_shown({"no voice is installed"}, 20s);
  photograph("card-listen-without-a-voice");
  EXPECT_TRUE(shown.contains("No voice is installed for reading aloud")) << shown;
  EXPECT_TRUE(shown.contains("Adding a voice")) << shown;
  EXPECT_FALSE(shown.contains("check your speakers")) << "the card blames the speakers for a missing voice:\n" << shown;

  // Settings › Knowledge says what this copy lists, with no pack installed.
  ASSERT_TRUE(vireth::testing::press(named("Minimise"))) << "no Minimise on the card:\n" << Page().text();
  ASSERT_TRUE(vireth::testing::press(named("Settings"))) << "no Settings in the main window:\n" << Page().text();
  ASSERT_TRUE(vireth::testing::press([](AtspiRole role, std::string_view n) { return role == ATSPI_ROLE_PAGE_TAB && n == "Knowledge"; }))
      << Page().text();
  shown = vireth::testing::wait_shown({"lists none to download"}, 20s);
  photograph("settings-knowledge-without-a-pack");
  EXPECT_FALSE(shown.contains("No knowledge is available to download right now")) << shown;
  EXPECT_TRUE(shown.contains("this copy of Vireth lists none to download")) << shown;
  // Settings › Advanced, scrolled down to its AI editor row, for a look at what it offers.
  ASSERT_TRUE(vireth::testing::press([](AtspiRole role, std::string_view n) { return role == ATSPI_ROLE_PAGE_TAB && n == "Advanced"; }))
      << Page().text();
  std::this_thread::sleep_for(1s);
  vireth::testing::DesktopUser(x).scroll_down(420, 350, 24);
  photograph("settings-advanced-without-a-model");
  EXPECT_FALSE(Page().text().contains("Download (")) << "Settings offers a download that cannot work";
  XCloseDisplay(x);
  program.vireth.stop();
  std::error_code ignored;
  fs::remove_all(program.home, ignored);
}

}  // namespace
}  // namespace vireth
