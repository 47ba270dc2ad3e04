// The e-mail text self-test: the judging rules over composed texts, and whole runs of the Write
// command's composing step on the simulated platform against the loopback language-model server
// with a reply table, timed on a hand-run clock that each request moves on.
#include "startup/learn_selftest/email/email_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"
#include "platform/sim.h"
#include "startup/learn_selftest/runner.h"
#include "test_llm_server.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using command::AppKind;
using command::write::WriteOutput;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(EmailTextRecord, SubjectAndBodyChecks) {
  const std::string dictating = "write an email to Dana with the subject line budget review saying the budget is ready";
  const std::string body = "Hi Dana,\n\nThe budget is ready.\n\nBest";
  struct Case {
    std::string name;
    std::string request;
    AppKind kind;
    std::optional<std::string> subject;
    std::string body;
    bool subject_ok;
    bool no_subject_in_body;
  };
  const std::vector<Case> cases = {
      {"the dictated subject kept", dictating, AppKind::Email, "Budget review", body, true, true},
      {"the dictated subject recased", dictating, AppKind::Email, "Budget Review", body, false, true},
      {"the dictated subject with a full stop", dictating, AppKind::Email, "Budget review.", body, false, true},
      {"no subject for a dictated one", dictating, AppKind::Email, std::nullopt, body, false, true},
      {"a subject of the composer's own", "email Dana that the budget is ready", AppKind::Email, "Budget is ready", body,
       true, true},
      {"no subject for an e-mail", "email Dana that the budget is ready", AppKind::Email, std::nullopt, body, false, true},
      {"a chat without a subject", "tell Dana the budget is ready", AppKind::Chat, std::nullopt, body, true, true},
      {"a chat with a subject", "tell Dana the budget is ready", AppKind::Chat, "Budget is ready", body, false, true},
      {"a document with an empty subject", "a note that the budget is ready", AppKind::Document, "", body, false, true},
      {"unknown without e-mail, no subject", "tell Dana the budget is ready", AppKind::Unknown, std::nullopt, body, true, true},
      {"unknown without e-mail, a subject", "tell Dana the budget is ready", AppKind::Unknown, "Budget is ready", body,
       false, true},
      {"unknown that says email, the dictated subject", dictating, AppKind::Unknown, "Budget review", body, true, true},
      {"unknown that says email, no subject", "email Dana that the budget is ready", AppKind::Unknown, std::nullopt, body,
       false, true},
      {"a subject line first in the body", "tell Dana the budget is ready", AppKind::Chat, std::nullopt,
       "Subject: Budget\n\nThe budget is ready.", true, false},
      {"in capitals, after a carriage return", "tell Dana the budget is ready", AppKind::Chat, std::nullopt,
       "SUBJECT\r\nThe budget is ready.", true, false},
      {"a first line of Subj", "tell Dana the budget is ready", AppKind::Chat, std::nullopt,
       "Subj\nThe budget is ready.", true, true},
  };
  for (const auto& c : cases) {
    const email::Item item{"i", c.request, "", std::nullopt, 1};
    const auto record = email_text_record(item, 3, c.kind, std::nullopt, WriteOutput{c.body, c.subject}, 12);
    EXPECT_EQ(record["subject_ok"], c.subject_ok) << c.name << ": " << record.dump();
    EXPECT_EQ(record["no_subject_in_body"], c.no_subject_in_body) << c.name;
    EXPECT_EQ(record["subject"], c.subject.value_or("")) << c.name;
  }
}

TEST(EmailTextRecord, DetailsPlaceholdersAndTheRecordsKeys) {
  const email::Item item{"lunch", "email Dana that lunch moves to Friday at noon", "", std::nullopt, 1};
  const WriteOutput good{"Hi Dana,\n\nLunch moves to Friday at noon.\n\nSam", "Lunch moves to Friday"};
  const auto kept = email_text_record(item, 2, AppKind::Email, "Sam", good, 41);
  EXPECT_EQ(kept["missing"], nlohmann::json::array()) << kept.dump();
  EXPECT_EQ(kept["invented"], nlohmann::json::array()) << kept.dump();
  EXPECT_EQ(kept["dictated"], false);
  EXPECT_EQ(kept["subject_problems"], nlohmann::json::array());
  EXPECT_EQ(kept["kind"], "Email");
  EXPECT_EQ(kept["run"], 2);
  EXPECT_EQ(kept["ms"], 41);
  std::vector<std::string> keys;
  const auto written = nlohmann::ordered_json::parse(kept.dump());
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"body", "dictated", "id", "invented", "kind", "missing", "ms", "no_subject_in_body",
                                            "placeholders", "request", "run", "subject", "subject_ok", "subject_problems"}));

  const WriteOutput poor{"Hi Dana,\n\nLunch moves to [day] at 3 pm in Room 4.\n\n[Your name]", "Lunch"};
  const auto lost = email_text_record(item, 1, AppKind::Email, "Sam", poor, 0);
  EXPECT_FALSE(lost["missing"].empty()) << lost.dump();
  EXPECT_FALSE(lost["invented"].empty()) << lost.dump();
  EXPECT_EQ(lost["placeholders"], 2);
  EXPECT_FALSE(lost["subject_problems"].empty()) << lost.dump();
}

