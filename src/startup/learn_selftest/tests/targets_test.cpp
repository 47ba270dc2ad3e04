// The targets and window checks on the simulated desktop, and the working folder's fixtures.
#include "startup/learn_selftest/targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/sim.h"
#include "startup/learn_selftest/runner.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int32_t kOwnPid = 1;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

platform::SimApp app_with_field(std::int32_t pid, std::string title, std::int64_t window, int focused, std::vector<double> frame = {10, 20, 300, 40}) {
  std::string fields;
  for (int i = 0; i < 2; ++i) {
    const auto& f = i == 1 && focused == 1 ? frame : std::vector<double>{10, 20, 300, 40};
    fields += std::string(i ? "," : "") + R"({"role": "AXTextArea", "text": "x", "frame": [)" + std::to_string(f[0]) + "," +
              std::to_string(f[1]) + "," + std::to_string(f[2]) + "," + std::to_string(f[3]) + "]" +
              (i == focused ? R"(, "focused": true})" : "}");
  }
  auto app = platform::sim_app_from_json(R"({"pid": )" + std::to_string(pid) + R"(, "title": ")" + title +
                                         R"(", "window_number": )" + std::to_string(window) +
                                         R"(, "window": {"role": "AXWindow", "children": [)" + fields + "]}}");
  EXPECT_TRUE(app) << app.error();
  return *app;
}

class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("targets-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    host.platform = &sim.platform();
    host.clock = &clock;
    host.application_active = [this](std::chrono::milliseconds) { return active; };
  }
  void TearDown() override { fs::remove_all(folder); }
  void front(std::vector<platform::SimApp> apps) {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps = std::move(apps); s.own_pid = kOwnPid; });
  }

  platform::SimPlatform sim{platform::sim_state_in("/nonexistent")};
  runtime::ManualClock clock;
  SelftestHost host;
  std::optional<bool> active = false;
  fs::path folder;
};

TEST_F(Targets, OwnWindowInFrontHidesTheWindowBehindIt) {
  front({platform::sim_text_app(kOwnPid, "vireth", "Vireth"), platform::sim_text_app(20, "editor", "notes.txt")});
  EXPECT_EQ(focused_window_title(sim.platform().desktop()), std::nullopt);
  EXPECT_FALSE(capture_focus_snapshot(sim.platform().desktop()).has_value());
  front({platform::sim_text_app(20, "editor", "notes.txt")});
  EXPECT_EQ(focused_window_title(sim.platform().desktop()), "notes.txt");
  EXPECT_EQ(sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.messaging_timeout_ms; }), 400);
}

TEST_F(Targets, TheTitleMustHoldTheExpectedTitleAndTheApplicationMustNotBeActive) {
  struct Case {
    std::string title;
    std::string expected;
    std::optional<bool> active;
    bool in_front;
  };
  const std::vector<Case> cases = {
      {"textedit.txt", "textedit.txt", false, true},
      {"* textedit.txt - Text Editor", "textedit.txt", false, true},
      {"textedit", "textedit.txt", false, false},
      {"textedit.txt", "", false, false},
      {"textedit.txt", "textedit.txt", true, false},
      {"textedit.txt", "textedit.txt", std::nullopt, false},  // no answer counts as active
  };
  for (const auto& c : cases) {
    front({platform::sim_text_app(20, "editor", c.title)});
    active = c.active;
    const TargetFocus focus{*capture_focus_snapshot(sim.platform().desktop()), c.expected};
    EXPECT_EQ(target_in_front(host, focus, true), c.in_front) << c.title << " / " << c.expected;
  }
}

TEST_F(Targets, TheSameFieldIsTheSameElementOrOneOfEqualPlace) {
  struct Case {
    std::string name;
    platform::SimApp now;
    bool same;
  };
  front({app_with_field(20, "Doc", 7, 0)});
  const auto saved = capture_focus_snapshot(sim.platform().desktop());
  ASSERT_TRUE(saved && saved->element && saved->role);
  EXPECT_EQ(saved->role, "AXTextArea");
  EXPECT_EQ(saved->window_number, 7U);
  const std::vector<Case> cases = {
      {"the same element", app_with_field(20, "Doc", 7, 0), true},
      {"another element of equal role, position and width", app_with_field(20, "Doc", 7, 1), true},
      {"another element of another width", app_with_field(20, "Doc", 7, 1, {10, 20, 301, 40}), false},
      {"another element only of another height", app_with_field(20, "Doc", 7, 1, {10, 20, 300, 90}), true},
      {"another window", app_with_field(20, "Doc", 8, 0), false},
      {"another process", app_with_field(21, "Doc", 7, 0), false},
  };
  for (const auto& c : cases) {
    front({c.now});
    EXPECT_EQ(same_focused_field(sim.platform().desktop(), *saved), c.same) << c.name;
  }
  front({});
  EXPECT_FALSE(same_focused_field(sim.platform().desktop(), *saved));
}

