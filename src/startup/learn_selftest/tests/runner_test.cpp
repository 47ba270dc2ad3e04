// A whole run of the runner on the simulated desktop: the hands-off decision, item 1 first, then
// one word after the other with its result lines, a test word by the test the host brings.
#include "startup/learn_selftest/runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "platform/sim.h"
#include "textops/hands_off.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Runner, RunsItemOneThenEachWordInOrder) {
  const fs::path temp = fs::path(::testing::TempDir()) / ("runner-" + std::to_string(::getpid()));
  fs::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  // "Ross Qua" is heard as a short common word, so only the AI editor has that pair; "Tamsoren"
  // has a syllable more than "Tamsorn": six of the nine texts are kept.
  const std::string item1 = "item1 kept=6/9";
  struct Case {
    std::string selection;
    std::vector<std::int32_t> front;  // the applications in front, front first
    std::vector<std::string> lines;   // after item 1
    bool hands_off, keyboard;
    runtime::Clock::duration waited;
  };
  // Without a learner and a main thread for the keys no phrase is pasted: each paste still waits
  // its 80 ms and 350 ms, set r its 1.5 s after each phrase, the final passes 0.3 s.
  const auto no_paste = [](std::string name) {
    return name + " not_run=0 found=0/13 right=0/13 wrong_learns=0 spaced=0/0 cases=d0,r-,s-,o-,a0,b0,c0,e0,f0,n0,m0,w0,g0 "
                  "events=0 docs_support=-->- got_it_without_edit=0";
  };
  const auto phrase_waits = 12110ms;
  const std::vector<Case> cases = {
      {",", {}, {}, true, false, 0s},
      {"", {}, {}, true, false, 0s},
      {"answers,identity", {}, {"answers not_run=all (not built yet)", "identity not_run=all (not built yet)"}, true, false, 0s},
      {"\xE2\x80\x83" "bench" "\xC2\xA0", {}, {"bench not_run=all (not built yet)"}, true, false, 0s},
      {"bench,bench", {}, {"bench not_run=all (not built yet)", "bench not_run=all (not built yet)"}, true, false, 0s},
      {"front , bench", {}, {"front: starting in 5 s", "front not_run=10 (no app in front)", "bench not_run=all (not built yet)"},
       false, true, 5s},
      {"front@0", {20}, {"front: starting in 5 s", "front not_run=10 (another app in front)"}, false, true, 5s},
      {"front@20", {20}, {"front: starting in 5 s", no_paste("front")}, false, true, 5s + phrase_waits},
      {"front", {1, 20}, {"front: starting in 5 s", "front not_run=10 (no app in front)"}, false, true, 5s},
      {"textedit@12", {20}, {"textedit@12 open=failed"}, false, true, 4s},
      {"talk-ai", {}, {"talk-ai open=failed"}, false, true, 4s},
      {"textedit,chrome", {}, {no_paste("textedit"), no_paste("chrome")}, false, true, 8s + 2 * phrase_waits},
      {"safari", {}, {"safari open=failed"}, false, true, 4s},
      // Without the application's settings the tests that press its bindings cannot read them.
      {"commands-wordpad,shortcuts,talkstart,lists-front", {},
       {"commands-wordpad not_run=all (no dictation shortcut)", "shortcuts not_run=all (a binding could not be read)",
        "Talk start: not_run=all (the Talk binding could not be read)", "lists-front not_run=all (no dictation shortcut)"},
       false, true, 0s},
  };
  for (const auto& c : cases) {
    platform::SimPlatform sim{platform::sim_state_in(temp / "sim")};
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      for (const auto pid : c.front) s.apps.push_back(platform::sim_text_app(pid, "app", "Window"));
    });
    runtime::ManualClock clock;
    bool keyboard = false;
    SelftestHost host{.platform = &sim.platform(), .clock = &clock};
    host.create_keyboard = [&]() -> std::expected<void, std::string> {
      keyboard = true;
      return std::unexpected(std::string("not permitted"));  // the run goes on without it
    };
    textops::HANDS_OFF = false;
    const auto start = clock.now();
    ::testing::internal::CaptureStdout();
    run_learn_selftest(host, c.selection);
    const auto printed = lines_of(::testing::internal::GetCapturedStdout());
    std::vector<std::string> want = {item1};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(printed, want) << c.selection;
    EXPECT_EQ(textops::hands_off(), c.hands_off) << c.selection;
    EXPECT_EQ(keyboard, c.keyboard) << c.selection;
    EXPECT_EQ(clock.now() - start, c.waited) << c.selection;
  }
  textops::HANDS_OFF = false;
  unsetenv("TMPDIR");
  fs::remove_all(temp);
}

TEST(Runner, ATestWordRunsTheTestTheHostBringsWithThatHost) {
  const fs::path temp = fs::path(::testing::TempDir()) / ("runner-tests-" + std::to_string(::getpid()));
  fs::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  platform::SimPlatform sim{platform::sim_state_in(temp / "sim")};
  SelftestHost host{.platform = &sim.platform()};
  std::vector<const SelftestHost*> ran;
  host.tests.emplace("answers", [&](const SelftestHost& given) {
    ran.push_back(&given);
    selftest_log("Answers self-test: ran");
  });
  textops::HANDS_OFF = false;
  ::testing::internal::CaptureStdout();
  run_learn_selftest(host, "answers,identity,answers");
  const auto printed = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(printed.size(), 4U);
  EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.end()),
            (std::vector<std::string>{"Answers self-test: ran", "identity not_run=all (not built yet)", "Answers self-test: ran"}));
  EXPECT_EQ(ran, (std::vector<const SelftestHost*>{&host, &host}));
  textops::HANDS_OFF = false;
  unsetenv("TMPDIR");
  fs::remove_all(temp);
}

}  // namespace
}  // namespace vireth::learn_selftest
