// The learn self-test from the real program on the simulated platform, in a home of its own: the
// headless selections and their result lines, the lines with the console's log limited to warnings, the
// working folder's fixtures against a planted link, and the application words, which start the
// full application under an X11 session of the test's own and end it with status 0 (among them the
// e-mail text test, with the test language-model server as the AI editor).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scripted_editor.h"
#include "scripted_speech.h"
#include "vireth_program.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The result lines among what the program printed (a full start also logs to standard output).
std::vector<std::string> result_lines(const std::string& out) {
  std::vector<std::string> kept;
  for (const auto& line : lines_of(out))
    if (line.starts_with("[")) continue;  // a log line
    else if (line.starts_with("item1 kept=") || line.find(" not_run=") != std::string::npos ||
        line.find(": not_run (") != std::string::npos || line.find(" open=failed") != std::string::npos ||
        line == "front: starting in 5 s" || line.starts_with("Identity self-test: "))
      kept.push_back(line);
  return kept;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class LearnSelftestProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short path: the toolkit's accessibility bridge listens on a socket in home/run.
    home = fs::path("/tmp") / ("vireth-lst-" + std::to_string(::getpid()));
    fs::remove_all(home);
    for (const auto& d : {home / "tmp", home / "data", home / "config", home / "run"}) fs::create_directories(d);
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("TMPDIR", (home / "tmp").c_str(), 1);
    setenv("VIRETH_PLATFORM", "sim", 1);
    setenv("VIRETH_UPDATE_CHECKS", "off", 1);
    setenv("VIRETH_PAGE_HOST", "loopback", 1);
    setenv("VIRETH_LEARN_SELFTEST_QUICK", "1", 1);
    unsetenv("VIRETH_LOG");
    unsetenv("VIRETH_LEARN_SELFTEST");
  }
  void TearDown() override {
    unsetenv("VIRETH_LEARN_SELFTEST");
    unsetenv("VIRETH_LOG");
    fs::remove_all(home);
  }
  fs::path working() const { return home / "tmp" / "vireth-selftest"; }

  fs::path home;
};

// The line item 1 prints, from a run of no words.
std::string item1_line(const test_fixtures::ProgramRun& run) {
  const auto lines = lines_of(run.out);
  return lines.empty() ? std::string() : lines.front();
}

// Item 1 keeps six of its nine texts: the pair heard as "Ross Qua" holds the short common word "qua",
// so it is for the AI editor only, and "Tamsoren" has a syllable more than the written "Tamsorn",
// so the two never sound alike.
constexpr std::string_view kItemOneLine = "item1 kept=6/9";

