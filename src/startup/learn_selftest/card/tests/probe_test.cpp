// The page probe: reading its replies, the screen point of a control, and the waits and clicks
// over a stand-in card page.
#include "startup/learn_selftest/card/probe.h"

#include <gtest/gtest.h>

#include "startup/learn_selftest/card/tests/card_page.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CardPage;

json button(std::string t, bool disabled = false, json r = json::array({10, 20, 30, 40})) {
  return {{"t", std::move(t)}, {"c", "ac-btn"}, {"a", ""}, {"x", "Insert"}, {"z", " ac-actions"}, {"d", disabled}, {"r", std::move(r)}};
}

json card_reply(bool card, json btns) {
  return {{"dpr", 1}, {"card", card}, {"pill", nullptr}, {"head", json::array({0, 0, 100, 20})}, {"btns", std::move(btns)}};
}

TEST(Probe, ReadsTheReplyFieldByField) {
  struct Case {
    std::string name;
    json reply;
    std::size_t buttons;
    bool card;
    std::optional<std::string> pill;
    double dpr;
    bool head;
  };
  const std::vector<Case> cases = {
      {"whole", {{"dpr", 2}, {"card", true}, {"pill", "Undo"}, {"head", {1, 2, 3, 4}}, {"btns", {button("copy")}}}, 1, true, "Undo", 2.0, true},
      {"fractional dpr", {{"dpr", 1.25}}, 0, false, std::nullopt, 1.25, false},
      {"no dpr", json::object(), 0, false, std::nullopt, 1.0, false},
      {"dpr text", {{"dpr", "2"}}, 0, false, std::nullopt, 1.0, false},
      {"card not a boolean", {{"card", "true"}}, 0, false, std::nullopt, 1.0, false},
      {"pill null", {{"pill", nullptr}}, 0, false, std::nullopt, 1.0, false},
      {"head of three", {{"head", {1, 2, 3}}}, 0, false, std::nullopt, 1.0, false},
      {"head with text", {{"head", {1, 2, 3, "4"}}}, 0, false, std::nullopt, 1.0, false},
      {"btns not an array", {{"btns", button("copy")}}, 0, false, std::nullopt, 1.0, false},
      {"rectangles of five and of none",
       {{"btns", {button("a", false, {1, 2, 3, 4, 5}), json{{"t", "b"}}, json("c"), button("d")}}}, 1, false, std::nullopt, 1.0, false},
  };
  for (const auto& c : cases) {
    const auto probe = parse_probe_reply(c.reply);
    EXPECT_EQ(probe.buttons.size(), c.buttons) << c.name;
    EXPECT_EQ(probe.card, c.card) << c.name;
    EXPECT_EQ(probe.pill, c.pill) << c.name;
    EXPECT_EQ(probe.dpr, c.dpr) << c.name;
    EXPECT_EQ(probe.head.has_value(), c.head) << c.name;
  }
  // The fields of a control: a field that is missing or not text is empty, "d" false unless true.
  const auto probe = parse_probe_reply({{"btns", {{{"t", 7}, {"x", "Copy"}, {"d", "yes"}, {"r", {1.5, 2, 3, 4}}}, button("copy", true)}}});
  ASSERT_EQ(probe.buttons.size(), 2U);
  EXPECT_EQ(probe.buttons[0].t, "");
  EXPECT_EQ(probe.buttons[0].x, "Copy");
  EXPECT_EQ(probe.buttons[0].c, "");
  EXPECT_FALSE(probe.buttons[0].d);
  EXPECT_EQ(probe.buttons[0].r, (PageRect{1.5, 2, 3, 4}));
  EXPECT_TRUE(probe.buttons[1].d);
  EXPECT_EQ(probe.buttons[1].z, " ac-actions");
}

TEST(Probe, ScreenPointOfARectangle) {
  struct Case {
    platform::Point inner;
    double scale;
    PageRect rect;
    double dpr;
    std::optional<ScreenPoint> point;
  };
  const std::vector<Case> cases = {
      {{100, 50}, 2.0, {10, 20, 30, 40}, 2, ScreenPoint{75, 65}},
      {{100, 50}, 0.25, {10, 20, 30, 40}, 2, ScreenPoint{300, 260}},  // as 0.5
      {{0, 0}, 1.0, {0, 0, 3, 5}, 1, ScreenPoint{2, 3}},               // 1.5 and 2.5 round up
      {{-3, -5}, 1.0, {0, 0, 2, 2}, 1, ScreenPoint{-2, -4}},           // -2.0 and -4.0
      {{-4, 0}, 1.0, {0, 0, 3, 0}, 1, ScreenPoint{-3, 0}},             // -2.5 away from zero
      {{0, 0}, 1.0, {1e10, 0, 0, 0}, 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screen_point_from(c.inner, c.scale, c.rect, c.dpr), c.point) << c.rect[0];

  CardPage page;
  page.panels.set_window_facts(std::string(kCardWindow), platform::Point{100, 50}, 2.0);
  EXPECT_EQ(card_element_screen_point(page.host(), {10, 20, 30, 40}, 2), (ScreenPoint{75, 65}));
  page.panels.set_window_facts(std::string(kCardWindow), std::nullopt, 2.0);
  EXPECT_EQ(card_element_screen_point(page.host(), {10, 20, 30, 40}, 2), std::nullopt);
}

TEST(Probe, AnswersErrorsAndLateReplies) {
  CardPage page;
  const auto host = page.host();
  page.reply = [] { return std::optional<json>(card_reply(true, {button("copy")})); };
  auto start = page.clock.now();
  const auto got = selftest_probe_page(host);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->card);
  EXPECT_EQ(page.clock.now(), start);

  // A page that throws in the middle answers with "error": nothing, after the whole 1.5 s.
  page.reply = [] { return std::optional<json>(json{{"error", "TypeError"}}); };
  start = page.clock.now();
  EXPECT_EQ(selftest_probe_page(host), std::nullopt);
  EXPECT_GE(page.clock.now() - start, 1500ms);
  EXPECT_LT(page.clock.now() - start, 1600ms);

  // No answer in time; the reply comes 1.6 s after the hand-over, with the right nonce, and the
  // next probe's drain discards it: that probe sees only its own page's answer.
  std::uint64_t late = 0;
  page.reply = [] { return std::optional<json>(); };
  auto h = host;
  h.evaluate_script = [&](std::string_view, std::string_view script) -> std::expected<void, std::string> {
    late = testing::probe_nonce(script);
    return {};
  };
  EXPECT_EQ(selftest_probe_page(h), std::nullopt);
  page.clock.advance(100ms);
  (void)testing::card_bus().emit(kProbeEvent, json{{"nonce", late}, {"card", true}, {"btns", json::array()}});
  h.evaluate_script = [](std::string_view, std::string_view) -> std::expected<void, std::string> { return {}; };
  EXPECT_EQ(selftest_probe_page(h), std::nullopt);

  // No card window: nothing at once, no script.
  auto none = host;
  none.has_page = [](std::string_view) { return false; };
  const auto probes = page.probes;
  start = page.clock.now();
  EXPECT_EQ(selftest_probe_page(none), std::nullopt);
  EXPECT_EQ(page.probes, probes);
  EXPECT_EQ(page.clock.now(), start);
}

