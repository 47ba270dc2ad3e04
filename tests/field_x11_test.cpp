// Reading the focused field through AT-SPI under an Xvfb of the test's own, against the GTK test
// window: the text view's text and caret in UTF-16 units (an emoji before the caret counts two),
// reading typed text back, and the password entry refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <sqlite3.h>
#include <unistd.h>

#include "dictation/spoken_command/action_words.h"
#include "assistant/write/compose.h"
#include "learning/dictionary/store.h"
#include "core/history_db/history_db.h"
#include "learning/learn/learn_session.h"
#include "learning/user_input/user_input.h"
#include "history/history_manager/schema.h"
#include "platform/linux.h"
#include "core/runtime/clock.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/email/readback.h"
#include "test_fixtures.h"
#include "learning/text_range/page.h"
#include "textops/detached.h"
#include "textops/focus.h"
#include "textops/key_chords.h"
#include "textops/sent_input.h"
#include "x11_session.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace vireth {
namespace {

using namespace std::chrono_literals;

// One X server, session bus and accessibility bus for the whole program: the accessibility
// library joins one bus per process, so every fixture shares them and the Linux platform.
struct SharedDesktop {
  testing::X11Session* session = nullptr;
  platform::Platform* platform = nullptr;
};
SharedDesktop& shared_desktop() {
  static SharedDesktop shared;
  if (!shared.session) {
    shared.session = new testing::X11Session();
    setenv("GDK_BACKEND", "x11", 1);
    if (shared.session->ok) shared.platform = platform::make_linux_platform().release();
  }
  return shared;
}
class SharedDesktopEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    auto& shared = shared_desktop();
    delete shared.platform;
    delete shared.session;
    shared = {};
  }
};
const auto* const kSharedDesktopEnd = ::testing::AddGlobalTestEnvironment(new SharedDesktopEnd);

