// A dictation into a native Wayland editor, through the real program, under a sway of the test's
// own with no X11 at all: mousepad on GTK's Wayland back end gets the words typed by wtype (the
// "direct" paste method) and pasted through the Wayland clipboard (wl-copy, then Ctrl+V sent by
// wtype), and the user's clipboard comes back after the paste; a session without the tool a
// paste needs fails with the kind that names that tool. The speech model is the scripted one (it
// says "hello world" whatever it hears); the editor's text is read through AT-SPI.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atspi/atspi.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/settings/app_settings.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "scripted_speech.h"
#include "test_fixtures.h"
#include "vireth_child.h"
#include "wayland_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUsersClipboard = "the user's own words";

// The text of the first text view of the process `pid`'s application on the accessibility bus;
// none when it shows none.
std::optional<std::string> shown_text(pid_t pid) {
  std::optional<std::string> out;
  std::function<void(AtspiAccessible*, int)> walk = [&](AtspiAccessible* node, int depth) {
    if (out || depth > 30) return;
    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT) {
      if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        const gint n = atspi_text_get_character_count(text, nullptr);
        gchar* shown = atspi_text_get_text(text, 0, n, nullptr);
        out = shown ? shown : "";
        g_free(shown);
        g_object_unref(text);
        return;
      }
    }
    const gint n = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < n && !out; ++i) {
      if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
        walk(child, depth + 1);
        g_object_unref(child);
      }
    }
  };
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  const gint n = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < n && !out; ++i) {
    AtspiAccessible* a = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!a) continue;
    if (atspi_accessible_get_process_id(a, nullptr) == static_cast<guint>(pid)) walk(a, 0);
    g_object_unref(a);
  }
  g_object_unref(desktop);
  return out;
}

