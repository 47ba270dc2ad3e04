// The card chips self-test: its rows, texts and lines, the canned responder, and whole runs on the
// simulated desktop against a stand-in card page that shows the card's chips and answers a click
// on one the way the card page does, through the card's chip command.
#include "startup/learn_selftest/card/chips.h"

#include <gtest/gtest.h>

#include <regex>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_chips.h"
#include "assistant/answer_card/conversation_commands.h"
#include "startup/learn_selftest/tests/selftest_app.h"
#include "startup/learn_selftest/card/tests/card_page.h"
#include "text/ascii_chars.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ChipRows, LabelsLanguagesAndRequestTexts) {
  const std::vector<std::pair<std::uint32_t, std::string>> labels = {
      {0, "chip another"}, {1, "chip shorter"}, {2, "chip more_formal"}, {3, "chip warmer"},  {4, "chip simpler"},
      {5, "chip example"}, {6, "chip five_more"}, {7, "chip translate"}, {8, "chip unknown"}, {4000000000U, "chip unknown"},
  };
  for (const auto& [code, label] : labels) EXPECT_EQ(chip_row_label(code), label) << code;
  EXPECT_EQ(chip_round_language(1), "Spanish");
  EXPECT_EQ(chip_round_language(2), "Portuguese");
  EXPECT_EQ(chip_round_language(19), "Spanish");

  // What a click must put on the card, as the card's chip table words it.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"another", "Another one, please."},   {"shorter", "Make it shorter."},        {"more_formal", "Make it more formal."},
      {"warmer", "Make it warmer."},         {"simpler", "Explain it more simply."}, {"example", "Give me an example."},
      {"five_more", "Give me 5 more."},      {"translate", "Translate that into Portuguese."},
  };
  for (const auto& [chip, text] : requests) EXPECT_EQ(chip_request_text(chip, "Portuguese"), text) << chip;

  // Every row's chip list offers the row's chip.
  for (const auto& row : chip_rows()) {
    const auto chips = chip_row_chips(row);
    EXPECT_NE(std::ranges::find(chips, row.chip), chips.end()) << row.chip;
  }
}

TEST(ChipRows, TheCannedAnswerCountsAlphabeticCharacters) {
  EXPECT_EQ(canned_chip_answer("Another one, please."), "Canned follow-up answer (16 letters asked).");
  EXPECT_EQ(canned_chip_answer("Give me 5 more."), "Canned follow-up answer (10 letters asked).");
  EXPECT_EQ(canned_chip_answer("\xC3\x91" "and\xC3\xBA \xC3\xBC" "ber 5 \xC3\x87" "A!"), "Canned follow-up answer (11 letters asked).");
  EXPECT_EQ(canned_chip_answer(""), "Canned follow-up answer (0 letters asked).");
}

TEST(ChipRows, TheRowLine) {
  ChipRowResult row;
  row.entry.name = "chip translate";
  EXPECT_EQ(chip_row_line(row), "chip translate not_run");
  row.entry = {"chip translate", 18, 20};
  EXPECT_EQ(chip_row_line(row), "chip translate 18/20");
  row.fail("language_disabled");
  row.fail("page");
  row.fail("language_disabled");
  EXPECT_EQ(chip_row_line(row), "chip translate 18/20 (failed: language_disabled 2, page 1)");
}

// The simulated application with a stand-in card page. The page shows the card (while it is open)
// with a control "chip-{id}" for each of the card's chips, and after a click on "chip-translate"
// the languages it offers; a click on a chip runs the card's chip command as the page would.
class ChipsRig : public runtime::MainThread {
 public:
  explicit ChipsRig(const std::string& name) : app(name) {
    host = app.host;
    host.main_thread = this;
    host.events = &testing::card_bus();
    host.panels = &panels;
    host.has_page = [](std::string_view label) { return label == kCardWindow; };
    host.evaluate_script = [this](std::string_view, std::string_view script) -> std::expected<void, std::string> {
      if (on_probe) on_probe(++probes);
      auto reply = page_now();
      reply["nonce"] = testing::probe_nonce(script);
      (void)testing::card_bus().emit(kProbeEvent, std::move(reply));
      return {};
    };
    host.pointer_position = [] { return std::optional<platform::Point>(platform::Point{300, 200}); };
    (void)panels.create_panel({.label = std::string(kCardWindow), .title = "Answer", .width = 400, .height = 500});
    (void)panels.show(kCardWindow);
    panels.set_window_facts(std::string(kCardWindow), platform::Point{0, 0}, 1.0);
    answer_card::card_host().self_test = true;
    app.put_in_front(20, "editor", "Card doc");
    setenv("VIRETH_SELFTEST_TARGET", "notes", 1);
    setenv("VIRETH_SELFTEST_TITLE", "Card doc", 1);
    setenv(kCardRoundsEnv, "2", 1);
  }
  ~ChipsRig() override {
    answer_card::card_host() = answer_card::CardHost{};
    answer_card::set_canned_chip_responder(std::nullopt);
    for (const char* name : {"VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_TITLE", kCardRoundsEnv}) unsetenv(name);
  }

