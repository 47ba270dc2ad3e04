// The file dialogs as a user meets them in the real program, on the desktop session of the other
// desktop tests: Settings › Dictionary's words exported to a file typed into the desktop's file
// chooser and imported back from it, a History transcript saved to a file chosen the same way, and
// the answer card moved by its grip.
// The chooser is driven with the keyboard through XTest (the path typed, then Enter), the pages
// through AT-SPI; every step is photographed into the test's temporary folder ("file-dialogs/").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_session.h"
#include "history/history_manager/answers.h"

namespace vireth {
namespace {

using namespace desktop_session;
using testing::named;
using testing::Page;
using testing::press;

class ShellPluginsDesktop : public DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    // A chooser that closes while its name is being read is a window that has gone, not a fault.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    user_.emplace(display_);
    shots_ = fs::path(::testing::TempDir()) / "file-dialogs";
    fs::create_directories(shots_);
    chosen_ = home_ / "chosen";
    fs::create_directories(chosen_);
    ASSERT_EQ(second_launch(""), 0);  // the main window, as a second launch shows it
    ASSERT_TRUE(testing::wait_for_window(display_, "Vireth")) << said_since();
  }
  void TearDown() override {
    user_.reset();
    if (display_) XCloseDisplay(display_);
    DesktopSession::TearDown();
  }

  void photograph(const std::string& name) const { user_->shoot(shots_ / (name + ".png")); }

