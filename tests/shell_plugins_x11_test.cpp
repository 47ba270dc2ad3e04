// The file dialogs as a user meets them in the real program, on the desktop session of the other
// desktop tests: Settings › Dictionary's words exported to a file typed into the desktop's file
// chooser and imported back from it, and a History transcript saved to a file chosen the same way.
// The chooser is driven with the keyboard through XTest (the path typed, then Enter), the pages
// through AT-SPI; every step is photographed into the test's temporary folder ("file-dialogs/").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_session.h"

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
    std::this_thread::sleep_for(500ms);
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

}  // namespace
}  // namespace vireth