  // A click runs on the desktop, then reaches the page.
  void post(std::function<void()> f) override {
    const auto before = pointer_lines().size();
    app.post(std::move(f));
    const auto lines = pointer_lines();
    for (auto at = before; at < lines.size(); ++at) {
      double x = 0, y = 0;
      if (std::sscanf(lines[at].c_str(), "click %lf %lf", &x, &y) == 2) clicked(x, y);
    }
  }

  std::vector<std::string> run() {
    ::testing::internal::CaptureStdout();
    run_card_chips_selftest(host);
    return testing::printed_lines(::testing::internal::GetCapturedStdout());
  }

  testing::SelftestApp app;
  platform::SimPanels panels;
  SelftestHost host;
  // What the page offers after "chip-translate"; none: the card's languages.
  std::optional<std::vector<std::string>> languages;
  // The chip command answers, growing the thread; otherwise the question changes in place.
  bool grows_thread = true;
  std::function<void(std::size_t probes)> on_probe;
  std::function<void(const std::string& chip, int clicks)> on_chip;
  std::vector<std::string> answers;  // the card's answer after each chip's command
  std::size_t probes = 0;

 private:
  struct Control {
    std::string id;
    PageRect r;
  };

  json page_now() {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    controls_.clear();
    const bool shown = slot.card && slot.card->state == answer_card::CardState::open;
    if (shown) {
      double left = 10;
      for (const auto& chip : slot.card->chips) {
        controls_.push_back({"chip-" + chip, {left, 400, 40, 20}});
        left += 50;
      }
      if (menu_open_) {
        left = 10;
        for (const auto& language : languages.value_or(slot.card->translate_to)) {
          controls_.push_back({"chip-translate-" + text::ascii_lower(language), {left, 440, 50, 20}});
          left += 60;
        }
      }
    }
    json buttons = json::array();
    for (const auto& c : controls_) buttons.push_back({{"t", c.id}, {"x", c.id}, {"r", c.r}});
    return {{"dpr", 1}, {"card", shown}, {"pill", nullptr}, {"btns", buttons}};
  }

  void clicked(double x, double y) {
    std::string id;
    for (const auto& c : controls_)
      if (x >= c.r[0] && x <= c.r[0] + c.r[2] && y >= c.r[1] && y <= c.r[1] + c.r[3]) id = c.id;
    if (id == "chip-translate") {
      menu_open_ = true;
      return;
    }
    menu_open_ = false;
    if (!id.starts_with("chip-")) return;
    std::string chip = id.substr(5);
    std::optional<std::string> language;
    if (chip.starts_with("translate-")) {
      std::string wanted = chip.substr(10);
      chip = "translate";
      language = wanted.empty() ? wanted : std::string(1, static_cast<char>(wanted[0] - 'a' + 'A')) + wanted.substr(1);
    }
    if (grows_thread) {
      (void)answer_card::answer_chip(app.handle(), chip, language);
    } else {
      auto& slot = answer_card::card_slot();
      std::lock_guard lock(slot.mutex);
      slot.card->question = chip_request_text(chip, language.value_or(""));
    }
    {
      auto& slot = answer_card::card_slot();
      std::lock_guard lock(slot.mutex);
      answers.push_back(slot.card ? slot.card->answer : "");
    }
    if (on_chip) on_chip(chip, ++clicks_[chip]);
  }

  std::vector<std::string> pointer_lines() {
    return app.desktop().edit([](platform::SimDesktopState& s) { return s.pointer_log; });
  }

  std::vector<Control> controls_;
  bool menu_open_ = false;
  std::map<std::string, int> clicks_;
};

std::vector<std::string> row_lines(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back("Card self-test: " + r);
  return out;
}

const std::vector<std::string> kChips = {"another", "shorter", "more_formal", "warmer", "simpler", "example", "five_more", "translate"};

