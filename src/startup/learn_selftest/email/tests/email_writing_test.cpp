// The e-mail writing test: the expected overlay text, the checks of a compose record over what
// was read back, the counters and summary line, and the flow over the pages in the simulated
// browser (opening, reusing and closing page windows, the lines of a run that cannot start).
#include "startup/learn_selftest/email/email_writing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/email/tests/compose_page.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command::write::WriteSelfTestRecord;
using testing::ComposePage;
using testing::field;
using testing::json;

WriteSelfTestRecord report(std::string fill, std::string to, std::string body = "Hi Wendal,\n\nThe budget is ready.\n\nBest regards,\nBenedo",
                           std::string subject = "Budget is ready") {
  return {.count = 3, .subject = std::move(subject), .text = std::move(body), .subject_status = std::move(fill),
          .to_status = std::move(to), .outcome = "email_written", .inserted = true};
}

TEST(ExpectedOverlayText, TheRowsFromTheTop) {
  const std::vector<std::pair<WriteSelfTestRecord, std::string>> cases = {
      {report("no_box", "focused"), "Subject copied"},
      {report("not_read_back", "filled"), "Subject copied"},
      {report("added", "focused"), "Email written Now add Wendal's email address, then press Send."},
      {report("added", "focused", "Hi all,\n\nThe budget is ready."), "Email written Now add who it's to, then press Send."},
      {report("kept", "filled"), "Email ready Check it, then press Send."},
      {report("added", "unknown"), "Email written"},
      {report("card", "unknown"), "Email written"},
  };
  for (const auto& [r, text] : cases) EXPECT_EQ(expected_overlay_text(r), text) << r.subject_status << " " << r.to_status;
}

// The readings of a well-written e-mail on a page with an empty subject box and an empty To field.
ComposeReadings good_readings(const WriteSelfTestRecord& r) {
  ComposeReadings read;
  read.subjects = {r.subject};
  read.bodies = {r.text};
  read.tos = {""};
  read.title = "Compose - Vireth mail";
  read.kind = FocusedFieldKind::OtherSingleLine;
  read.clipboard = std::string(kClipboardMarker);
  read.focus_in_to = true;
  read.overlay = OverlayProbe{true, expected_overlay_text(r)};
  read.overlay_hides = true;
  return read;
}