TEST_F(LearnSelftestProgram, HeadlessSelectionsPrintItemOneAndALinePerWord) {
  unsetenv("DISPLAY");  // a learn target needs no display
  struct Case {
    std::string args;
    const char* env;  // VIRETH_LEARN_SELFTEST, or null
    std::vector<std::string> lines;  // after item 1
  };
  const std::vector<Case> cases = {
      {"--learn-selftest ,", nullptr, {}},
      {"--learn-selftest ''", nullptr, {}},
      {"", ",", {}},
      {"--learn-selftest textedit@12", nullptr, {"textedit@12 open=failed"}},
      {"--learn-selftest talk-ai", nullptr, {"talk-ai open=failed"}},
      {"--learn-selftest front", nullptr, {"front: starting in 5 s", "front not_run=10 (no app in front)"}},
      {"--learn-selftest front@0", nullptr, {"front: starting in 5 s", "front not_run=10 (no app in front)"}},
      // The simulated desktop opens the page in its browser, where the phrase sets run.
      {"--learn-selftest chrome", nullptr, {"chrome"}},
      {"--learn-selftest safari", nullptr, {"safari open=failed"}},
      // The simulated desktop opens the text file in its editor, where the phrase sets run; that
      // editor is the application in front for the second word.
      {"--learn-selftest textedit,front@0", nullptr, {"textedit", "front: starting in 5 s", "front not_run=10 (another app in front)"}},
      {"", " talk-ai , talk-ai ", {"talk-ai open=failed", "talk-ai open=failed"}},
  };
  for (const auto& c : cases) {
    if (c.env) setenv("VIRETH_LEARN_SELFTEST", c.env, 1);
    else unsetenv("VIRETH_LEARN_SELFTEST");
    const auto run = test_fixtures::run_vireth(home, c.args);
    EXPECT_EQ(run.status, 0) << c.args << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty()) << c.args << run.err;
    EXPECT_EQ(lines.front(), kItemOneLine) << c.args;
    std::vector<std::string> printed(lines.begin() + 1, lines.end());
    // A phrase-set summary is checked for every phrase pasted and followed by the learner; what
    // it learned depends on the simulated desktop's input, which the unit tests of the phrase
    // sets control.
    for (std::size_t i = 0; i < printed.size() && i < c.lines.size(); ++i) {
      if (c.lines[i] != "textedit" && c.lines[i] != "chrome") continue;
      EXPECT_TRUE(printed[i].starts_with(c.lines[i] + " not_run=0 found=12/12 right=")) << printed[i];
      printed[i] = c.lines[i];
    }
    EXPECT_EQ(printed, c.lines) << c.args << (c.env ? c.env : "");
    EXPECT_NE(run.err.find("vireth_app_lib::learn_selftest][INFO] Learn self-test: " + lines.front()), std::string::npos);
    EXPECT_EQ(run.err.find("Self-test run: History"), std::string::npos) << "a headless run keeps no History";
  }
  EXPECT_EQ(file_text(working() / "field.html").size(), 137U);
  EXPECT_TRUE(fs::exists(working() / "textedit.txt"));
  EXPECT_EQ(fs::file_size(working() / "textedit.txt"), 0U);
  EXPECT_EQ(mode_of(working()), 0700U);
  EXPECT_EQ(mode_of(working() / "field.html"), 0600U);
}

TEST_F(LearnSelftestProgram, WithLoggingLimitedToWarningsTheLinesStillReachStandardOutput) {
  unsetenv("DISPLAY");
  setenv("VIRETH_LOG", "warn", 1);
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest talk-ai");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2U) << run.out;
  EXPECT_EQ(lines[1], "talk-ai open=failed");
  // The console of a headless run is standard error; the log file keeps its own level.
  EXPECT_EQ(run.err.find("Learn self-test:"), std::string::npos) << run.err;
}

TEST_F(LearnSelftestProgram, TheFixturesAreNeverWrittenThroughALinkNorIntoAFolderOfAnotherUser) {
  unsetenv("DISPLAY");
  const fs::path victim = home / "victim.txt";
  { std::ofstream(victim) << "a file of the user's choosing"; }
  fs::create_directory(working());
  fs::permissions(working(), fs::perms::owner_all);
  fs::create_symlink(victim, working() / "textedit.txt");
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest textedit");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(file_text(victim), "a file of the user's choosing");
  EXPECT_EQ(mode_of(working()), 0700U);
  EXPECT_EQ(mode_of(working() / "field.html"), 0600U);

  // A working folder another user made first (here: open to everyone and owned by nobody).
  fs::remove_all(working());
  fs::create_directory(working());
  ASSERT_EQ(::chown(working().c_str(), 65534, 65534), 0);
  fs::permissions(working(), fs::perms::all);
  const auto other = test_fixtures::run_vireth(home, "--learn-selftest textedit");
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_FALSE(fs::exists(working() / "field.html"));
  EXPECT_FALSE(fs::exists(working() / "textedit.txt"));
}