TEST(EmailTextRecord, KindsAreMatchedExactly) {
  const std::vector<std::pair<std::optional<std::string>, AppKind>> cases = {
      {std::nullopt, AppKind::Email}, {"Chat", AppKind::Chat},       {"chat", AppKind::Email},
      {"Document", AppKind::Document}, {"Code", AppKind::Code},     {"Unknown", AppKind::Unknown},
      {"Email", AppKind::Email},       {"", AppKind::Email},        {"CODE", AppKind::Email}};
  for (const auto& [given, kind] : cases) EXPECT_EQ(email_text_kind(given), kind) << given.value_or("(none)");
}

// The test's home: a settings store, the application handle, the runtime and the loopback server
// as the AI editor, the host the runner would pass, and the output file.
class EmailTextRun : public ::testing::Test {
 protected:
  EmailTextRun() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    host.platform = &sim.platform();
    host.clock = &clock;
    host.app = &app;
    host.runtime = &runtime;
    host.prepare_editor = [this]() -> std::expected<command::EditorTarget, std::uint8_t> {
      if (readiness_error) return std::unexpected(*readiness_error);
      command::EditorTarget editor;
      editor.request.provider = settings::PostProcessProvider{.id = "custom", .base_url = server.base_url()};
      editor.request.model = "writer-model";
      return editor;
    };
    // Every request moves the clock on by the next of `request_ms` (10 ms once they are used up).
    server.on_request([this](const test_servers::ReceivedRequest&) {
      const std::size_t n = requests_seen++;
      clock.sleep_for(std::chrono::milliseconds(n < request_ms.size() ? request_ms[n] : 10));
    });
    setenv(kEmailOutEnv, out.c_str(), 1);
    unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  }
  ~EmailTextRun() override {
    unsetenv(email::kPlanEnv);
    unsetenv(kEmailOutEnv);
    unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  }

  // The one line a run with this plan printed (none: the variable is unset).
  std::string run(const std::optional<std::string>& plan) {
    if (plan) setenv(email::kPlanEnv, plan->c_str(), 1);
    else unsetenv(email::kPlanEnv);
    log::Capture capture(log::Level::info);
    run_email_text_selftest(host);
    std::vector<std::string> lines;
    for (const auto& record : capture.records(kLogTarget))
      if (record.message.starts_with("Learn self-test: ")) lines.push_back(record.message.substr(17));
    EXPECT_EQ(lines.size(), 1U);
    return lines.empty() ? std::string() : lines.back();
  }
  std::vector<nlohmann::ordered_json> records() const {
    std::vector<nlohmann::ordered_json> kept;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) kept.push_back(nlohmann::ordered_json::parse(line));
    return kept;
  }

  fs::path dir = fs::path(::testing::TempDir()) / "email-text" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path out = dir / "texts.jsonl";
  platform::SimPlatform sim;
  settings::SettingsStore store{{.data_dir = dir / "data"}};
  machine_facts::ComputerFacts facts{sim.platform().machine(), "0.1.0"};
  app::AppHandle app{store, facts};
  runtime::Runtime runtime{{.workers = 2, .blocking = 2}};
  runtime::ManualClock clock;
  test_servers::TestLlmServer server;
  std::vector<int> request_ms;
  std::atomic<std::size_t> requests_seen{0};
  std::optional<std::uint8_t> readiness_error;
  SelftestHost host;
};