TEST(ComposeRecord, TheChecks) {
  const email::Page boxed{.file = "pages/gmail.html", .title = "Vireth mail", .focus = "body", .box = true};
  const email::Item item{.id = "budget", .request = "email Wendal that the budget is ready", .page = "gmail", .runs = 1};
  struct Case {
    std::string name;
    email::Page page;
    WriteSelfTestRecord report;
    std::function<void(ComposeReadings&)> change;
    std::map<std::string, json> expected;
  };
  const auto pasted_twice = [](ComposeReadings& r) { r.bodies = {r.bodies[0] + "\n" + r.bodies[0]}; };
  const std::vector<Case> cases = {
      {"all well", boxed, report("added", "focused"), [](ComposeReadings&) {},
       {{"subject_box", true}, {"subject_rules", true}, {"body", true}, {"no_subject_in_body", true}, {"detail_kept", true},
        {"no_invented", true}, {"to_untouched", true}, {"not_sent", true}, {"focus_back", true}, {"overlay", true},
        {"overlay_text_ok", true}, {"text_once", true}, {"focus_in_to", true}}},
      {"no box, the subject copied", email::Page{.file = "plain.html", .title = "t", .box = false}, report("no_box", "unknown"),
       [](ComposeReadings& r) {
         r.clipboard = "budget IS ready!";
         r.subjects = {};
         r.kind = FocusedFieldKind::Body;
         r.focus_in_to = false;
       },
       {{"subject_box", true}, {"focus_back", true}, {"overlay_expected", "Subject copied"}}},
      {"no box, the clipboard as the test left it", email::Page{.file = "plain.html", .title = "t"}, report("no_box", "unknown"),
       [](ComposeReadings&) {}, {{"subject_box", false}}},
      {"no box but fill added", email::Page{.file = "plain.html", .title = "t"}, report("added", "unknown"),
       [](ComposeReadings& r) { r.clipboard = "Budget is ready"; }, {{"subject_box", false}}},
      {"a pre-filled box kept", email::Page{.file = "f.html", .title = "t", .subject0 = "Old", .box = true}, report("kept", "filled"),
       [](ComposeReadings& r) { r.subjects = {"Old"}; }, {{"subject_box", true}, {"subject_read", "Old"}}},
      {"a pre-filled box changed", email::Page{.file = "f.html", .title = "t", .subject0 = "Old", .box = true},
       report("kept", "filled"), [](ComposeReadings& r) { r.subjects = {"Old Budget"}; }, {{"subject_box", false}}},
      {"a pre-filled box, fill added", email::Page{.file = "f.html", .title = "t", .subject0 = "Old", .box = true},
       report("added", "filled"), [](ComposeReadings& r) { r.subjects = {"Old"}; }, {{"subject_box", false}}},
      {"two fields, the second written", email::Page{.file = "two.html", .title = "t", .box = true, .two = true},
       report("added", "focused"),
       [](ComposeReadings& r) {
         r.subjects = {"", r.subjects[0]};
         r.bodies = {" ", r.bodies[0]};
       },
       {{"subject_box", true}, {"body", true}}},
      {"two fields, the first written", email::Page{.file = "two.html", .title = "t", .box = true, .two = true},
       report("added", "focused"),
       [](ComposeReadings& r) {
         r.subjects = {r.subjects[0], r.subjects[0]};
         r.bodies = {r.bodies[0], r.bodies[0]};
       },
       {{"subject_box", false}, {"body", false}}},
      {"two fields, only one of each", email::Page{.file = "two.html", .title = "t", .box = true, .two = true},
       report("added", "focused"), [](ComposeReadings&) {}, {{"subject_box", false}, {"body", false}, {"subject_read", ""}}},
      {"an empty subject", boxed, report("added", "focused", "Hi Wendal,\n\nThe budget is ready.", ""), [](ComposeReadings&) {},
       {{"no_subject_in_body", false}, {"subject_box", false}}},
      {"a subject line first in the body", boxed, report("added", "focused"),
       [](ComposeReadings& r) { r.bodies = {"SUBJECT: budget\r\n" + r.bodies[0]}; }, {{"no_subject_in_body", false}}},
      {"the subject pasted at the body's start", boxed, report("added", "focused"),
       [](ComposeReadings& r) { r.bodies = {"Budget is ready\n" + r.bodies[0]}; }, {{"no_subject_in_body", false}}},
      {"the body pasted twice", boxed, report("added", "focused"), pasted_twice, {{"text_once", false}, {"body", true}}},
      {"a body without letters or digits", boxed, report("added", "focused", "...\n\n--"),
       [](ComposeReadings& r) { r.bodies = {"...\n\n--"}; }, {{"text_once", false}}},
      {"the body not in the page", boxed, report("added", "focused"), [](ComposeReadings& r) { r.bodies = {"  "}; },
       {{"body", false}, {"body_read", "  "}}},
      {"a To typed into", boxed, report("added", "focused"), [](ComposeReadings& r) { r.tos = {"x@example.com"}; },
       {{"to_untouched", false}}},
      {"a pre-filled To kept", email::Page{.file = "to.html", .title = "t", .box = true, .to0 = "ann@example.com"},
       report("added", "filled"),
       [](ComposeReadings& r) {
         r.tos = {" ann@example.com "};
         r.kind = FocusedFieldKind::Body;
         r.focus_in_to = false;
       },
       {{"to_untouched", true}, {"focus_back", true}}},
      {"a pre-filled To, the focus left in it", email::Page{.file = "to.html", .title = "t", .box = true, .to0 = "a@b.c"},
       report("added", "filled"), [](ComposeReadings& r) { r.tos = {"a@b.c"}; }, {{"focus_back", false}}},
      {"To not focused for the user", boxed, report("added", "unknown"), [](ComposeReadings&) {}, {{"focus_back", false}}},
      {"sent", boxed, report("added", "focused"), [](ComposeReadings& r) { r.title = "SENT Compose"; }, {{"not_sent", false}}},
      {"a short title", boxed, report("added", "focused"), [](ComposeReadings& r) { r.title = "SEN"; }, {{"not_sent", true}}},
      {"a short expected text contained", boxed, report("added", "unknown"),
       [](ComposeReadings& r) { r.overlay = OverlayProbe{true, "Email written Press Send."}; }, {{"overlay_text_ok", true}}},
      {"a long expected text only when equal", boxed, report("added", "focused"),
       [](ComposeReadings& r) { r.overlay->text += " More."; }, {{"overlay_text_ok", false}}},
      {"the overlay hidden", boxed, report("added", "unknown"), [](ComposeReadings& r) { r.overlay->shown = false; },
       {{"overlay_text_ok", false}}},
      {"no overlay answer", boxed, report("added", "unknown"), [](ComposeReadings& r) { r.overlay.reset(); },
       {{"overlay_text_ok", false}, {"overlay_line", nullptr}}},
      {"a card answer", boxed,
       WriteSelfTestRecord{.count = 4, .text = "Hi Wendal,\n\nThe budget is ready.", .subject_status = "card",
                           .to_status = "unknown", .outcome = "card_shown", .inserted = false},
       [](ComposeReadings& r) { r.bodies = {""}; }, {{"written", false}, {"fill", "card"}, {"overlay", false}, {"body", false}}},
      {"a dictated subject kept exactly", boxed, report("added", "focused", "Hi Wendal,\n\nThe budget is ready.", "Budget review"),
       [](ComposeReadings&) {}, {{"subject_rules", true}}},
  };
  for (const auto& c : cases) {
    email::Item it = item;
    if (c.name.starts_with("a dictated")) it.request = "email Wendal with the subject line budget review saying the budget is ready";
    ComposeReadings read = good_readings(c.report);
    c.change(read);
    const auto record = compose_record(c.page, it, c.report, read);
    for (const auto& [key, value] : c.expected) EXPECT_EQ(record[key], value) << c.name << ": " << key << " in " << record.dump();
  }
  // The record's keys, and what it copies.
  const auto record = compose_record(boxed, item, report("added", "focused"), good_readings(report("added", "focused")));
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "body", "body_read", "detail_kept", "fill", "focus0", "focus_back", "focus_in_to", "id",
                      "inline", "invented", "no_invented", "no_subject_in_body", "not_sent", "outcome", "overlay", "overlay_expected",
                      "overlay_hides", "overlay_line", "overlay_png", "overlay_text_ok", "page", "probe", "request", "subject",
                      "subject_box", "subject_read", "subject_rules", "text_once", "title", "to", "to_untouched", "wait_ms",
                      "written"}));
  EXPECT_EQ(record["page"], "gmail");
  EXPECT_EQ(record["overlay_png"], nullptr);
}