TEST_F(LearnSelftestProgram, AVariableOfWhiteSpaceIsNoSelection) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  setenv("VIRETH_LEARN_SELFTEST", " \t\xE2\x80\x83", 1);
  for (const auto& [name, folder] : {std::pair{"HOME", home}, std::pair{"XDG_DATA_HOME", home / "data"},
                                     std::pair{"XDG_CONFIG_HOME", home / "config"}, std::pair{"XDG_STATE_HOME", home / "state"},
                                     std::pair{"XDG_RUNTIME_DIR", home / "run"}})
    setenv(name, folder.c_str(), 1);
  const fs::path out = home / "vireth.out", data = home / "tmp" / "vireth-sim" / "data" / "vireth";
  testing::Child vireth;
  ASSERT_TRUE(vireth.start({test_fixtures::built_program("vireth"), "--start-hidden"}, false, -1, out.string()));
  std::string said;
  // The loopback page host prints the main window's address once start-up is over.
  for (int i = 0; i < 600 && said.find("main http://127.0.0.1:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    said = file_text(out);
  }
  ASSERT_NE(said.find("main http://127.0.0.1:"), std::string::npos) << said;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  said = file_text(out);
  EXPECT_EQ(said.find("item1 kept="), std::string::npos) << said;
  EXPECT_EQ(said.find("Self-test run"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(data / "history.db"));
  EXPECT_FALSE(fs::exists(data / "selftest-history.db"));
  vireth.stop();
}

TEST_F(LearnSelftestProgram, ApplicationWordsStartTheFullApplicationAndEndWithStatusZero) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  struct Case {
    std::string selection;
    std::vector<std::string> lines;  // after item 1
  };
  const std::vector<Case> cases = {
      {"answers,identity", {"Answers self-test: not_run (no AI editor: editor_not_set_up)", "Identity self-test: turns 0, answered 0"}},
      {"\xE2\x80\x83" "bench" "\xC2\xA0", {"Bench self-test: not_run (no VIRETH_SELFTEST_SET)"}},
      {"front , bench", {"front: starting in 5 s", "front not_run=10 (no app in front)", "Bench self-test: not_run (no VIRETH_SELFTEST_SET)"}},
  };
  for (const auto& c : cases) {
    setenv("VIRETH_LEARN_SELFTEST", c.selection.c_str(), 1);
    const auto run = test_fixtures::run_vireth(home, "");
    EXPECT_EQ(run.status, 0) << c.selection << run.err;
    const auto lines = result_lines(run.out);
    ASSERT_FALSE(lines.empty()) << c.selection << run.out << run.err;
    EXPECT_TRUE(lines.front().starts_with("item1 kept=")) << lines.front();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines) << c.selection;
    EXPECT_NE(run.out.find("Self-test run: History is selftest-history.db (the user's History is untouched)"), std::string::npos)
        << c.selection;
  }
}