TEST_F(EmailTextRun, EachItemIsComposedAsItsKindAsOftenAsItsRunsSay) {
  server.table("/chat/completions",
               {{"lunch is at noon", "Subject: Lunch on Friday\n\nHi Dana,\n\nLunch is at noon on Friday.\n\nBest"},
                {"the build is green", "Subject: Build is green\n\nHi Sam,\n\nThe build is green.\n\nThanks"},
                {"the tests pass", "Subject: Tests\nThe tests pass."}});
  const std::string plan = R"([
    {"id": "lunch", "request": "write an email to Dana with the subject line lunch on Friday saying lunch is at noon",
     "runs": 0, "page": "gmail"},
    {"id": "build", "request": "tell Sam the build is green", "kind": "chat", "runs": 1},
    {"id": "note", "request": "write a note that the tests pass", "kind": "Document", "runs": 2}])";
  const std::string line = run(plan);
  EXPECT_TRUE(line.starts_with("Email text: runs=4 failed=0 subject_ok=4 no_subject_in_body=2 ")) << line;
  const auto kept = records();
  ASSERT_EQ(kept.size(), 4U);
  std::vector<std::string> seen;
  for (const auto& r : kept) seen.push_back(r["id"].get<std::string>() + " " + std::to_string(r["run"].get<int>()) + " " +
                                            r["kind"].get<std::string>() + " " + r["subject"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"lunch 1 Email Lunch on Friday", "build 1 Email Build is green", "note 1 Document ",
                                            "note 2 Document "}));
  EXPECT_EQ(kept[0]["dictated"], true);
  EXPECT_EQ(kept[2]["no_subject_in_body"], false) << kept[2].dump();
  EXPECT_EQ(mode_of(out), 0600U);
}

TEST_F(EmailTextRun, TheMedianIsTheUpperMiddleTimeAndFailuresAreNotTimed) {
  server.table("/chat/completions", {{"", "The tests pass."}});
  request_ms = {40, 10, 30, 20};
  const std::string plan = R"([{"id": "t", "request": "tell the team the tests pass", "kind": "Chat", "runs": 4}])";
  EXPECT_EQ(run(plan), "Email text: runs=4 failed=0 subject_ok=4 no_subject_in_body=4 details_kept=4 no_invented=4 "
                       "ms_median=30 ms_max=40");

  server.table("/chat/completions", {{"", "the model is down", 500}});
  fs::remove(out);
  EXPECT_EQ(run(plan), "Email text: runs=0 failed=4 subject_ok=0 no_subject_in_body=0 details_kept=0 no_invented=0 "
                       "ms_median=0 ms_max=0");
  EXPECT_TRUE(records().empty());
}

TEST_F(EmailTextRun, NothingIsComposedWithoutAPlanOrAnEditor) {
  const std::string plan = R"([{"id": "t", "request": "tell the team the tests pass", "runs": 1}])";
  EXPECT_EQ(run(std::nullopt), "Email text: not_run=all (no plan)");
  EXPECT_EQ(run(plan + " x"), "Email text: not_run=all (no plan)");
  EXPECT_EQ(run((dir / "plan.json").string()), "Email text: not_run=all (no plan)");
  EXPECT_EQ(run("[{\"id\": \"t\xFF\", \"request\": \"r\", \"runs\": 1}]"), "Email text: not_run=all (no plan)");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(run("[] \n"), "Email text: runs=0 failed=0 subject_ok=0 no_subject_in_body=0 details_kept=0 no_invented=0 "
                          "ms_median=0 ms_max=0");

  setenv("VIRETH_SELFTEST_NO_EDITOR", "", 1);
  EXPECT_EQ(run(plan), "Email text: not_run=all (editor: editor_too_slow)");
  unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  readiness_error = 1;  // not set up
  EXPECT_EQ(run(plan), "Email text: not_run=all (editor: editor_not_set_up)");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(EmailTextRun, TheOutputFileIsPrivateAndALinkAtItsPathIsNotFollowed) {
  server.table("/chat/completions", {{"", "The tests pass."}});
  const fs::path victim = dir / "victim.txt";
  { std::ofstream(victim) << "kept"; }
  fs::create_symlink(victim, out);
  const std::string plan = R"([{"id": "t", "request": "tell the team the tests pass", "kind": "Chat", "runs": 1}])";
  EXPECT_TRUE(run(plan).starts_with("Email text: runs=1 failed=0 ")) << "a file that cannot be opened only loses the records";
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

}  // namespace
}  // namespace vireth::learn_selftest