// A GTK test window on the shared desktop, started once per suite with the given arguments; it
// prints READY once it has the focus.
class TestWindowSuite : public ::testing::Test {
 protected:
  static void open_window(const std::vector<std::string>& argv) {
    session_ = shared_desktop().session;
    platform_ = shared_desktop().platform;
    ready_ = false;
    if (!session_->ok) return;
    window_ = new testing::Child();
    if (!window_->start(argv, true)) return;
    for (int i = 0; i < 50; ++i) {
      const auto line = window_->line(1s);
      if (line && line->starts_with("READY")) {
        ready_ = true;
        break;
      }
    }
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    ASSERT_TRUE(ready_) << "the GTK test window did not start or take the focus";
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline testing::Child* window_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  static inline bool ready_ = false;
};

class FieldX11 : public TestWindowSuite {
 protected:
  static void SetUpTestSuite() { open_window({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-textapp"}); }
  static void command(const std::string& line) {
    ASSERT_TRUE(window_->send(line)) << "the test window is gone";
    ASSERT_EQ(window_->line(), "OK");
  }
  // The focused field once AT-SPI reports the wanted kind (a field, or that outcome).
  static text_range::FieldOrOutcome focused_field(const std::string& outcome = "") {
    text_range::FieldOrOutcome field = std::string("no_focus");
    for (int i = 0; i < 50; ++i) {
      field = text_range::read_focused_field(platform_->desktop());
      const auto* o = std::get_if<std::string>(&field);
      if (outcome.empty() ? o == nullptr : (o && *o == outcome)) break;
      std::this_thread::sleep_for(100ms);
    }
    return field;
  }

};

TEST_F(FieldX11, TextAndCaretInUtf16Units) {
  command("focus view");
  command("set Hello, w\u00f6rld \U0001F600 there");
  command("caret 14");  // characters: after the emoji
  auto field = focused_field();
  ASSERT_TRUE(std::holds_alternative<text_range::FocusedField>(field)) << std::get<std::string>(field);
  auto& f = std::get<text_range::FocusedField>(field);
  EXPECT_FALSE(f.bundle_id.empty());
  std::optional<text_range::CaretText> read;
  for (int i = 0; i < 30 && !(read && read->caret == 15); ++i) {
    read = text_range::read_text_near_caret(*f.element, 200, 200);
    if (!(read && read->caret == 15)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, u"Hello, w\u00f6rld \U0001F600 there");
  EXPECT_EQ(read->caret, 15u);
  EXPECT_EQ(read->selection_len, 0u);
  EXPECT_TRUE(read->reaches_start);
  EXPECT_TRUE(read->reaches_end);
  const auto near = text_range::read_text_near_caret(*f.element, 3, 2);
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(near->text, u" \U0001F600 t");  // three units before: a blank and the emoji
  EXPECT_FALSE(near->reaches_start);

  runtime::ManualClock clock;
  auto back = text_range::read_back_typed_text(platform_->desktop(), clock, u"w\u00f6rld \U0001F600");
  ASSERT_TRUE(std::holds_alternative<text_range::TypedTextRange>(back)) << std::get<std::string>(back);
  const auto& t = std::get<text_range::TypedTextRange>(back);
  EXPECT_EQ(t.window.substr(t.typed_start, t.typed_end - t.typed_start), u"w\u00f6rld \U0001F600");
}

// The key listener's raw-event record: nothing before the first press it sees, then the time since.
TEST_F(FieldX11, SecondsSinceTheLastPress) {
  command("focus view");
  auto& listener = platform_->key_listener();
  // The first question starts the watch, which cannot tell yet; then nothing was pressed since.
  EXPECT_EQ(listener.seconds_since_last_input(), std::nullopt);
  std::this_thread::sleep_for(400ms);
  EXPECT_GE(listener.seconds_since_last_input().value_or(-1.0), 0.35);
  std::optional<double> seconds;
  for (int i = 0; i < 100 && !(seconds && *seconds < 0.3); ++i) {
    ASSERT_TRUE(platform_->keyboard().key(platform::NamedKey::Right, platform::KeyAction::Click));
    std::this_thread::sleep_for(50ms);
    seconds = listener.seconds_since_last_input();
  }
  ASSERT_TRUE(seconds && *seconds < 0.3) << "the press was not seen";
  EXPECT_GE(*seconds, 0.0);
}

// The self-test's wait for its window reads the title of the front window from X11.
TEST_F(FieldX11, FrontWindowTitleContains) {
  command("focus view");
  auto& desktop = platform_->desktop();
  bool found = false;
  for (int i = 0; i < 50 && !found; ++i) {
    found = learn::window_title_contains(desktop, "test text window");
    if (!found) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(found) << text_range::focused_window_title(desktop).value_or("(no title)");
  EXPECT_TRUE(learn::window_title_contains(desktop, "Vireth test text window"));
  EXPECT_FALSE(learn::window_title_contains(desktop, "Vireth test text window 2"));
  EXPECT_FALSE(learn::window_title_contains(desktop, "vireth test text window"));
  EXPECT_FALSE(learn::window_title_contains(desktop, ""));
}

TEST_F(FieldX11, PasswordEntryIsRefused) {
  command("focus password");
  const auto field = focused_field("secure");
  ASSERT_TRUE(std::holds_alternative<std::string>(field));
  EXPECT_EQ(std::get<std::string>(field), "secure");
  command("focus view");
  EXPECT_TRUE(std::holds_alternative<text_range::FocusedField>(focused_field()));
}

// Formatting chords on Linux: the names a window's application goes by give the formatting
// profile of the same application elsewhere, Linux-only editors (the GTK test window among them)
// are plain, and each chord reaches the desktop with Control for Command and Alt for Option. The
// chords are grabbed, so the test window never sees them.
TEST_F(FieldX11, LinuxApplicationsGetTheirFormattingChords) {
  constexpr std::uint32_t kCtrl = 0x84, kAlt = 0x108, kShift = 0x42;
  constexpr std::uint8_t kB = 1, kI = 8, kX = 23, kNum1 = 27, kNum5 = 31, kBackslash = 75;
  const struct {
    const char* what;
    platform::linux_impl::LinuxAppNames names;
    std::optional<std::string> title;
    std::string_view profile;
    int style;  // -1: no chord looked at
    std::string_view chord;
    platform::KeyChord linux_chord;
  } cases[] = {
      {"Slack", {"", "Slack", "slack", "slack"}, std::nullopt, "slack", 3, "Cmd+Shift+X", {kCtrl | kShift, kX}},
      {"Teams for Linux", {"", "teams-for-linux", "teams-for-linux", "teams-for-linux"}, std::nullopt, "teams", 4, "Cmd+Option+1",
       {kCtrl | kAlt, kNum1}},
      {"Notion", {"", "notion-app", "notion-app", "notion-app"}, std::nullopt, "notion", 6, "Cmd+Option+5", {kCtrl | kAlt, kNum5}},
      {"Obsidian", {"md.obsidian.Obsidian.desktop", "obsidian", "obsidian", "obsidian"}, std::nullopt, "obsidian", 1, "Cmd+I",
       {kCtrl, kI}},
      {"WhatsApp", {"com.github.xeco23.WasIstLos.desktop", "", "", ""}, std::nullopt, "whatsapp", -1, "", {}},
      {"Chrome on a Docs page", {"", "Google-chrome", "google-chrome", "chrome"}, "Notes - Google Docs - Google Chrome",
       "google docs", 8, "Cmd+\\", {kCtrl, kBackslash}},
      {"Firefox on Gmail", {"firefox.desktop", "firefox", "Navigator", "firefox"}, "Inbox - Gmail - Mozilla Firefox", "gmail", 0,
       "Cmd+B", {kCtrl, kB}},
      {"VS Code", {"", "Code", "code", "code"}, std::nullopt, "plain", -1, "", {}},
      {"Cursor", {"", "Cursor", "cursor", "cursor"}, std::nullopt, "plain", -1, "", {}},
      {"gedit", {"org.gnome.gedit", "Gedit", "gedit", "gedit"}, std::nullopt, "plain", -1, "", {}},
      {"GNOME Text Editor", {"org.gnome.TextEditor", "gnome-text-editor", "gnome-text-editor", "gnome-text-editor"},
       std::nullopt, "plain", -1, "", {}},
  };
  const auto no_page = []() -> std::optional<std::string> { return std::nullopt; };
  auto& keys = platform_->key_listener();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = platform::linux_impl::table_app_id(c.names).value_or(c.names.executable);
    const auto& profile = command::app_format_shortcut(id, c.title, no_page);
    EXPECT_EQ(profile.name, c.profile);
    if (c.style < 0) continue;
    ASSERT_EQ(profile.chords[c.style], std::optional<std::string_view>(c.chord));
    std::atomic<int> pressed = 0;
    ASSERT_TRUE(keys.grab(c.linux_chord, [&](platform::ChordState s) { pressed += s == platform::ChordState::Pressed; }));
    ASSERT_TRUE(textops::send_chord_text(platform_->keyboard(), c.chord));
    for (int i = 0; i < 200 && pressed.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pressed.load(), 1);
    EXPECT_TRUE(keys.ungrab(c.linux_chord));
  }
  // The test window itself, as the desktop reports the focused application.
  const auto focus = textops::get_focused_element_role(platform_->desktop());
  ASSERT_TRUE(focus.has_value());
  EXPECT_EQ(command::app_format_shortcut(focus->app.bundle_id, focus->app.window_title, no_page).name, "plain");
}

// The GTK compose window (To row, Subject entry, message body): the Write command's compose step
// fills body and Subject through the clipboard and AT-SPI and leaves the caret in the To box.
class ComposeX11 : public TestWindowSuite {
 protected:
  class NoInputWorld final : public command::InsertionWorld {
   public:
    runtime::Clock& clock() override { return runtime::steady_clock(); }
    std::optional<std::int32_t> front_pid() override { return std::nullopt; }
    bool event_tap_running() override { return false; }
    std::optional<command::Instant> last_user_input_instant() override { return std::nullopt; }
    std::uint8_t seconds_since_user_input(command::Instant) override { return 0; }
  };

  static void SetUpTestSuite() { open_window({vireth::test_fixtures::built_program("vireth-test-textapp"), "--name=vireth-compose", "--compose"}); }
  static std::string ask(const std::string& line) {
    EXPECT_TRUE(window_->send(line));
    const auto header = window_->line();
    if (!header) return "<no answer>";
    if (!header->starts_with("TEXT ")) return *header;
    return window_->bytes(std::stoul(header->substr(5))).value_or("<cut>");
  }
  // Waits until AT-SPI reports the named element as focused.
  static bool focus_reported(const std::string& name) {
    for (int i = 0; i < 50; ++i) {
      const auto element = text_range::focused_element_with_fallback(platform_->desktop());
      if (element && element->string_attribute("AXTitle") == name) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

};

TEST_F(ComposeX11, BodySubjectAndToAreFilled) {
  ASSERT_EQ(ask("set "), "OK");
  ASSERT_EQ(ask("focus body"), "OK");
  ASSERT_TRUE(focus_reported("Message body"));
  NoInputWorld world;
  command::InsertionRecords records(world);
  textops::KeySimulatorSlot keys;
  keys.keyboard = &platform_->keyboard();
  command::write::PasteServices services{*platform_, keys, records, runtime::steady_clock(),
                                         settings::PasteMethod::CtrlV, std::chrono::milliseconds(0)};
  const std::string body = "Hi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,";
  const auto result = command::write::compose_into_mail(services, body, "Lunch on Friday", command::AppKind::Email);
  EXPECT_EQ(result, (command::write::ComposeResult{true, false, command::write::ToStatus::Focused,
                                                   command::write::SubjectStatus::Added}));
  EXPECT_EQ(ask("print"), body);
  EXPECT_EQ(ask("print subject"), "Lunch on Friday");
  EXPECT_EQ(ask("print to"), "");
  EXPECT_EQ(ask("which"), "FOCUS to");
  EXPECT_TRUE(textops::wait_for_detached_tasks(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace vireth

namespace vireth {
namespace {

// Chromium with its renderer's accessibility on, showing a local page with a focused textarea.
class ChromiumFieldX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = shared_desktop().session;
    platform_ = shared_desktop().platform;
    if (!session_->ok) return;
    const auto program = testing::find_program({"/usr/bin/chromium", "/usr/bin/chromium-browser"});
    if (!program) return;
    // A folder of this run's own: the helpers of an earlier run's browser may still be writing
    // into theirs while it is removed.
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "field-chromium-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    std::ofstream(dir_ / "page.html") << "<!doctype html><title>Notes</title>"
                                         "<textarea id=notes autofocus>hello from the page</textarea>";
    setenv("ACCESSIBILITY_ENABLED", "1", 1);  // the browser joins the accessibility bus only when asked
    browser_ = new testing::Child();
    started_ = browser_->start({*program, "--no-sandbox", "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                                "--force-renderer-accessibility", "--password-store=basic",
                                "--user-data-dir=" + (dir_ / "profile").string(), "file://" + (dir_ / "page.html").string()},
                               false, -1, (dir_ / "browser.out").string());
  }
  // Whether the browser still runs, and the end of its output (kept in a file: a browser left
  // running would otherwise hold the test's output open).
  static std::string browser_state() {
    std::string state = "the browser is running";
    if (const auto status = browser_->wait_exit(std::chrono::milliseconds(20))) {
      state = "the browser has exited with status " + std::to_string(*status);
    } else if (browser_->pid() <= 0) {
      state = "the browser was ended by a signal";
    }
    std::ifstream in(dir_ / "browser.out", std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 3000;
    return state + "; its output ends:\n" + (out.size() > kTail ? out.substr(out.size() - kTail) : out);
  }
  static void TearDownTestSuite() {
    delete browser_;
    std::error_code ignored;  // best effort: the browser's helpers may not have gone yet
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    ASSERT_TRUE(started_) << "chromium did not start";
  }
  static int ignore_x_error(Display*, XErrorEvent*) { return 0; }
  // Gives the browser's top-level window the input focus (there is no window manager). The
  // browser makes and drops windows as it starts: one gone between two requests is passed over.
  static void focus_browser() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XSync(d, False);
    auto* previous = XSetErrorHandler(ignore_x_error);
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, kids[i], pid_atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success && data) {
          XWindowAttributes attrs;
          if (count == 1 && XGetWindowAttributes(d, kids[i], &attrs) && attrs.map_state == IsViewable) {
            XRaiseWindow(d, kids[i]);
            XSetInputFocus(d, kids[i], RevertToParent, CurrentTime);
          }
          XFree(data);
        }
      }
      if (kids) XFree(kids);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline testing::Child* browser_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  static inline std::filesystem::path dir_;
  static inline bool started_ = false;
};

TEST_F(ChromiumFieldX11, TextareaAndAddressBar) {
  // Each wait ends well within the program's time limit (a read that fails may itself take
  // seconds), so that a failure says what the browser was doing.
  std::optional<text_range::CaretText> read;
  std::string seen;  // what the last attempt found, for the failure message
  const auto read_by = std::chrono::steady_clock::now() + 75s;
  while (!(read && read->text == u"hello from the page") && std::chrono::steady_clock::now() < read_by) {
    focus_browser();
    auto field = text_range::read_focused_field(platform_->desktop());
    if (auto* f = std::get_if<text_range::FocusedField>(&field)) {
      seen = f->bundle_id + " " + f->element->string_attribute("AXRole").value_or("?");
      read = text_range::read_text_near_caret(*f->element, 200, 200);
      seen += read ? " with " + std::to_string(read->text.size()) + " units of text" : " with no text";
    } else {
      seen = std::get<std::string>(field);
    }
    if (!(read && read->text == u"hello from the page")) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(read && read->text == u"hello from the page")
      << "the page's textarea was not read through AT-SPI; the last read found: " << seen << "; " << browser_state();
  EXPECT_TRUE(read->reaches_start);
  EXPECT_TRUE(read->reaches_end);
  runtime::ManualClock clock;
  EXPECT_FALSE(text_range::focused_field_is_address_bar(platform_->desktop()));

  // Ctrl+L moves the focus to the address bar.
  auto& keys = platform_->keyboard();
  ASSERT_TRUE(keys.key(platform::NamedKey::Command, platform::KeyAction::Press));
  std::uint16_t l_code = 0;
  for (const auto& [ch, code] : keys.us_key_codes()) {
    if (ch == U'l') l_code = code;
  }
  ASSERT_TRUE(keys.key(platform::RawKeyCode{l_code}, platform::KeyAction::Click));
  ASSERT_TRUE(keys.key(platform::NamedKey::Command, platform::KeyAction::Release));
  text_range::ReadBack outcome = std::string("none");
  const auto moved_by = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < moved_by) {
    outcome = text_range::enable_app_reading(platform_->desktop(), clock, u"hello");
    if (auto* o = std::get_if<std::string>(&outcome); o && *o == "address_bar") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << browser_state();
  EXPECT_EQ(std::get<std::string>(outcome), "address_bar") << browser_state();
}

// A compose test page in a new window of the same browser: its boxes read back through AT-SPI by
// sort, the focused body's kind, and the window closed with Ctrl+W once it is in front.
TEST_F(ChromiumFieldX11, ComposePageReadBack) {
  const auto program = testing::find_program({"/usr/bin/chromium", "/usr/bin/chromium-browser"});
  ASSERT_TRUE(program);
  const std::string page = std::string(VIRETH_COMPOSE_PAGES) + "/prefilled.html";
  const std::string title = "Vireth compose - filled in";
  testing::Child opener;
  ASSERT_TRUE(opener.start({*program, "--no-sandbox", "--user-data-dir=" + (dir_ / "profile").string(), "--new-window",
                            "file://" + page},
                           false, -1, (dir_ / "opener.out").string()));
  class Inline final : public runtime::MainThread {
   public:
    void post(std::function<void()> f) override { f(); }
  } main;
  learn_selftest::SelftestHost host{.platform = platform_, .main_thread = &main};
  auto& desktop = platform_->desktop();
  std::optional<std::int32_t> pid;
  const auto shown_by = std::chrono::steady_clock::now() + 40s;
  while (!pid && std::chrono::steady_clock::now() < shown_by) {
    focus_browser();
    const auto front = learn_selftest::focused_window_title(desktop);
    const auto owner = desktop.front_window_owner();
    if (front && front->find(title) != std::string::npos && owner && owner->pid > 0 &&
        learn_selftest::fields_by_name(host, owner->pid, "subject") == std::vector<std::string>{"Weekly notes"})
      pid = owner->pid;
    else
      std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(pid) << "the compose page did not come to the front; " << browser_state();
  EXPECT_EQ(learn_selftest::fields_by_name(host, *pid, "to"), std::vector<std::string>{"wendal@example.com"});
  EXPECT_EQ(learn_selftest::fields_by_name(host, *pid, "body"), std::vector<std::string>{""});
  // The multi-line body box is a text area too.
  EXPECT_EQ(learn_selftest::fields_by_name(host, *pid, "textarea"), std::vector<std::string>{""});
  EXPECT_EQ(learn_selftest::focused_field_kind(host, *pid), learn_selftest::FocusedFieldKind::Body);
  EXPECT_EQ(learn_selftest::focus_in_recipient(host, *pid), false);
  learn_selftest::close_page_window(host, title);
  const auto closed_by = std::chrono::steady_clock::now() + 10s;
  std::optional<std::string> front = title;
  while (front && front->find(title) != std::string::npos && std::chrono::steady_clock::now() < closed_by) {
    std::this_thread::sleep_for(100ms);
    front = learn_selftest::focused_window_title(desktop);
  }
  EXPECT_TRUE(!front || front->find(title) == std::string::npos) << "Ctrl+W left the page open";
}

}  // namespace
}  // namespace vireth


namespace vireth {
namespace {

// A dictation "pasted" into the GTK text view and corrected there by XTest typing ends as a
// learned entry in history.db: the learn session finds the text, the watcher hears the view's
// text changes through AT-SPI, and the timer thread hands the user's edit to the decision.
TEST_F(FieldX11, UsersCorrectionIsLearned) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("field-learn-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Removed last, once the watcher's timer thread and the learning's writers below are gone: the
  // decision may still be writing history.db when the entry shows.
  struct RemovedAtEnd {
    std::filesystem::path dir;
    ~RemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } removed_at_end{dir};
  const auto db_path = dir / "history.db";
  {
    auto db = history_db::open_history_db(db_path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(history::migrate_to_latest(db->get()));
    ASSERT_EQ(sqlite3_exec(db->get(), "INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count) VALUES (5, 1, 4)",
                           nullptr, nullptr, nullptr), SQLITE_OK);
  }
  dictionary::DictionaryManager manager(db_path, [] {});
  events::EventBus bus;
  learn::FixStore store(manager, bus, [] { return learn::FixSettings{}; });
  learn::DictationSaves saves;
  saves.add_pair(5, 5);
  auto host = std::make_shared<learn::LearnOutcomes>(store, db_path, saves, nullptr, learn::ProofSurface{});
  settings::SettingsStore settings{settings::StoreContext{dir / "settings", {}, 1, nullptr}};
  auto& clock = runtime::steady_clock();
  docs_reader::DocsReader docs{platform_->desktop(), platform_->key_listener(), clock, settings};
  learn::FieldWatcher watcher(platform_->desktop(), platform_->key_listener(), clock);
  textops::clear_last_sent_input();

  command("focus view");
  const std::string typed = "I met zorblad today";
  command("set Notes: " + typed);
  ASSERT_TRUE(std::holds_alternative<text_range::FocusedField>(focused_field()));
  learn::LearnSessionServices services{platform_->desktop(), clock, settings, watcher, docs, host};
  for (int i = 0; i < 5 && watcher.sessions() == 0; ++i) {
    learn::start_learn_session(services, learn::LearnSessionRequest{typed, clock.now(), 5});
  }
  ASSERT_EQ(watcher.sessions(), 1u) << "the pasted text was not followed";

  // The user's correction: " today" and "zorblad" taken back, "Zorblat today" typed.
  for (int i = 0; i < 13; ++i) ASSERT_TRUE(platform_->keyboard().key(platform::NamedKey::Backspace, platform::KeyAction::Click));
  ASSERT_TRUE(platform_->keyboard().enter_text("Zorblat today"));

  std::vector<dictionary::DictionaryEntry> entries;
  for (int i = 0; i < 300 && entries.empty(); ++i) {  // the decision comes 1.5 s after the last change
    std::this_thread::sleep_for(100ms);
    auto db = history_db::open_history_db(db_path);
    ASSERT_TRUE(db);
    auto listed = dictionary::list_entries(db->get());
    ASSERT_TRUE(listed);
    entries = *listed;
  }
  ASSERT_EQ(entries.size(), 1u) << "nothing was learned";
  EXPECT_EQ(entries[0].wrong, "zorblad");
  EXPECT_EQ(entries[0].right, "Zorblat");
}

}  // namespace
}  // namespace vireth
