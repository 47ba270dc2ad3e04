// The card self-test on a desktop: `vireth --learn-selftest card` (two rounds) on the Linux
// platform under an X11 session with a window manager, the program's own pages in its windows, the
// test voice installed beside it and its audio on the tests' own sound server, and the test
// application as the default application of rich-text files, so that the card document opens in
// it through the desktop. Every card action the test attempts passes in both rounds, the inserted
// answers are in the document, and a picture of the card is kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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


TEST(CardSelftestDesktop, EveryCardActionPassesAgainstTheRichTextEditor) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path shot = fs::path(::testing::TempDir()) / "card-selftest-card.png";  // kept
  const fs::path home = fs::path("/tmp") / ("vireth-cst-" + std::to_string(::getpid()));  // short: sockets live inside
  testing::use_own_home(home);
  for (const auto& d : {home / "tmp", home / "data" / "applications"}) fs::create_directories(d);
  testing::make_test_editor_default(home);
  testing::Child window_manager;
  ASSERT_TRUE(window_manager.start({"/usr/bin/openbox", "--sm-disable"}, false, -1, (home / "openbox.out").string()));
  std::this_thread::sleep_for(500ms);
  auto server = platform::testing::SoundServer::start(home / "sound");
  ASSERT_TRUE(server.has_value()) << server.error();
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  setenv("VIRETH_AUDIO", "pulse", 1);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  setenv("VIRETH_SELFTEST_CARD_ROUNDS", "2", 1);
  for (const char* name : {"VIRETH_PAGE_HOST", "VIRETH_LOG", "VIRETH_LEARN_SELFTEST", "VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_CARD_ONLY"})
    unsetenv(name);
  const auto program = testing::installed_program(home / "app");
  const fs::path out = home / "vireth.out";
  testing::Child vireth;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(vireth.start({program.string(), "--learn-selftest", "card"}, false, -1, out.string()));

  // The card of round 1's first step, a moment after the warm-up.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  if (testing::wait_for_text(out, "Card self-test: card page ready=", 0, 120s)) {
    std::this_thread::sleep_for(900ms);
    EXPECT_TRUE(testing::save_screen(x, shot));
    std::printf("card screenshot: %s\n", shot.c_str());
  }
  const auto status = vireth.wait_exit(240s);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string printed = testing::read_whole_file(out.string());
  ASSERT_EQ(status, 0) << printed;
  auto lines = testing::selftest_result_lines(printed);
  std::erase(lines, "");
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  std::printf("card self-test: %.1f s\n", seconds);
  ASSERT_EQ(lines.size(), 4U) << printed;
  EXPECT_TRUE(lines[0].starts_with("item1 kept=")) << lines[0];
  EXPECT_EQ(lines[1], "Card self-test: target=textedit rounds=2");
  EXPECT_EQ(lines[2], "Card self-test: card page ready=true");
  EXPECT_EQ(lines[3],
            "Card self-test: copy 2/2, thread_insert 2/2, insert 2/2, option_insert 2/2, minimise 2/2, pill_back 2/2, "
            "discard 2/2, undo 2/2, listen 2/2, stop 2/2, key_copy 2/2, key_return 2/2, search_web not_run, "
            "translate_online not_run, look_up_online not_run");
  for (const std::string_view warning : {"Gtk-WARNING", "Gtk-CRITICAL", "GLib-WARNING", "GLib-CRITICAL", "GLib-GObject"})
    EXPECT_EQ(printed.find(warning), std::string::npos) << warning << " in:\n" << printed;

  // The document the editor still shows in front holds what the card inserted.
  auto platform = platform::make_linux_platform();
  const auto document = learn_selftest::read_focused_text_by_ranges(platform->desktop());
  ASSERT_TRUE(document) << "the document's text cannot be read";
  for (const std::string_view inserted : {"Card check thread 1 zq1x6.", "Card check insert 2 zq2x6.", "Card check option1 1 zq1x7.",
                                          "Card check option2 2 zq2x7.", "Card check keys 2 zq2x4."})
    EXPECT_NE(document->find(inserted), std::string::npos) << inserted << " not in: " << *document;
  if (const auto owner = platform->desktop().front_window_owner(); owner && owner->pid > 0 && owner->pid != ::getpid())
    ::kill(static_cast<pid_t>(owner->pid), SIGTERM);
  XCloseDisplay(x);
  fs::remove_all(home);
}

}  // namespace
}  // namespace vireth
