// The Ask page self-test over a stand-in page: the page answers each script the test hands over
// (open, snapshot, state, ask, click, card) from a small model of the Ask page's conversations,
// as the page bridge would, on the manual clock.
#include "startup/learn_selftest/askpage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/sim_shell.h"
#include "startup/learn_selftest/eval_channel.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

events::EventBus& bus() {
  static events::EventBus* made = new events::EventBus;
  return *made;
}

// The Ask page and the card header as the scripts see them.
struct AskPage {
  std::string sidebar = "Ask Beta";
  std::vector<std::vector<std::string>> conversations{{}};
  std::size_t current = 0;
  std::vector<std::size_t> recent;  // newest first
  std::function<std::string(const std::string& question)> answer = [](const std::string& question) {
    if (question.find("France") != std::string::npos) return std::string("Paris is the capital of France.");
    if (question.find("people") != std::string::npos) return std::string("About 2.1 million people live in Paris.");
    if (question.find("river") != std::string::npos) return std::string("The Seine runs through Paris.");
    return std::string("Here is an example answer.");
  };
  std::string card_head = "Ask Vireth Beta";
  std::vector<std::string> asked;

  json snapshot() const {
    json recent_texts = json::array();
    for (const auto i : recent) recent_texts.push_back("conversation " + std::to_string(i));
    const auto& answers = conversations[current];
    return {{"input", true},    {"answers", answers},          {"finished", answers.size()}, {"examples", answers.empty() ? 4 : 0},
            {"recent", recent_texts}, {"shortcut", "Press Ctrl+Space to talk"}, {"beta", "Beta"},
            {"sidebar", sidebar}, {"newBtn", true}};
  }
  void ask(const std::string& question) {
    asked.push_back(question);
    conversations[current].push_back(answer(question));
  }
  bool click(const std::string& id) {
    if (id == "ask-page-new") {
      if (!conversations[current].empty()) {
        std::erase(recent, current);
        recent.insert(recent.begin(), current);
      }
      conversations.emplace_back();
      current = conversations.size() - 1;
      return true;
    }
    if (id == "ask-page-recent-0") {
      if (recent.empty()) return false;
      current = recent.front();
      return true;
    }
    if (id == "ask-page-example-0") {
      ask("What can you do?");
      return true;
    }
    return id == "sidebar-home";
  }
};

class AskPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out = fs::path(::testing::TempDir()) / ("askpage-" + std::to_string(::getpid()) + ".jsonl");
    fs::remove(out);
    ::setenv("VIRETH_SELFTEST_OUT", out.c_str(), 1);
    ASSERT_TRUE(panels.create_panel({.label = "answer_card", .title = "card"}).has_value());
    host.clock = &clock;
    host.events = &bus();
    host.panels = &panels;
    host.has_page = [this](std::string_view label) { return label == "answer_card" || (label == "main" && main_window); };
    host.show_main_window = [this](std::string_view) { main_shown = true; };
    host.hide_main_window = [this] { main_shown = false; };
    host.evaluate_script = [this](std::string_view label, std::string_view script) -> std::expected<void, std::string> {
      std::smatch nonce;
      const std::string text(script);
      if (!std::regex_search(text, nonce, std::regex("nonce: ([0-9]+)"))) return std::unexpected(std::string("no nonce"));
      const auto reply = page_reply(label, text);
      json payload = {{"nonce", std::stoull(nonce[1])}};
      if (reply) payload["r"] = *reply;
      (void)bus().emit(kEvalEvent, std::move(payload));
      return {};
    };
    host.run_spoken_command = [this](const std::string& text, std::uint8_t) {
      spoken.push_back(text);
      (void)panels.show("answer_card");
      return command::CommandResult{.outcome = command::outcome::kAnswered};
    };
  }
  void TearDown() override {
    ::unsetenv("VIRETH_SELFTEST_OUT");
    fs::remove(out);
  }

  std::optional<json> page_reply(std::string_view label, const std::string& script) {
    if (label == "answer_card") {
      if (script.find("card-beta") == std::string::npos) return std::nullopt;
      return json{{"beta", "Beta"}, {"head", page.card_head}};
    }
    if (script.find("input: !!") != std::string::npos) return page.snapshot();
    if (script.find("active:") != std::string::npos) return json{{"active", true}, {"body", "Ask"}};
    std::smatch m;
    if (std::regex_search(script, m, std::regex(R"(setValue\.call\(input, ("[^"]*")\))"))) {
      page.ask(json::parse(m[1].str()).get<std::string>());
      return true;
    }
    if (script.find("entry.click()") != std::string::npos) return true;
    if (std::regex_search(script, m, std::regex(R"(\[data-testid=([a-z0-9-]+)\]'\);\nif \(!el\))")))
      return page.click(m[1].str());
    return std::nullopt;
  }

  std::string run() {
    ::testing::internal::CaptureStdout();
    run_ask_page_selftest(host);
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<json> records() const {
    std::vector<json> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  std::map<std::string, json> by_name() const {
    std::map<std::string, json> checks;
    for (const auto& r : records()) checks[r["check"].get<std::string>()] = r;
    return checks;
  }

 public:
  runtime::ManualClock clock;
  platform::SimPanels panels;
  SelftestHost host;
  AskPage page;
  bool main_window = true, main_shown = false;
  std::vector<std::string> spoken;
  fs::path out;
};

TEST_F(AskPageTest, EveryCheckPassesOnAWorkingPageAndTheWindowEndsHidden) {
  EXPECT_EQ(run(), "Ask page self-test: 14/14 checks passed; failed: none\n");
  EXPECT_EQ(page.asked, (std::vector<std::string>{"What is the capital of France?", "How many people live there?",
                                                  "And what river runs through it?", "What can you do?"}));
  EXPECT_EQ(spoken, std::vector<std::string>{"what is the capital of Kenya?"});
  EXPECT_FALSE(main_shown);
  const auto r = records();
  ASSERT_EQ(r.size(), 14U);
  EXPECT_EQ(r.front().dump(), R"({"check":"opens_from_sidebar","detail":"","ok":true})");
  EXPECT_EQ(r[1]["detail"], "\"Ask Beta\"") << "a JSON value";
  EXPECT_EQ(r[9]["detail"], "2");
  EXPECT_EQ(r.back()["check"], "card_header_ask_vireth_beta");
}

TEST_F(AskPageTest, EachFaultFailsOnlyItsOwnCheck) {
  const struct {
    const char* check;
    std::function<void(AskPageTest&)> spoil;
  } cases[] = {
      {"sidebar_beta", [](AskPageTest& t) { t.page.sidebar = "Ask"; }},
      {"answers_a_question",
       [](AskPageTest& t) {
         t.page.answer = [](const std::string& q) {
           if (q.find("France") != std::string::npos) return std::string("paris, of course.");
           if (q.find("river") != std::string::npos) return std::string("The Seine.");
           return std::string("About 2.1 million.");
         };
       }},
      {"example_answers",
       [](AskPageTest& t) {
         const auto usual = t.page.answer;
         t.page.answer = [usual](const std::string& q) { return q == "What can you do?" ? std::string("Hi") : usual(q); };
       }},
      {"card_header_ask_vireth_beta", [](AskPageTest& t) { t.page.card_head = "Vireth Beta"; }},
  };
  for (const auto& c : cases) {
    page = AskPage{};
    (void)panels.hide("answer_card");
    fs::remove(out);
    c.spoil(*this);
    EXPECT_EQ(run(), fmt::format("Ask page self-test: 13/14 checks passed; failed: {}\n", c.check)) << c.check;
    EXPECT_FALSE(by_name()[c.check]["ok"].get<bool>()) << c.check;
  }
}

TEST_F(AskPageTest, AFollowUpFigureWithoutTheCityPassesByItsDigits) {
  page.answer = [](const std::string& q) {
    if (q.find("France") != std::string::npos) return std::string("Paris.");
    if (q.find("people") != std::string::npos) return std::string("About 2.1 million.");
    if (q.find("river") != std::string::npos) return std::string("The Seine.");
    return std::string("An example answer.");
  };
  EXPECT_EQ(run(), "Ask page self-test: 14/14 checks passed; failed: none\n");
  EXPECT_EQ(by_name()["follow_up_keeps_the_conversation"]["detail"], "About 2.1 million.");
}

TEST_F(AskPageTest, WithoutAMainWindowOnlyTheNotRunLineComes) {
  main_window = false;
  EXPECT_EQ(run(), "Ask page self-test: not_run (no main window)\n");
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(spoken.empty());
}

TEST(AskPageScript, TheQuestionIsWrittenAsAJSONStringLiteral) {
  const std::string script = ask_page_script("Say \"hi\"\n{now}");
  EXPECT_NE(script.find(R"(setValue.call(input, "Say \"hi\"\n{now}");)"), std::string::npos) << script;
  EXPECT_NE(script.find("HTMLTextAreaElement.prototype"), std::string::npos);
  EXPECT_NE(script.find("{ bubbles: true }"), std::string::npos);
}

TEST(AskPageCard, HiddenWithoutAWindowOrWhenItIsNotShown) {
  platform::SimPanels panels;
  SelftestHost host;
  EXPECT_TRUE(answer_card_hidden(host)) << "no panels";
  host.panels = &panels;
  EXPECT_TRUE(answer_card_hidden(host)) << "no card window";
  ASSERT_TRUE(panels.create_panel({.label = "answer_card"}).has_value());
  EXPECT_TRUE(answer_card_hidden(host));
  ASSERT_TRUE(panels.show("answer_card").has_value());
  EXPECT_FALSE(answer_card_hidden(host));
}

}  // namespace
}  // namespace vireth::learn_selftest