TEST(ChipsRun, EveryChipReadsBackInEveryRound) {
  ChipsRig rig("chips-all");
  unsetenv(kCardRoundsEnv);
  const auto lines = rig.run();
  ASSERT_EQ(lines.size(), 12U) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Card self-test: waiting up to 20 s for the notes window in front");
  EXPECT_EQ(lines[1], "Card self-test: chips target=notes rounds=20");
  EXPECT_EQ(lines[2], "Card self-test: chips card page ready=true");
  for (std::size_t i = 0; i < kChips.size(); ++i) EXPECT_EQ(lines[3 + i], "Card self-test: chip " + kChips[i] + " 20/20");
  EXPECT_TRUE(std::regex_match(lines[11], std::regex("Card self-test: chips 8 types, 160/160 clicks read back, click to chips back "
                                                     "min=[0-9]+ median=[0-9]+ max=[0-9]+")))
      << lines[11];
  // The canned responder answered, and is gone after the test.
  ASSERT_EQ(rig.answers.size(), 160U);
  EXPECT_EQ(rig.answers[0], "Canned follow-up answer (16 letters asked).");
  EXPECT_EQ(rig.answers[140], canned_chip_answer("Translate that into Spanish."));
  EXPECT_EQ(rig.answers[141], canned_chip_answer("Translate that into Portuguese."));
  EXPECT_FALSE(answer_card::canned_chip_responder());
  // The card is closed and the pointer back where it was.
  EXPECT_FALSE(answer_card::card_is_live(answer_card::card_slot().card));
  const auto pointer = rig.app.desktop().edit([](platform::SimDesktopState& s) { return s.pointer_log; });
  ASSERT_FALSE(pointer.empty());
  EXPECT_EQ(pointer.back(), "move 300 200");
}

TEST(ChipsRun, WhatStopsOrFailsARow) {
  struct Case {
    std::string name;
    std::function<void(ChipsRig&)> set_up;
    std::vector<std::string> rows;  // the lines after "card page ready"
  };
  const auto passing = [](std::string_view state) {
    std::vector<std::string> rows;
    for (const auto& chip : kChips) rows.push_back(fmt::format("chip {} {}", chip, state));
    return rows;
  };
  std::vector<std::string> spanish_only = passing("4/4");
  spanish_only.back() = "chip translate 2/4 (failed: language_not_found 2)";
  spanish_only.push_back("chips 8 types, 30/32 clicks read back, click to chips back");
  std::vector<std::string> no_thread = passing("0/2 (failed: thread 2)");
  no_thread.push_back("chips 8 types, 0/16 clicks read back, click to chips back min=- median=- max=-");
  std::vector<std::string> left_in_row_two = {"chip another 6/6",
                                              "chips: the target window left the front; stopping (front app: other)",
                                              "chip shorter 4/4"};
  for (std::size_t i = 2; i < kChips.size(); ++i) left_in_row_two.push_back("chip " + kChips[i] + " not_run");
  left_in_row_two.push_back("chips 8 types, 10/10 clicks read back, click to chips back");
  std::vector<std::string> left_at_once = {"chips: the target window left the front; stopping (front app: other)"};
  for (const auto& row : passing("not_run")) left_at_once.push_back(row);
  left_at_once.push_back("chips 8 types, 0/0 clicks read back, click to chips back min=- median=- max=-");

  const std::vector<Case> cases = {
      {"a page that offers only Spanish",
       [](ChipsRig& r) {
         setenv(kCardRoundsEnv, "4", 1);
         r.languages = std::vector<std::string>{"Spanish"};
       },
       spanish_only},
      {"a chip answered without a new exchange", [](ChipsRig& r) { r.grows_thread = false; }, no_thread},
      {"the front lost in the second row's fifth round",
       [](ChipsRig& r) {
         setenv(kCardRoundsEnv, "6", 1);
         r.on_chip = [&r](const std::string& chip, int clicks) {
           if (chip == "shorter" && clicks == 4) r.app.put_in_front(30, "other", "Other");
         };
       },
       left_in_row_two},
      {"the front lost before the first round",
       [](ChipsRig& r) {
         r.on_probe = [&r](std::size_t probes) {
           if (probes == 1) r.app.put_in_front(30, "other", "Other");
         };
       },
       left_at_once},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChipsRig rig("chips-case");
    c.set_up(rig);
    auto lines = rig.run();
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[2], "Card self-test: chips card page ready=true");
    lines.erase(lines.begin(), lines.begin() + 3);
    auto expected = row_lines(c.rows);
    // The statistics of successful clicks are the machine's; only their form is fixed.
    if (!lines.empty() && expected.back().ends_with("chips back")) {
      EXPECT_TRUE(std::regex_match(lines.back(), std::regex(".* min=[0-9]+ median=[0-9]+ max=[0-9]+"))) << lines.back();
      lines.back() = lines.back().substr(0, expected.back().size());
    }
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(answer_card::canned_chip_responder()) << "the responder stayed installed";
  }
}

TEST(ChipsRun, NoTargetRunsNothing) {
  ChipsRig rig("chips-none");
  unsetenv("VIRETH_SELFTEST_TITLE");
  EXPECT_EQ(rig.run(), (std::vector<std::string>{"Card self-test: chips not_run=all (the target window is not in front)"}));
  EXPECT_EQ(rig.probes, 0U);
  EXPECT_FALSE(answer_card::canned_chip_responder());
}

}  // namespace
}  // namespace vireth::learn_selftest