  // Answers the file chooser titled `title` with `path`, as a user types it: in a save dialog over
  // the proposed name, in an open dialog into the location field (Ctrl+L); then Enter. Whether the
  // chooser was shown and has gone.
  ::testing::AssertionResult choose(const char* title, const fs::path& path, const std::string& shot) {
    const Window dialog = testing::wait_for_window(display_, title);
    if (!dialog) return ::testing::AssertionFailure() << "no file chooser titled \"" << title << "\"\n" << said_since();
    activate(display_, dialog);
    if (!focused_in(dialog)) return ::testing::AssertionFailure() << "the file chooser did not take the keyboard";
    user_->key(XK_Control_L, true);
    user_->tap(std::string_view(title) == "Save File" ? XK_a : XK_l);
    user_->key(XK_Control_L, false);
    user_->type(path.string());
    photograph(shot);
    user_->tap(XK_Return);
    for (int i = 0; i < 200; ++i) {
      if (!testing::window_named(display_, DefaultRootWindow(display_), title)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(50ms);
    }
    return ::testing::AssertionFailure() << "the file chooser did not close on Enter";
  }

  // Whether the keyboard focus is in `w` (the window or one inside it), waited for at most 10 s.
  bool focused_in(Window w) const {
    for (int i = 0; i < 200; ++i) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      for (Window at = focus; at && at != PointerRoot;) {
        if (at == w) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        at = parent == root ? 0 : parent;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  Display* display_ = nullptr;
  std::optional<testing::DesktopUser> user_;
  fs::path shots_;
  fs::path chosen_;
};

TEST_F(ShellPluginsDesktop, DictionaryWordsExportedToAChosenFileComeBackByImport) {
  ASSERT_GE(atspi_init(), 0);  // 1 when an earlier test began it
  ASSERT_TRUE(press(named("Settings")));
  ASSERT_TRUE(press([](AtspiRole role, std::string_view name) { return role == ATSPI_ROLE_PAGE_TAB && name == "Dictionary"; }));
  const std::vector<std::string> words = {"Intendo", "Zorblax"};
  for (const auto& word : words) {
    ASSERT_TRUE(testing::focus(named("Add a name, brand or term\u2026"))) << "no field to add a word:\n" << Page().text();
    user_->type(word);
    ASSERT_TRUE(press(named("Add")));
    std::string lower = word;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(testing::wait_shown({lower}).find(word), std::string::npos) << word << " is not listed";
  }

  const auto file = chosen_ / "words.json";
  ASSERT_TRUE(press(named("Export words")));
  ASSERT_TRUE(choose("Save File", file, "01-export-chooser"));
  const auto exported = testing::wait_shown({"exported 2 words"});
  photograph("02-exported");
  ASSERT_NE(exported.find("Exported 2 words."), std::string::npos) << exported << "\n" << said_since();
  ASSERT_TRUE(fs::exists(file)) << said_since();
  const auto text = read_file(file);
  for (const auto& word : words) EXPECT_NE(text.find("\"" + word + "\""), std::string::npos) << text;

  // The words go (their toasts name them a while longer), and come back from the file.
  const auto listed = [&] {
    return std::ranges::any_of(words, [](const std::string& word) { return Page().holds(named("Delete " + word)); });
  };
  for (const auto& word : words) ASSERT_TRUE(press(named("Delete " + word))) << "no Delete for " << word;
  for (int i = 0; i < 100 && listed(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(listed()) << "the deleted words are still listed";
  ASSERT_TRUE(press(named("Import words")));
  ASSERT_TRUE(choose("Open File", file, "03-import-chooser"));
  const auto imported = testing::wait_shown({"added 2 words", "intendo", "zorblax"});
  photograph("04-imported");
  EXPECT_NE(imported.find("Added 2 words."), std::string::npos) << imported << "\n" << said_since();
  for (const auto& word : words) EXPECT_TRUE(Page().holds(named("Delete " + word))) << word << " did not come back:\n" << imported;
}

TEST_F(ShellPluginsDesktop, AHistoryTranscriptIsSavedToAChosenFile) {
  ASSERT_GE(atspi_init(), 0);  // 1 when an earlier test began it
  ASSERT_NO_FATAL_FAILURE(dictate("hello world this is a test"));
  const auto dictated = rows();
  ASSERT_FALSE(dictated.empty());
  const auto said = dictated.back().transcription_text;
  ASSERT_FALSE(said.empty()) << said_since();

  ASSERT_TRUE(press(named("History")));
  ASSERT_TRUE(press(named("Download this transcript"))) << "no download button in History:\n" << Page().text();
  ASSERT_TRUE(press(named("Plain text (.txt)"))) << "no format menu";
  const auto file = chosen_ / "transcript.txt";
  ASSERT_TRUE(choose("Save File", file, "05-transcript-chooser"));
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
  photograph("06-transcript-saved");
  ASSERT_TRUE(fs::exists(file)) << said_since();
  EXPECT_NE(read_file(file).find(said), std::string::npos) << read_file(file);
}

// The middle of the minimised card's grip on the screen, read through AT-SPI: the pill's grip is
// a picture 10 px wide that stands 6 px before its bring-back button (the card's window shares its
// title with the main window). None while no pill is shown.
std::optional<std::pair<int, int>> grip_middle() {
  std::optional<std::pair<int, int>> middle;
  const auto bring_back = [](AtspiRole, std::string_view name) { return name.starts_with("Bring back the answer:"); };
  (void)testing::on_element(bring_back, [&](AtspiAccessible* button) {
    AtspiComponent* component = atspi_accessible_get_component_iface(button);
    if (!component) return false;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    if (r && r->width > 0) middle = std::pair{r->x - 6 - 5, r->y + r->height / 2};
    g_free(r);
    return middle.has_value();
  }, 20s);
  return middle;
}

TEST_F(ShellPluginsDesktop, TheAnswerCardMovesWhenDraggedByItsGrip) {
  ASSERT_GE(atspi_init(), 0);  // 1 when an earlier test began it
  // An answer of an earlier day in History, continued on the card.
  {
    settings::SettingsStore store(settings::StoreContext{
        data(), {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
    ASSERT_TRUE(store.load_settings_at_start().has_value());
    events::EventBus bus;
    history::HistoryManager manager({data() / "history.db", data() / "recordings", data() / "recovery"}, store, bus);
    const std::vector<history::AnswerTurn> turn = {{"what is the capital of peru", "Lima is the capital of Peru.", 0}};
    ASSERT_TRUE(history::save_answer_entry(manager, "answer", turn[0].question, turn[0].answer, history::answer_thread_text(turn)));
  }
  // History reads its rows again each time it opens (the row was written by this process, whose
  // news the program does not hear).
  ASSERT_TRUE(press(named("Home")));
  ASSERT_TRUE(press(named("History")));
  ASSERT_NE(testing::wait_shown({"lima is the capital"}).find("Lima"), std::string::npos) << "the answer is not in History";
  ASSERT_TRUE(press(named("Continue the conversation"))) << "no Continue in History:\n" << Page().text();
  ASSERT_TRUE(press(named("Minimise"))) << "the card did not open:\n" << Page().text();
  const auto before = grip_middle();
  photograph("07-card-before-drag");
  ASSERT_TRUE(before) << "the minimised card shows no grip:\n" << Page().text() << "\n" << said_since();

  // Pressed on the grip, moved up and to the left with the button down, 10 px at a time (the card
  // opens at the bottom right, where the window manager keeps it from leaving the screen), let go.
  // The window manager moves the card from the moment the shell hands it over, which a busy
  // machine can make late: the pointer stirs by the grip until the card follows it, then goes on,
  // and the card follows for most of the way, not all of it.
  constexpr int kSteps = 30, kStep = 10;
  XTestFakeMotionEvent(display_, -1, before->first, before->second, CurrentTime);
  user_->sync();
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  user_->sync();
  const auto taken_by = std::chrono::steady_clock::now() + 15s;
  for (int stir = 1; std::chrono::steady_clock::now() < taken_by; ++stir) {
    XTestFakeMotionEvent(display_, -1, before->first - stir % 2, before->second - stir % 2, CurrentTime);
    user_->sync();
    std::this_thread::sleep_for(100ms);
    if (const auto now = grip_middle(); now && *now != *before) break;
  }
  for (int step = 1; step <= kSteps; ++step) {
    XTestFakeMotionEvent(display_, -1, before->first - step * kStep, before->second - step * kStep, CurrentTime);
    user_->sync();
    std::this_thread::sleep_for(30ms);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  user_->sync();
  std::optional<std::pair<int, int>> after;
  for (int i = 0; i < 20; ++i) {
    after = grip_middle();
    if (after && *after != *before) break;
    std::this_thread::sleep_for(250ms);
  }
  photograph("08-card-after-drag");
  ASSERT_TRUE(after);
  for (const int moved : {after->first - before->first, after->second - before->second}) {
    EXPECT_LE(moved, -kSteps * kStep / 3) << "the card did not follow its grip\n" << said_since();
    EXPECT_GE(moved, -kSteps * kStep - 20) << "the card went further than the pointer";
  }
}

}  // namespace
}  // namespace vireth