// The e-mail text test composes a plan of three requests through the program's own AI editor,
// which is the test server answering from a reply table; nothing is typed or pasted.
TEST_F(LearnSelftestProgram, EmailTextComposesThePlanThroughTheProgramsEditor) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path sim = home / "tmp" / "vireth-sim";
  std::optional<testing::ScriptedEditor> editor;
  testing::use_scripted_editor(sim / "bin", sim / "data" / "vireth", editor);
  const fs::path table = home / "replies.json";
  std::ofstream(table) << nlohmann::json::array(
      {{{"match", "lunch is at noon"}, {"reply", "Subject: Lunch on Friday\n\nHi Dana,\n\nLunch is at noon on Friday.\n\nBest"}},
       {{"match", "the build is green"}, {"reply", "The build is green, Sam."}},
       {{"match", "the tests pass"}, {"reply", "Subject: Tests\nThe tests pass."}}});
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table.c_str(), 1);
  setenv("VIRETH_SELFTEST_EMAIL_PLAN", R"([
      {"id": "lunch", "request": "write an email to Dana with the subject line lunch on Friday saying lunch is at noon",
       "runs": 2, "page": "gmail"},
      {"id": "build", "request": "tell Sam the build is green", "kind": "Chat", "runs": 1},
      {"id": "note", "request": "write a note that the tests pass", "kind": "Document", "runs": 0}])", 1);
  const fs::path texts = home / "texts.jsonl";
  setenv("VIRETH_SELFTEST_EMAIL_OUT", texts.c_str(), 1);
  setenv("VIRETH_BIN", editor->program.c_str(), 1);
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest email-text");
  for (const char* name : {"VIRETH_BIN", "VIRETH_SELFTEST_EMAIL_PLAN", "VIRETH_SELFTEST_EMAIL_OUT"}) unsetenv(name);
  EXPECT_EQ(run.status, 0) << run.err;

  std::string line;
  for (const auto& l : lines_of(run.out))
    if (l.starts_with("Email text: ")) line = l;
  std::printf("%s\n", line.c_str());
  const std::string counts = "Email text: runs=4 failed=0 subject_ok=4 no_subject_in_body=3 details_kept=4 no_invented=4 ";
  EXPECT_TRUE(line.starts_with(counts)) << line << "\n" << run.out << run.err;
  EXPECT_TRUE(line.find(" ms_median=") != std::string::npos && line.find(" ms_max=") != std::string::npos) << line;
  EXPECT_EQ(run.out.find("The keyboard simulator was created"), std::string::npos) << "a hands-off run creates no keys";
  EXPECT_EQ(run.out.find("Write: target"), std::string::npos) << "only the composing step runs, no Write command";

  std::vector<std::string> seen;
  for (const auto& text : lines_of(file_text(texts))) {
    const auto record = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_TRUE(record.is_object()) << text;
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"body", "dictated", "id", "invented", "kind", "missing", "ms", "no_subject_in_body",
                                              "placeholders", "request", "run", "subject", "subject_ok", "subject_problems"}));
    seen.push_back(record["id"].get<std::string>() + " " + std::to_string(record["run"].get<int>()) + " " +
                   record["kind"].get<std::string>() + " " + record["subject"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"lunch 1 Email Lunch on Friday", "lunch 2 Email Lunch on Friday", "build 1 Chat ",
                                            "note 1 Document "}));
  EXPECT_EQ(mode_of(texts), 0600U);
  // The texts came from the program's own editor: the server logged each request.
  const std::string asked = file_text(editor->requests);
  for (const char* request : {"lunch is at noon", "the build is green", "the tests pass"})
    EXPECT_NE(asked.find(request), std::string::npos) << request << "\n" << asked;
}