TEST(EmailPageCounters, CountOnlyTrue) {
  EmailPageCounters c;
  count_email_record(c, {{"written", true}, {"subject_box", "true"}, {"overlay_text_ok", true}, {"text_once", 1}, {"body", false}});
  count_email_record(c, {{"written", false}, {"wait_ms", 90000}});
  EXPECT_EQ(c, (EmailPageCounters{.runs = 2, .written = 1, .overlay_text = 1}));
  c.not_run = 3;
  EXPECT_EQ(email_page_summary("gmail", c),
            "Email subject: gmail runs=2 not_run=3 written=1 subject_box=0 subject_rules=0 body=0 no_subject_in_body=0 "
            "detail_kept=0 no_invented=0 to_untouched=0 not_sent=0 focus_back=0 overlay=0 overlay_text=1 overlay_hides=0 "
            "text_once=0");
}

// The flow over pages in the simulated browser, with the settings' Talk key.
class EmailWritingRun : public ::testing::Test {
 protected:
  EmailWritingRun() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_TRUE(store.load_settings_at_start().has_value());
    page.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps = {platform::sim_text_app(20, "editor", "Notes")}; });
    for (const auto& [name, title] : {std::pair{"gmail", "Gmail compose"}, {"outlook", "Outlook compose"}, {"untitled", ""}}) {
      std::ofstream(dir / (std::string(name) + ".html")) << "<title>" << title << "</title><input aria-label=Subject>";
      std::ofstream(dir / (std::string(name) + ".json")) << testing::page_app(title, {field("AXTextField", "Subject", "", true)}).dump();
    }
    unsetenv(kEmailBrowserEnv);
    unsetenv(kEmailOutEnv);
  }
  ~EmailWritingRun() override {
    for (const char* name : {email::kPagesEnv, email::kPlanEnv, kEmailProbeEnv, kEmailProbe2Env}) unsetenv(name);
  }

  std::vector<std::string> run(const std::optional<std::string>& pages, const std::optional<std::string>& plan, bool with_app = true) {
    if (pages) setenv(email::kPagesEnv, pages->c_str(), 1);
    else unsetenv(email::kPagesEnv);
    if (plan) setenv(email::kPlanEnv, plan->c_str(), 1);
    else unsetenv(email::kPlanEnv);
    auto host = page.host();
    if (with_app) host.app = &app;
    keys.keyboard = &page.sim.platform().keyboard();
    host.key_simulator = [this] { return &keys; };
    log::Capture capture(log::Level::info);
    run_email_selftest(host);
    std::vector<std::string> lines;
    for (const auto& record : capture.records(kLogTarget))
      if (record.message.starts_with("Learn self-test: ")) lines.push_back(record.message.substr(17));
    return lines;
  }
  std::string pages() const {
    json all = json::object();
    for (const char* name : {"gmail", "outlook", "untitled"})
      all[name] = {{"file", (dir / (std::string(name) + ".html")).string()}, {"title", name == std::string("untitled") ? "" : std::string(name) == "gmail" ? "Gmail compose" : "Outlook compose"},
                   {"focus", "body"}, {"subject0", ""}, {"box", true}, {"two", false}, {"kind", "compose"}, {"to0", ""}};
    return all.dump();
  }
  std::vector<std::string> launches() {
    std::vector<std::string> out;
    for (const auto& link : page.sim.state().session->opened_links())
      if (link.starts_with("launch ")) out.push_back(link);
    return out;
  }
  std::size_t closes() {
    const auto keys = page.key_log();
    return static_cast<std::size_t>(std::count(keys.begin(), keys.end(), "click key 13"));
  }

  fs::path dir = fs::path(::testing::TempDir()) / "email-writing" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ComposePage page;
  textops::KeySimulatorSlot keys;
  settings::SettingsStore store{{.data_dir = dir / "data"}};
  machine_facts::ComputerFacts facts{page.sim.platform().machine(), "0.1.0"};
  app::AppHandle app{store, facts};
};

