// The card self-tests on a desktop: `vireth --learn-selftest card`, and `chips,readstop` (two rounds each) on the Linux
// platform under an X11 session with a window manager, the program's own pages in its windows, the
// test voice installed beside it and its audio on the tests' own sound server, and the test
// application as the default application of rich-text files, so that the card document opens in
// it through the desktop. Every card action the test attempts passes in both rounds, the document
// holds the inserted answers joined as a dictation's would be, and a picture of the card is kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "default_editor.h"
#include "installed_program.h"
#include "platform/linux.h"
#include "sound_server.h"
#include "startup/learn_selftest/keys.h"
#include "vireth_child.h"
#include "x11_screen.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// The desktop of one program start: the X11 session with its window manager, a home of its own
// with the test editor as the default application of rich-text files, the tests' sound server, and
// the program started for `selection` with two rounds per test.
class CardDesktop {
 public:
  explicit CardDesktop(const std::string& tag)
      : home_(fs::path("/tmp") / ("vireth-" + tag + "-" + std::to_string(::getpid()))) {}  // short: sockets live inside
  ~CardDesktop() {
    if (x_) XCloseDisplay(x_);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Everything up to the program's start; an empty text when it went well.
  std::string start(const std::string& selection, const std::string& only = "") {
    if (!session_.ok) return session_.error;
    testing::use_own_home(home_);
    for (const auto& d : {home_ / "tmp", home_ / "data" / "applications"}) fs::create_directories(d);
    testing::make_test_editor_default(home_);
    if (!window_manager_.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home_ / "openbox.out").string()))
      return "no window manager";
    std::this_thread::sleep_for(500ms);
    server_ = platform::testing::SoundServer::start(home_ / "sound");
    if (!server_) return server_.error();
    setenv("TMPDIR", (home_ / "tmp").c_str(), 1);
    setenv("VIRETH_AUDIO", "pulse", 1);
    setenv("VIRETH_UPDATE_CHECKS", "off", 1);
    setenv("VIRETH_SELFTEST_CARD_ROUNDS", "2", 1);
    for (const char* name : {"VIRETH_PAGE_HOST", "VIRETH_LOG", "VIRETH_LEARN_SELFTEST", "VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_CARD_ONLY"})
      unsetenv(name);
    if (!only.empty()) setenv("VIRETH_SELFTEST_CARD_ONLY", only.c_str(), 1);
    const auto program = testing::installed_program(home_ / "app");
    started_ = std::chrono::steady_clock::now();
    if (!vireth_.start({program.string(), "--learn-selftest", selection}, false, -1, out().string())) return "vireth did not start";
    x_ = XOpenDisplay(nullptr);
    return x_ ? "" : "no display";
  }
  // Once `text` is printed, waits `after` and keeps a picture of the screen as `name`.
  void shoot_after(std::string_view text, std::chrono::milliseconds after, const std::string& name) {
    const fs::path shot = fs::path(::testing::TempDir()) / name;  // kept
    if (!testing::wait_for_text(out(), text, 0, 120s)) return;
    std::this_thread::sleep_for(after);
    EXPECT_TRUE(testing::save_screen(x_, shot));
    std::printf("screenshot: %s\n", shot.c_str());
  }
  // The exit status, what the program printed, and its result lines (printed here too).
  std::optional<int> wait_exit(std::chrono::seconds limit, const std::string& what) {
    const auto status = vireth_.wait_exit(limit);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    printed = testing::read_whole_file(out().string());
    lines = testing::selftest_result_lines(printed);
    std::erase(lines, "");
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::printf("%s: %.1f s\n", what.c_str(), seconds);
    return status;
  }
  // The whole start: the program ended well within `limit` and printed `count` result lines, item
  // 1's first; a picture kept as `shot` a moment (`after`) once `shown` was printed.
  void run(const std::string& selection, std::string_view shown, std::chrono::milliseconds after, const std::string& shot,
           std::chrono::seconds limit, std::size_t count) {
    ASSERT_EQ(start(selection), "");
    shoot_after(shown, after, shot);
    const auto status = wait_exit(limit, selection);
    ASSERT_EQ(status, 0) << printed;
    ASSERT_EQ(lines.size(), count) << printed;
    EXPECT_TRUE(lines[0].starts_with("item1 kept=")) << lines[0];
  }
  void expect_no_toolkit_warnings() const {
    for (const std::string_view warning : {"Gtk-WARNING", "Gtk-CRITICAL", "GLib-WARNING", "GLib-CRITICAL", "GLib-GObject"})
      EXPECT_EQ(printed.find(warning), std::string::npos) << warning << " in:\n" << printed;
  }
  // Ends the editor the card document was opened in, when it is still in front.
  static void end_editor_in_front(platform::Platform& platform) {
    if (const auto owner = platform.desktop().front_window_owner(); owner && owner->pid > 0 && owner->pid != ::getpid())
      ::kill(static_cast<pid_t>(owner->pid), SIGTERM);
  }

  std::string printed;
  std::vector<std::string> lines;

 private:
  fs::path out() const { return home_ / "vireth.out"; }

  testing::X11Session session_;
  fs::path home_;
  testing::Child window_manager_;
  std::expected<std::unique_ptr<platform::testing::SoundServer>, std::string> server_ = std::unexpected(std::string("not started"));
  testing::Child vireth_;
  std::chrono::steady_clock::time_point started_;
  Display* x_ = nullptr;
};