// The e-mail writing test from the real program on the simulated desktop: the shipped compose pages
// open in the simulated browser (each page once for its items, an unknown page said and passed
// over), a probe step fills the page first, the Talk key pressed on the simulated keyboard
// reaches the program's shortcuts twice, and the Write command composes the scripted server's
// e-mail into the reloaded page.
TEST_F(LearnSelftestProgram, EmailSubjectOpensTheShippedPagesInTheSimulatedBrowser) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  const fs::path sim = home / "tmp" / "vireth-sim";
  testing::prepare_scripted_speech(sim / "data" / "vireth", [](settings::AppSettings& s) {
    s.push_to_talk = false;
    s.last_weekly_recap_shown = static_cast<std::int64_t>(std::time(nullptr));
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The recording's voice-activity model, in the simulated program's resources.
  const fs::path vad = test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx";
  ASSERT_TRUE(fs::exists(vad)) << "scripts/install-models installs the voice-activity model";
  fs::create_directories(sim / "resources" / "models");
  fs::create_symlink(vad, sim / "resources" / "models" / "silero_vad_v4.onnx");
  std::optional<testing::ScriptedEditor> editor;
  testing::use_scripted_editor(sim / "bin", sim / "data" / "vireth", editor);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const fs::path table = home / "replies.json";
  std::ofstream(table) << nlohmann::json::array(
      {{{"match", "the budget is ready"},
        {"reply", "Subject: The budget is ready\n\nHi Wendal,\n\nThe budget is ready.\n\nBest regards,"}}});
  setenv("VIRETH_TEST_SERVER_CHAT_TABLE", table.c_str(), 1);
  setenv("VIRETH_BIN", editor->program.c_str(), 1);
  const fs::path pages_dir = VIRETH_COMPOSE_PAGES;
  auto pages = nlohmann::json::parse(file_text(pages_dir / "pages.json"));
  for (auto& [name, page] : pages.items()) page["file"] = (pages_dir / (name + ".html")).string();
  setenv("VIRETH_SELFTEST_EMAIL_PAGES", pages.dump().c_str(), 1);
  setenv("VIRETH_SELFTEST_EMAIL_PLAN", R"([
      {"id": "a", "request": "email Wendal that the budget is ready", "page": "subject", "runs": 1},
      {"id": "b", "request": "email Wendal that the budget is ready", "page": "subject", "runs": 0},
      {"id": "c", "request": "email Wendal", "page": "outbox", "runs": 1},
      {"id": "d", "request": "email Wendal that the numbers are in", "page": "textarea", "runs": 0}])", 1);
  const fs::path records = home / "records.jsonl";
  setenv("VIRETH_SELFTEST_EMAIL_OUT", records.c_str(), 1);
  // Before the run, the page is filled once as the Write command fills it, then reloaded.
  setenv("VIRETH_SELFTEST_EMAIL_PROBE", "vireth", 1);
  const auto run = test_fixtures::run_vireth(home, "--learn-selftest email-subject");
  for (const char* name : {"VIRETH_SELFTEST_EMAIL_PAGES", "VIRETH_SELFTEST_EMAIL_PLAN", "VIRETH_SELFTEST_EMAIL_OUT", "VIRETH_BIN",
                           "VIRETH_TEST_SERVER_CHAT_TABLE", "VIRETH_SELFTEST_EMAIL_PROBE"})
    unsetenv(name);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (const auto& l : lines_of(run.out))
    if (l.starts_with("Email subject: ")) lines.push_back(l);
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
  const std::string zeros = "written=0 subject_box=0 subject_rules=0 body=0 no_subject_in_body=0 detail_kept=0 no_invented=0 "
                            "to_untouched=0 not_sent=0 focus_back=0 overlay=0 overlay_text=0 overlay_hides=0 text_once=0";
  ASSERT_EQ(lines.size(), 3U) << run.out << run.err;
  EXPECT_EQ(lines[0], "Email subject: outbox not_run=all (unknown page)");
  // Everything but the overlay: the simulated desktop shows no overlay page to ask.
  EXPECT_EQ(lines[1], "Email subject: subject runs=1 not_run=0 written=1 subject_box=1 subject_rules=1 body=1 "
                      "no_subject_in_body=1 detail_kept=1 no_invented=1 to_untouched=1 not_sent=1 focus_back=1 overlay=1 "
                      "overlay_text=0 overlay_hides=0 text_once=1")
      << run.out << run.err;
  EXPECT_EQ(lines[2], "Email subject: textarea runs=0 not_run=0 " + zeros);
  EXPECT_EQ(mode_of(records), 0600U);
  const auto record = nlohmann::json::parse(file_text(records), nullptr, false);
  ASSERT_TRUE(record.is_object()) << file_text(records);
  std::printf("%s\n", record.dump().c_str());
  EXPECT_EQ(record.value("subject_read", ""), "The budget is ready") << record.dump();
  EXPECT_EQ(record.value("body_read", ""), "Hi Wendal,\n\nThe budget is ready.\n\nBest regards,") << record.dump();
  EXPECT_EQ(record.value("to", ""), "focused") << record.dump();
  EXPECT_EQ(record.value("overlay_expected", ""), "Email written Now add Wendal's email address, then press Send.");
  EXPECT_TRUE(record["overlay_png"].is_null()) << record.dump();
  EXPECT_NE(run.out.find("\nprobe vireth fill=added\n"), std::string::npos) << run.out;
  EXPECT_EQ(record["probe"], (nlohmann::json{{"title", "Vireth compose - subject box"},
                                             {"body", {"Hi Wendal,\n\nProbe words here.\n\nBest regards,\nBenedo"}}}))
      << record.dump();
}

}  // namespace
}  // namespace vireth