TEST(Probe, CardPageReadyNeedsTheCardAndItsWindow) {
  struct Case {
    std::string name;
    bool card, visible;
    bool ready;
  };
  for (const auto& c : std::vector<Case>{{"ready", true, true, true}, {"no card", false, true, false}, {"hidden", true, false, false}}) {
    CardPage page;
    if (!c.visible) (void)page.panels.hide(kCardWindow);
    page.reply = [&] { return std::optional<json>(card_reply(c.card, json::array())); };
    const auto start = page.clock.now();
    EXPECT_EQ(wait_card_page_ready(page.host(), 2500), c.ready) << c.name;
    if (!c.ready) EXPECT_GT(page.clock.now() - start, 2500ms) << c.name;
  }
}

TEST(Probe, ClickingACardControlByTestId) {
  struct Case {
    std::string name;
    json reply;
    std::string title;  // expected
    std::optional<std::string> result;
    runtime::Clock::duration took;  // at least
    std::vector<std::string> pointer;
  };
  const std::vector<Case> cases = {
      {"clicked", card_reply(true, {button("replace")}), "Card doc", std::nullopt, 0s, {"move 1 40", "move 25 40", "click 25 40"}},
      {"empty title", card_reply(true, {button("replace")}), "", "not_front", 0s, {}},
      {"other title", card_reply(true, {button("replace")}), "Mail", "not_front", 0s, {}},
      // The first of two controls with the id is disabled: the second is never taken.
      {"first disabled", card_reply(true, {button("replace", true), button("replace")}), "Card doc", "no_element", 8s, {}},
      {"card hidden", card_reply(false, {button("replace")}), "Card doc", "no_element", 8s, {}},
  };
  for (const auto& c : cases) {
    CardPage page;
    page.panels.set_window_facts(std::string(kCardWindow), platform::Point{0, 0}, 1.0);
    page.reply = [&] { return std::optional<json>(c.reply); };
    const auto start = page.clock.now();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(click_card_element(page.host(), c.title, "replace"), c.result) << c.name;
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(page.clock.now() - start, c.took) << c.name;
    EXPECT_LT(page.clock.now() - start, c.took + 200ms) << c.name;
    EXPECT_EQ(page.pointer_log(), c.pointer) << c.name;
    if (c.name == "card hidden") EXPECT_EQ(printed, "Ask self-test: replace not found (page true, card false, elements 1)\n");
    if (c.name == "first disabled") EXPECT_EQ(printed, "Ask self-test: replace not found (page true, card true, elements 2)\n");
  }
  // No reply at all, the 0.3 s of probing more included.
  CardPage page;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(click_card_element(page.host(), "Card doc", "ask-mic"), "no_element");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ask self-test: ask-mic not found (page false, card false, elements 0)\n");
}

TEST(Probe, ClickingAChipGivesUpWithItsReason) {
  struct Case {
    std::optional<json> reply;
    std::optional<std::string> result;
    std::vector<std::string> pointer;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "no_page", {}},
      {card_reply(false, {button("chip-a")}), "no_card", {}},
      {card_reply(true, {button("chip-b")}), "not_found", {}},
      {card_reply(true, {button("chip-a", true)}), "disabled", {}},
      // Moved by half its width and 6 more first (at least 8).
      {card_reply(true, {button("chip-a", false, {0, 0, 40, 10})}), std::nullopt, {"move -6 5", "move 20 5", "click 20 5"}},
      {card_reply(true, {button("chip-a", false, {0, 0, 2, 10})}), std::nullopt, {"move -7 5", "move 1 5", "click 1 5"}},
  };
  for (const auto& c : cases) {
    CardPage page;
    page.panels.set_window_facts(std::string(kCardWindow), platform::Point{0, 0}, 1.0);
    page.reply = [&] { return c.reply; };
    const auto start = page.clock.now();
    EXPECT_EQ(click_chip_element(page.host(), "Card doc", "chip-a"), c.result) << c.result.value_or("clicked");
    if (c.result) EXPECT_GT(page.clock.now() - start, 2s);
    EXPECT_EQ(page.pointer_log(), c.pointer) << c.result.value_or("clicked");
  }
}

}  // namespace
}  // namespace vireth::learn_selftest