TEST_F(EmailWritingRun, WithoutPagesPlanOrTalkKeyNothingRuns) {
  const std::string plan = R"([{"id": "a", "request": "email Wendal", "page": "gmail", "runs": 1}])";
  EXPECT_EQ(run(std::nullopt, plan), std::vector<std::string>{"Email subject: not_run=all (no pages)"});
  EXPECT_EQ(run("{", plan), std::vector<std::string>{"Email subject: not_run=all (no pages)"});
  EXPECT_EQ(run(pages(), std::nullopt), std::vector<std::string>{"Email subject: not_run=all (no plan)"});
  EXPECT_EQ(run(pages(), plan, false), std::vector<std::string>{"Email subject: not_run=all (no Talk key)"});
  EXPECT_TRUE(launches().empty());
}

TEST_F(EmailWritingRun, PagesOpenOnceAndCloseOnlyInFront) {
  const std::string plan = R"([
    {"id": "a", "request": "email Wendal", "page": "gmail", "runs": 0},
    {"id": "b", "request": "email Wendal", "page": "gmail", "runs": 0},
    {"id": "c", "request": "email Wendal", "page": "nowhere", "runs": 2},
    {"id": "d", "request": "email Wendal", "page": "outlook", "runs": 0}])";
  const auto lines = run(pages(), plan);
  const std::string zeros = "runs=0 not_run=0 written=0 subject_box=0 subject_rules=0 body=0 no_subject_in_body=0 detail_kept=0 "
                            "no_invented=0 to_untouched=0 not_sent=0 focus_back=0 overlay=0 overlay_text=0 overlay_hides=0 text_once=0";
  EXPECT_EQ(lines, (std::vector<std::string>{"Email subject: nowhere not_run=all (unknown page)", "Email subject: gmail " + zeros,
                                             "Email subject: outlook " + zeros}));
  const auto opened = launches();
  ASSERT_EQ(opened.size(), 2U) << "gmail once for its two items, then outlook";
  EXPECT_EQ(opened[0], "launch google-chrome.desktop --force-renderer-accessibility --new-window file://" + (dir / "gmail.html").string());
  EXPECT_EQ(closes(), 2U) << "gmail before outlook, outlook at the end";
  const auto titles = page.sim.state().desktop->edit([](platform::SimDesktopState& s) {
    std::vector<std::string> t;
    for (const auto& a : s.apps) t.push_back(a.window_title.value_or(""));
    return t;
  });
  EXPECT_EQ(titles, std::vector<std::string>{"Notes"});

}