// The clipboard's plain text as wl-paste gives it (the test's own look, not the program's).
std::string clipboard_text() {
  FILE* p = ::popen("wl-paste --no-newline --type 'text/plain;charset=utf-8' 2>/dev/null", "r");
  if (!p) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

class WaylandTyping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::WaylandSession();
    if (!session_->ok) return;
    atspi_init();  // on the session's bus
    char pattern[] = "/tmp/vireth-wt-XXXXXX";
    if (!mkdtemp(pattern)) return;
    home_ = pattern;
    testing::use_own_home(home_);
    setenv("GDK_BACKEND", "wayland", 1);  // (use_own_home is made for the X11 tests)
    setenv("VIRETH_LOG", "debug", 1);
    // The microphone's recording; the scripted model hears words in it.
    const auto wav = home_ / "speech.wav";
    const std::string speak = "espeak-ng -s 160 -w '" + (home_ / "said.wav").string() + "' 'hello world' && sox -D '" +
                              (home_ / "said.wav").string() + "' -r 16000 -c 1 -b 16 '" + wav.string() + "' pad 0.3 0.3";
    if (std::system(speak.c_str()) != 0) return;
    setenv("VIRETH_TEST_MICROPHONE", wav.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete session_;
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  void SetUp() override {
    VIRETH_REQUIRE_WAYLAND_SESSION(*session_);
    ASSERT_TRUE(std::getenv("VIRETH_TEST_MICROPHONE")) << "espeak-ng or sox made no recording";
    start_editor();
  }
  void TearDown() override {
    if (vireth_) vireth_->stop();
    vireth_.reset();
    editor_.reset();
  }

  // A new editor, empty, with a home of its own (no session to restore); the only window, so the
  // compositor gives it the keyboard.
  void start_editor() {
    editor_.reset();
    const auto editor_home = home_ / ("editor-" + std::to_string(++editors_));
    fs::create_directories(editor_home);
    editor_ = std::make_unique<testing::Child>();
    ASSERT_TRUE(editor_->start({"/usr/bin/env", "HOME=" + editor_home.string(), "XDG_CONFIG_HOME=" + (editor_home / "config").string(),
                                "XDG_DATA_HOME=" + (editor_home / "data").string(), "/usr/bin/mousepad"},
                               false, -1, (home_ / "editor.out").string()));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (shown_text(editor_->pid()) != "" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(shown_text(editor_->pid()), "") << "mousepad did not show its empty text view";
  }

  static fs::path data() { return home_ / "data" / "vireth"; }
  std::string output() const { return testing::read_whole_file((home_ / "vireth.out").string()); }

  // The program with the settings `more` changes, started with `path` as its search path (the
  // test's own when empty); the overlay is off, so that no window but the editor's takes the keyboard.
  void start_vireth(const std::function<void(settings::AppSettings&)>& more, const std::string& path = "") {
    testing::prepare_scripted_speech(data(), [&](settings::AppSettings& s) {
      s.push_to_talk = false;
      s.overlay_style = settings::OverlayStyle::None;
      s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
      more(s);
    });
    vireth_ = std::make_unique<testing::Vireth>();
    // GTK complains once about a panel on a Wayland display (the overlay and card placement,
    // which are not this test's).
    vireth_->tolerate("gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed");
    std::vector<std::string> argv = {"/usr/bin/env"};
    if (!path.empty()) argv.push_back("PATH=" + path);
    argv.insert(argv.end(), {test_fixtures::built_program("vireth"), "--start-hidden"});
    ASSERT_TRUE(vireth_->start(argv, false, (home_ / "vireth.out").string()));
    ASSERT_TRUE(wait_for("Signal handlers registered (SIGUSR1, SIGUSR2)", 0, 30s)) << output();
  }
  std::optional<std::size_t> wait_for(std::string_view text, std::size_t from, std::chrono::seconds limit) const {
    return testing::wait_for_text(home_ / "vireth.out", text, from, limit);
  }
  // A dictation toggled on and off by SIGUSR2: the program's output from its start.
  std::size_t dictate() {
    const std::size_t from = output().size();
    EXPECT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    EXPECT_TRUE(wait_for("Recording started in", from, 20s)) << output().substr(from);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(kill(vireth_->pid(), SIGUSR2), 0);
    return from;
  }
  // Waits until the editor shows `want` (at most 10 s): what it showed last.
  std::string editor_shows(const std::string& want) const {
    std::string shown;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && (shown = shown_text(editor_->pid()).value_or("")) != want)
      std::this_thread::sleep_for(100ms);
    return shown;
  }
  static void set_users_clipboard() {
    ASSERT_EQ(std::system((std::string("printf '%s' \"") + kUsersClipboard + "\" | wl-copy --type 'text/plain;charset=utf-8'").c_str()), 0);
    ASSERT_EQ(clipboard_text(), kUsersClipboard);
  }

  static testing::WaylandSession* session_;
  static fs::path home_;
  static int editors_;
  std::unique_ptr<testing::Child> editor_;
  std::unique_ptr<testing::Vireth> vireth_;
};

testing::WaylandSession* WaylandTyping::session_ = nullptr;
int WaylandTyping::editors_ = 0;
fs::path WaylandTyping::home_;

TEST_F(WaylandTyping, ADictationIsTypedIntoTheNativeEditorByWtype) {
  set_users_clipboard();
  start_vireth([](settings::AppSettings& s) { s.paste_method = settings::PasteMethod::Direct; });
  // The log says how this session types, pastes and reaches the clipboard.
  const std::string start = output();
  EXPECT_TRUE(start.contains("Desktop session: wayland session on wlroots (desktop \"sway\"")) << start;
  EXPECT_TRUE(start.contains("Typing and paste keys: text through wtype, keys through wtype (auto: a wlroots compositor")) << start;
  EXPECT_TRUE(start.contains("Clipboard: wl-copy and wl-paste")) << start;
  EXPECT_TRUE(start.contains("No XWayland")) << start;
  const auto from = dictate();
  ASSERT_TRUE(wait_for("Text pasted successfully", from, 60s)) << output().substr(from);
  // Into the empty field the words come alone: the field was read through accessibility (the
  // text before the caret), as the front window was, with no X11 display.
  EXPECT_EQ(editor_shows("hello world"), "hello world") << output().substr(from);
  EXPECT_EQ(clipboard_text(), kUsersClipboard) << "typing leaves the clipboard alone";
  const auto shot = fs::path(::testing::TempDir()) / "wayland-typed.png";
  if (session_->screenshot(shot)) std::printf("screenshot: %s\n", shot.c_str());
}

// The paste writes the dictation to the Wayland clipboard, sends Ctrl+V through wtype once the
// paste delay is over, and a second later puts the user's own clipboard back. (What the editor
// shows is not checked: GTK does not act on Control chords from a virtual keyboard on sway's
// headless back end, which has no keyboard of its own.)
TEST_F(WaylandTyping, ADictationIsPastedThroughTheWaylandClipboardAndTheUsersComesBack) {
  set_users_clipboard();
  start_vireth([](settings::AppSettings& s) {
    s.paste_method = settings::PasteMethod::CtrlV;
    s.paste_delay_ms = 1500;  // the dictation stays on the clipboard this long before the chord
  });
  const auto from = dictate();
  ASSERT_TRUE(wait_for("Using paste method: CtrlV", from, 60s)) << output().substr(from);
  std::string now;
  auto until = std::chrono::steady_clock::now() + 3s;
  while ((now = clipboard_text()) != "hello world" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(now, "hello world") << "the dictation is on the Wayland clipboard for the paste";
  ASSERT_TRUE(wait_for("Text pasted successfully", from, 20s)) << output().substr(from);
  until = std::chrono::steady_clock::now() + 10s;
  while ((now = clipboard_text()) != kUsersClipboard && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(now, kUsersClipboard) << "the user's clipboard is back";
  const auto shot = fs::path(::testing::TempDir()) / "wayland-pasted.png";
  if (session_->screenshot(shot)) std::printf("screenshot: %s\n", shot.c_str());
}

// A search path that holds every program of /usr/bin but `missing`.
std::string path_without(const fs::path& folder, const std::vector<std::string>& missing) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator("/usr/bin")) {
    const auto name = e.path().filename().string();
    if (std::find(missing.begin(), missing.end(), name) == missing.end()) fs::create_symlink(e.path(), folder / name);
  }
  return folder.string();
}

TEST_F(WaylandTyping, AMissingToolFailsThePasteWithTheKindThatNamesIt) {
  const struct {
    const char* name;
    settings::PasteMethod method;
    settings::TypingTool tool;
    std::vector<std::string> missing;
    const char* kind;
  } cases[] = {
      {"no wtype", settings::PasteMethod::Direct, settings::TypingTool::Auto, {"wtype"}, "Typing tool"},
      {"no wl-copy", settings::PasteMethod::CtrlV, settings::TypingTool::Auto, {"wl-copy", "wl-paste"},
       "Failed to write to clipboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
      start_vireth(
        [&](settings::AppSettings& s) {
          s.paste_method = c.method;
          s.typing_tool = c.tool;
        },
        path_without(home_ / "path", c.missing));
    const auto from = dictate();
    const auto failed = wait_for("Failed to paste transcription: kind ", from, 60s);
    ASSERT_TRUE(failed) << output().substr(from);
    const std::string out = output();
    EXPECT_EQ(out.substr(*failed, out.find('\n', *failed) - *failed).substr(0, 37 + std::string_view(c.kind).size()),
              "Failed to paste transcription: kind " + std::string(c.kind) + ",")
        << out.substr(*failed, 200);
    EXPECT_EQ(editor_shows(""), "");
    vireth_->stop();
  }
}

}  // namespace
}  // namespace vireth
