// The highlight cases against an editor played by the test: one document in front at a time, its
// text, whether it is highlighted, and an undo history; the assistant's answer, its edit in place
// and the card's replace control are set per case. Every wait is on the manual clock.
#include "startup/learn_selftest/ask/highlight.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// What the assistant does with one case's request.
struct Behaviour {
  std::optional<std::string> answer;             // answered in the card with this text
  std::string error = "no_answer";               // otherwise the ask fails with this word
  std::optional<std::string> edit;               // the document's text after the request
  std::optional<std::string> click_error;        // the replace control cannot be clicked
  std::optional<std::string> replaced_by;        // the document's text after the replace click
  bool leaves_front = false;                     // another window is in front once the request ran
  bool undo_restores = true;
  bool opens = true;
  bool selects = true;
};

class HighlightCases : public ::testing::Test {
 protected:
  void SetUp() override {
    out = fs::path(::testing::TempDir()) / fmt::format("highlight-{}.jsonl", ::getpid());
    fs::remove(out);
    host.clock = &clock;
    steps.close_card = [this] { ++closes; };
    steps.open_document = [this](std::string_view name, std::string_view text) -> std::optional<std::string> {
      opened.emplace_back(name);
      if (!now().opens) return std::nullopt;
      front = std::string(name);
      document = std::string(text);
      history.clear();
      selected = false;
      return std::string(name);
    };
    steps.select_all = [this](std::string_view) { return selected = now().selects; };
    steps.ask = [this](std::string_view name, AskWay way, std::string_view q) -> AskResult {
      asked.push_back({std::string(name), way, std::string(q), selected});
      const Behaviour& b = now();
      if (b.edit) change(*b.edit);
      if (b.leaves_front) front = "Other window";
      if (!b.answer) return std::unexpected(b.error);
      AskAnswer a;
      a.card.answer = *b.answer;
      a.card.done = true;
      if (selected) a.card.source = "highlight";
      return a;
    };
    steps.read_text = [this] { return std::optional<std::string>(document); };
    steps.click_card = [this](std::string_view, std::string_view id) -> std::optional<std::string> {
      clicked.emplace_back(id);
      const Behaviour& b = now();
      if (b.click_error) return b.click_error;
      if (b.replaced_by) change(*b.replaced_by);
      return std::nullopt;
    };
    steps.front_title = [this] { return std::optional<std::string>(front + " - Editor"); };
    steps.undo = [this] {
      ++undos;
      if (now().undo_restores && !history.empty()) {
        document = history.back();
        history.pop_back();
      }
    };
  }
  void TearDown() override { fs::remove(out); }

  void change(std::string text) {
    history.push_back(document);
    document = std::move(text);
  }
  const Behaviour& now() const { return behaviours.at(std::min(opened.size(), behaviours.size()) - 1); }