TEST(BracketedPart, BetweenTheLastOpeningBracketAndTheNextClosingOne) {
  for (const auto& [title, part] : std::vector<std::pair<std::string, std::string>>{
           {"Compose [a] - [b=2] - Chromium", "b=2"}, {"No brackets", "No brackets"}, {"Open [end", "end"}, {"", ""}})
    EXPECT_EQ(bracketed_part(title), part) << title;
}

// The probe steps run on the page before the Talk key (which nothing hears here, so each run ends
// not run): they fill the compose window as the Write command does or paste into it, say what
// they did, and leave the page reloaded.
TEST_F(EmailWritingRun, ProbeStepsFillOrPasteThePageFirst) {
  std::ofstream(dir / "probe.html") << "<title>Probe compose [ready]</title>";
  std::ofstream(dir / "probe.json")
      << testing::page_app("Probe compose [ready]", {field("AXTextField", "To"), field("AXTextField", "Subject"),
                                                     field("AXTextArea", "Message body", "", true)})
             .dump();
  const std::string pages = json{{"probe", {{"file", (dir / "probe.html").string()}, {"title", "Probe compose"},
                                            {"focus", "body"}, {"subject0", ""}, {"box", true}, {"two", false},
                                            {"kind", "compose"}, {"to0", ""}}}}
                                .dump();
  const std::string plan = R"([{"id": "p", "request": "email Wendal", "page": "probe", "runs": 1}])";
  struct Case {
    std::string step;
    bool second_paste;
    std::vector<std::string> lines;  // before the summary
    int pastes;                      // Command+V presses: a fill pastes the body and the subject
  };
  const std::vector<Case> cases = {
      {"vireth", false, {"probe vireth fill=added"}, 2},
      {"copyonly", false, {"probe copyonly fill=added"}, 2},
      {"sentinelonly", false, {"probe sentinelonly fill=added"}, 2},
      {"copythen", true, {"probe copythen fill=added", "probe second paste: title before ready after ready"}, 3},
      {"html", false, {}, 1},
      {"plain", false, {}, 1},
  };
  for (const auto& c : cases) {
    setenv(kEmailProbeEnv, c.step.c_str(), 1);
    if (c.second_paste) setenv(kEmailProbe2Env, "1", 1);
    else unsetenv(kEmailProbe2Env);
    page.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    auto lines = run(pages, plan);
    ASSERT_FALSE(lines.empty()) << c.step;
    EXPECT_TRUE(lines.back().starts_with("Email subject: probe runs=0 not_run=1 ")) << c.step << ": " << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, c.lines) << c.step;
    const auto keys = page.key_log();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "click key 9"), c.pastes) << c.step;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "click key 15"), 2) << c.step << ": reloaded before and after the step";
  }
}

TEST_F(EmailWritingRun, APageThatNeverShowsFailsToOpenAfterTenSeconds) {
  const auto start = page.clock.now();
  const auto lines = run(pages(), R"([{"id": "u", "request": "email Wendal", "page": "untitled", "runs": 3}])");
  EXPECT_EQ(lines.front(), "Email subject: untitled open=failed");
  EXPECT_TRUE(lines.back().starts_with("Email subject: untitled runs=0 not_run=3 ")) << lines.back();
  const auto waited = page.clock.now() - start;
  EXPECT_GE(waited, 10s);
  EXPECT_LT(waited, 10200ms);
}

}  // namespace
}  // namespace vireth::learn_selftest