TEST_F(Targets, OpeningTheFixtures) {
  struct Case {
    std::string word;
    bool opened;
    std::vector<std::string> links;
    std::optional<std::string> front;  // the title of the window in front afterwards
  };
  const auto page = "file://" + (folder / "field.html").string();
  const std::vector<Case> cases = {
      {"textedit", true, {(folder / "textedit.txt").string()}, "textedit.txt"},
      {"textedit-rich", true, {(folder / "textedit-rich.rtf").string()}, "textedit-rich.rtf"},
      {"chrome", true, {"launch google-chrome.desktop --force-renderer-accessibility --new-window " + page}, "Vireth self-test"},
      {"safari", false, {}, std::nullopt},
      {"textedit@12", false, {}, std::nullopt},
  };
  ASSERT_TRUE(make_working_folder(folder));
  for (const auto& c : cases) {
    platform::SimPlatform fresh{platform::sim_state_in("/nonexistent")};
    runtime::ManualClock waited;
    SelftestHost h{.platform = &fresh.platform(), .clock = &waited};
    EXPECT_EQ(open_learn_target(h, c.word, folder), c.opened) << c.word;
    EXPECT_EQ(fresh.state().session->opened_links(), c.links) << c.word;
    EXPECT_EQ(waited.sleeps(), (std::vector<runtime::Clock::duration>{4s})) << c.word;
    EXPECT_EQ(focused_window_title(fresh.platform().desktop()), c.front) << c.word;
  }
  EXPECT_EQ(file_text(folder / "field.html"), kFieldPage);
  EXPECT_EQ(fs::file_size(folder / "field.html"), 137U);
  EXPECT_EQ(fs::file_size(folder / "textedit.txt"), 0U);
  EXPECT_EQ(file_text(folder / "textedit-rich.rtf"), "{\\rtf1\\ansi }");
}

TEST_F(Targets, AWorkingFolderOfOthersOrAPlantedLinkIsNeverWrittenThrough) {
  const fs::path victim = folder.string() + "-victim";
  { std::ofstream(victim) << "the user's own file"; }
  ASSERT_TRUE(make_working_folder(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  fs::create_symlink(victim, folder / "textedit.txt");
  EXPECT_FALSE(write_fixture(folder, "textedit.txt", ""));
  // Nor is the link opened in the editor, where the phrases would be typed into the user's file.
  EXPECT_FALSE(open_learn_target(host, "textedit", folder));
  EXPECT_EQ(file_text(victim), "the user's own file");
  ASSERT_EQ(::stat((folder / "field.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);

  // A working folder that is a link to another folder is not used at all.
  const fs::path elsewhere = folder.string() + "-elsewhere", linked = folder.string() + "-linked";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, linked);
  EXPECT_FALSE(make_working_folder(linked));
  EXPECT_FALSE(write_fixture(linked, "field.html", kFieldPage));
  EXPECT_FALSE(fs::exists(elsewhere / "field.html"));
  for (const auto& p : {victim, elsewhere, linked}) fs::remove_all(p);
}

TEST_F(Targets, ResultFilesArePrivateAndNeverFollowALink) {
  const fs::path out = folder / "results.jsonl";
  ASSERT_TRUE(make_working_folder(folder));
  setenv(kResultFileEnv, out.c_str(), 1);
  {
    auto file = open_result_file_if_set();
    ASSERT_TRUE(file);
    std::fputs("{}\n", file.get());
  }
  { auto again = open_result_file(); ASSERT_TRUE(again); std::fputs("{}\n", again.get()); }
  EXPECT_EQ(file_text(out), "{}\n{}\n");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  fs::create_symlink(out, folder / "planted.jsonl");
  setenv(kResultFileEnv, (folder / "planted.jsonl").c_str(), 1);
  EXPECT_FALSE(open_result_file_if_set());
  unsetenv(kResultFileEnv);
  EXPECT_FALSE(open_result_file_if_set());
  setenv(kScratchEnv, folder.c_str(), 1);
  {
    auto own = open_result_file();
    ASSERT_TRUE(own);
  }
  EXPECT_TRUE(fs::exists(folder / ("ask60-" + std::to_string(::getpid()) + ".jsonl")));
  unsetenv(kScratchEnv);
}

TEST_F(Targets, TheCardTargetNamesAnEditorOrAWindowWithATitle) {
  setenv(kScratchEnv, folder.c_str(), 1);
  ASSERT_TRUE(make_working_folder(folder));
  const std::string document = "s26b-card-test-" + std::to_string(::getpid());
  setenv("VIRETH_SELFTEST_TARGET", " NotePad ", 1);
  front({platform::sim_text_app(20, "editor", document + ".rtf - Editor")});
  const auto target = open_selftest_target(host);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->name, "notepad");
  EXPECT_EQ(target->expected_title, document);
  EXPECT_EQ(sim.state().session->opened_links(), std::vector<std::string>{(folder / (document + ".rtf")).string()});
  EXPECT_EQ(fs::file_size(folder / (document + ".rtf")), 53U);

  setenv("VIRETH_SELFTEST_TARGET", "Word", 1);
  unsetenv("VIRETH_SELFTEST_TITLE");
  const auto before = clock.now();
  EXPECT_FALSE(open_selftest_target(host));
  EXPECT_EQ(clock.now(), before);
  unsetenv("VIRETH_SELFTEST_TARGET");
  unsetenv(kScratchEnv);
}

}  // namespace
}  // namespace vireth::learn_selftest