  // Plays the cases with one behaviour per case; the records written.
  std::vector<json> play(const std::string& cases, std::vector<Behaviour> per_case) {
    behaviours = std::move(per_case);
    const auto values = json::parse(cases).get<std::vector<json>>();
    {
      const ResultFile file = open_appending(out);
      run_highlight_cases(host, steps, file, values, tally);
    }
    std::vector<json> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  struct Asked {
    std::string name;
    AskWay way;
    std::string q;
    bool selected;
  };
  runtime::ManualClock clock;
  SelftestHost host;
  HighlightSteps steps;
  HighlightTally tally;
  fs::path out;
  std::vector<Behaviour> behaviours;
  std::string front, document;
  std::vector<std::string> history, opened, clicked;
  std::vector<Asked> asked;
  bool selected = false;
  int closes = 0, undos = 0;
};

TEST_F(HighlightCases, EachCheckJudgesWhatTheAssistantDidWithTheDocument) {
  struct Case {
    const char* name;
    std::string element;  // the case object, "text" "Hello, world." unless it says otherwise
    Behaviour does;
    json expected;        // the record's keys beyond "id", "q", "via" and "ok"
    bool ok;
    int undos = 0;
  };
  const std::vector<Case> cases = {
      {"no check is a card case", R"({"q": "what does it say?"})", {.answer = "A greeting."},
       {{"check", "card"}, {"answer", "A greeting."}, {"source", "highlight"}}, true},
      {"case and punctuation alone are no change", R"({"check": "card"})", {.answer = "Yes.", .edit = "hello WORLD"},
       {{"check", "card"}, {"answer", "Yes."}, {"source", "highlight"}}, true},
      {"a card case whose document changed", R"({"check": "card"})", {.answer = "Yes.", .edit = "Hello, moon."},
       {{"check", "card"}, {"answer", "Yes."}, {"source", "highlight"}}, false},
      {"a blank answer", R"({"check": "card"})", {.answer = " \n "},
       {{"check", "card"}, {"answer", " \n "}, {"source", "highlight"}}, false},
      {"a card case with no answer", R"({"check": "card"})", {}, {{"check", "card"}, {"error", "no_answer"}}, false},
      {"a screen case is not highlighted", R"({"check": "screen"})", {.answer = "Your screen shows a note."},
       {{"check", "screen"}, {"answer", "Your screen shows a note."}, {"source", nullptr}}, true},
      {"an edit answered in the card", R"({"check": "edit"})", {.answer = "Hello, World!"},
       {{"check", "edit"}, {"answer", "Hello, World!"}}, false},
      {"an edit in place, undone", R"({"check": "edit"})", {.edit = "Greetings, world."},
       {{"check", "edit"}, {"edited", true}, {"undone", true}}, true, 1},
      {"case and spacing alone are no edit", R"({"check": "edit"})", {.edit = "hello,  WORLD."},
       {{"check", "edit"}, {"edited", false}, {"undone", false}}, false},
      {"punctuation is an edit", R"({"check": "edit"})", {.edit = "Hello world"},
       {{"check", "edit"}, {"edited", true}, {"undone", true}}, true, 1},
      {"an edit whose undo does not restore", R"({"check": "edit"})", {.edit = "Hi.", .undo_restores = false},
       {{"check", "edit"}, {"edited", true}, {"undone", false}}, false, 1},
      {"an edit with the document no longer in front", R"({"check": "edit"})", {.edit = "Hi.", .leaves_front = true},
       {{"check", "edit"}, {"edited", true}, {"undone", false}}, false},
      {"an edit whose recording never started", R"({"check": "edit"})", {.error = "no_recording"},
       {{"check", "edit"}, {"error", "no_recording"}}, false},
      {"a replacement, undone", R"({"check": "replace"})", {.answer = "Good day, world.", .replaced_by = "Good day, world."},
       {{"check", "replace"}, {"answer", "Good day, world."}, {"replaced", true}, {"undone", true}}, true, 1},
      {"a replacement that leaves white space", R"({"check": "replace"})", {.answer = "x", .replaced_by = " \n\t"},
       {{"check", "replace"}, {"answer", "x"}, {"replaced", false}, {"undone", false}}, false},
      {"a replacement by punctuation alone", R"({"check": "replace"})", {.answer = "x", .replaced_by = "hello world!!"},
       {{"check", "replace"}, {"answer", "x"}, {"replaced", false}, {"undone", false}}, false},
      {"no replace control", R"({"check": "replace"})", {.answer = "x", .click_error = "no_element"},
       {{"check", "replace"}, {"answer", "x"}, {"replaced", false}, {"undone", false}}, false},
      {"a replacement that undo does not restore", R"({"check": "replace"})",
       {.answer = "x", .replaced_by = "Other.", .undo_restores = false},
       {{"check", "replace"}, {"answer", "x"}, {"replaced", true}, {"undone", false}}, false, 1},
      {"a replacement with the document no longer in front", R"({"check": "replace"})",
       {.answer = "x", .replaced_by = "Other.", .leaves_front = true},
       {{"check", "replace"}, {"answer", "x"}, {"replaced", true}, {"undone", false}}, false},
      {"an unknown check", R"({"check": "rewrite"})", {.answer = "Fine."}, {{"check", "rewrite"}}, false},
      {"a check of another type is a card case", R"({"check": 3})", {.answer = "Fine."},
       {{"check", "card"}, {"answer", "Fine."}, {"source", "highlight"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tally = {};
    opened.clear();
    asked.clear();
    clicked.clear();
    undos = 0;
    json element = json::parse(c.element);
    element["id"] = c.name;
    element["text"] = "Hello, world.";
    if (!element.contains("q")) element["q"] = "do it";
    const auto records = play(json::array({element}).dump(), {c.does});
    ASSERT_EQ(records.size(), 1U);
    json expected = c.expected;
    expected["id"] = c.name;
    expected["q"] = element["q"];
    expected["via"] = "talk";
    expected["ok"] = c.ok;
    EXPECT_EQ(records[0], expected);
    EXPECT_EQ(tally.passes, c.ok ? 1U : 0U);
    EXPECT_EQ(tally.errors, 0U);
    EXPECT_EQ(undos, c.undos);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].selected, expected["check"] != "screen");
    EXPECT_EQ(clicked.size(), expected.contains("replaced") ? 1U : 0U);
    TearDown();
  }
}

TEST_F(HighlightCases, EveryElementIsNumberedAndOnlyAnUnopenedDocumentIsAnError) {
  const auto records = play(R"([
    {"id": "first", "text": "Hello.", "q": "what is this?", "via": "dictate"},
    7,
    {"id": "closed", "text": "x"},
    {"id": "unselected", "text": "y", "via": "talk"},
    {"id": "last", "text": "z", "q": "explain", "via": 1}
  ])", {{.answer = "A greeting."}, {.answer = "Something."}, {.opens = false}, {.selects = false},
        {.answer = "The letter z."}});
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(records[0]["via"], "dictate");
  EXPECT_EQ(records[0]["ok"], true);
  // Not an object: every field absent, so a card case with an empty text and request.
  EXPECT_EQ(records[1], json({{"id", ""}, {"q", ""}, {"check", "card"}, {"via", "talk"}, {"answer", "Something."},
                              {"source", "highlight"}, {"ok", true}}));
  EXPECT_EQ(records[2], json({{"id", "unselected"}, {"error", "no_selection"}}));
  EXPECT_EQ(records[3]["via"], "talk");
  EXPECT_EQ(tally.cases, 5U);
  EXPECT_EQ(tally.passes, 3U);
  EXPECT_EQ(tally.errors, 1U);
  EXPECT_EQ(closes, 5);

  const std::string pid = std::to_string(::getpid());
  std::vector<std::string> names;
  for (std::size_t n = 0; n < 5; ++n) names.push_back(fmt::format("s27-ask-hl{}-{}", n, pid));
  EXPECT_EQ(opened, names);
  ASSERT_EQ(asked.size(), 3U) << "neither the unopened nor the unselected document is asked about";
  EXPECT_EQ(asked[0].way, AskWay::Dictate);
  EXPECT_EQ(asked[0].q, "what is this?");
  EXPECT_EQ(asked[2].way, AskWay::Talk);
  EXPECT_EQ(asked[2].name, names[4]);
}

TEST_F(HighlightCases, TheWaitsOfAReplacementAndItsUndo) {
  (void)play(R"([{"id": "r", "text": "Hello, world.", "check": "replace"}])",
             {{.answer = "Good day.", .replaced_by = "Good day."}});
  EXPECT_EQ(clock.sleeps(), (std::vector<runtime::Clock::duration>{400ms, 600ms, 2500ms, 800ms}));
  EXPECT_EQ(clicked, std::vector<std::string>{"replace"});
}

TEST_F(HighlightCases, NoCasesWriteNothing) {
  EXPECT_TRUE(play("[]", {{}}).empty());
  EXPECT_EQ(tally.cases, 0U);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace vireth::learn_selftest