TEST(CardSelftestDesktop, EveryCardActionPassesAgainstTheRichTextEditor) {
  CardDesktop desktop("cst");
  // The card of round 1's first step, a moment after the warm-up.
  desktop.run("card", "Card self-test: card page ready=", 900ms, "card-selftest-card.png", 240s, 4);
  if (::testing::Test::HasFatalFailure()) return;
  const auto& lines = desktop.lines;
  EXPECT_EQ(lines[1], "Card self-test: target=textedit rounds=2");
  EXPECT_EQ(lines[2], "Card self-test: card page ready=true");
  EXPECT_EQ(lines[3],
            "Card self-test: copy 2/2, thread_insert 2/2, insert 2/2, option_insert 2/2, minimise 2/2, pill_back 2/2, "
            "discard 2/2, undo 2/2, listen 2/2, stop 2/2, key_copy 2/2, key_return 2/2, search_web not_run, "
            "translate_online not_run, look_up_online not_run");
  desktop.expect_no_toolkit_warnings();

  // The document the editor still shows in front, empty at the start, holds what the card inserted,
  // each answer joined to the one before it by a space, and nothing else.
  auto platform = platform::make_linux_platform();
  const auto document = learn_selftest::read_focused_text_by_ranges(platform->desktop());
  ASSERT_TRUE(document) << "the document's text cannot be read";
  EXPECT_EQ(*document,
            "Card check thread 1 zq1x6. Card check insert 1 zq1x6. Card check option1 1 zq1x7. Card check keys 1 zq1x4. "
            "Card check thread 2 zq2x6. Card check insert 2 zq2x6. Card check option2 2 zq2x7. Card check keys 2 zq2x4.");
  CardDesktop::end_editor_in_front(*platform);
}

// The chips test and the read-aloud stop test in one start: every chip clicked with the pointer
// reads back in both rounds, and reading aloud with the test voice stops by each of the three ways.
TEST(CardSelftestDesktop, ChipsReadBackAndReadingAloudStops) {
  CardDesktop desktop("csc");
  // The first row's card with its chips.
  desktop.run("chips,readstop", "Card self-test: chips card page ready=", 1500ms, "card-selftest-chips.png", 280s, 15);
  if (::testing::Test::HasFatalFailure()) return;
  const auto& lines = desktop.lines;
  EXPECT_EQ(lines[1], "Card self-test: chips target=textedit rounds=2");
  EXPECT_EQ(lines[2], "Card self-test: chips card page ready=true");
  const std::vector<std::string> chips = {"another", "shorter", "more_formal", "warmer", "simpler", "example", "five_more", "translate"};
  for (std::size_t i = 0; i < chips.size(); ++i) EXPECT_EQ(lines[3 + i], "Card self-test: chip " + chips[i] + " 2/2");
  EXPECT_TRUE(lines[11].starts_with("Card self-test: chips 8 types, 16/16 clicks read back, click to chips back min=")) << lines[11];
  const std::vector<std::string> methods = {"esc", "shortcut", "vireth_stop"};
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const auto& line = lines[12 + i];
    EXPECT_TRUE(line.starts_with("Read-aloud stop: " + methods[i] + " within_200ms=2/2 ")) << line;
    EXPECT_TRUE(line.ends_with(" no_idle=0 not_started=0 not_run=0")) << line;
  }
  desktop.expect_no_toolkit_warnings();
  auto platform = platform::make_linux_platform();
  CardDesktop::end_editor_in_front(*platform);
}

}  // namespace
}  // namespace vireth
