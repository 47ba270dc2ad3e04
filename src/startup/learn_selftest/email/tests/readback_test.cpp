// The read-back of the compose pages: the fields of each sort in tree order with the walk's
// bounds, the focused element's kind, the overlay probe's answers, the picture's name and size,
// and the closing of the page window.
#include "startup/learn_selftest/email/readback.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "startup/learn_selftest/email/tests/compose_page.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using testing::ComposePage;
using testing::field;
using testing::json;
using testing::page_app;

// Two boxes of each sort, a search box labelled as a recipient, and a body that is an editable
// group whose text lies in static texts under it.
json two_field_page(int focus = -1) {
  json body_group = field("AXGroup", "Message Body", "", focus == 4);
  body_group["children"] = {{{"role", "AXStaticText"}, {"attributes", {{"AXValue", "Hi Wendal,"}}}},
                            {{"role", "AXGroup"}, {"children", {{{"role", "AXStaticText"}, {"attributes", {{"AXValue", "See you."}}}}}}}};
  return page_app("Two fields",
                  {field("AXTextField", "To", "ann@example.com", focus == 0), field("AXTextField", "Search recipients", "bo"),
                   field("AXTextField", "Subject", "", focus == 1), field("AXTextArea", "Message body", "first body"),
                   {{"role", "AXGroup"}, {"children", {field("AXTextField", "Subject", "Second subject", focus == 2)}}}, body_group,
                   field("AXButton", "Send", std::nullopt, false), field("AXTextField", "Cc", "", focus == 3)});
}

TEST(FieldsByName, EachSortInTreeOrder) {
  ComposePage page;
  page.show(two_field_page());
  const auto host = page.host();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"subject", {"", "Second subject"}},
      {"body", {"first body", "Hi Wendal,\nSee you."}},
      {"textarea", {"first body"}},
      {"to", {"ann@example.com", ""}},  // the To and the Cc box, not the search box
  };
  for (const auto& [sort, texts] : cases) EXPECT_EQ(fields_by_name(host, 40, sort), texts) << sort;
  EXPECT_TRUE(fields_by_name(host, 41, "subject").empty()) << "another process has no window";
}

TEST(FieldsByName, TheWalkStopsAtItsBounds) {
  // The window, its web area and 29 998 texts before the subject box: the box is the 30 001st element.
  json filler = json::array();
  for (int i = 0; i < 29998; ++i) filler.push_back({{"role", "AXStaticText"}});
  filler.push_back(field("AXTextField", "Subject", "late"));
  ComposePage page;
  page.show(page_app("Long", filler));
  EXPECT_TRUE(fields_by_name(page.host(), 40, "subject").empty());
  filler.erase(filler.begin());  // one element fewer: now it is the 30 000th
  page.show(page_app("Long", filler));
  EXPECT_EQ(fields_by_name(page.host(), 40, "subject"), std::vector<std::string>{"late"});

  // A clock that moves 1 ms at every reading: the walk gives up 3 s after its start.
  struct Ticking final : runtime::Clock {
    mutable runtime::ManualClock inner;
    time_point now() const override {
      inner.advance(1ms);
      return inner.now();
    }
    void sleep_for(duration d) override { inner.sleep_for(d); }
    void wait_for(std::unique_lock<std::mutex>& l, std::condition_variable& c, duration d) override { inner.wait_for(l, c, d); }
  } ticking;
  json slow = json::array();
  for (int i = 0; i < 4000; ++i) slow.push_back({{"role", "AXStaticText"}});
  slow.push_back(field("AXTextField", "Subject", "late"));
  page.show(page_app("Slow", slow));
  auto host = page.host();
  host.clock = &ticking;
  EXPECT_TRUE(fields_by_name(host, 40, "subject").empty());
}

TEST(FocusedFieldKind, ByTheFocusedElement) {
  const std::vector<std::pair<int, FocusedFieldKind>> cases = {
      {1, FocusedFieldKind::Subject}, {0, FocusedFieldKind::OtherSingleLine}, {3, FocusedFieldKind::OtherSingleLine},
      {4, FocusedFieldKind::Body},    {-1, FocusedFieldKind::None},
  };
  for (const auto& [focus, kind] : cases) {
    ComposePage page;
    page.show(two_field_page(focus));
    EXPECT_EQ(focused_field_kind(page.host(), 40), kind) << focus;
    EXPECT_EQ(focus_in_recipient(page.host(), 40), focus < 0 ? std::nullopt : std::optional<bool>(focus == 0)) << focus;
    EXPECT_EQ(focused_field_kind(page.host(), 41), FocusedFieldKind::None) << "another process's focus is not this one's";
  }
  // A focused element that is not editable.
  ComposePage page;
  page.show(page_app("Buttons", {{{"role", "AXButton"}, {"text", "Send"}, {"focused", true}}}));
  page.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps[0].fields[0].editable = false; });
  EXPECT_EQ(focused_field_kind(page.host(), 40), FocusedFieldKind::NotEditable);
}

TEST(OverlayProbe, ReadsTheAnswer) {
  const std::vector<std::pair<json, OverlayProbe>> cases = {
      {{{"shown", true}, {"text", "Email written \n\u2003 Now add Wendal's\temail address."}},
       {true, "Email written Now add Wendal's email address."}},
      {{{"shown", "true"}, {"text", "x"}}, {false, "x"}},
      {{{"shown", true}}, {true, ""}},
      {{{"shown", true}, {"text", 5}}, {true, ""}},
      {{{"text", "  "}}, {false, ""}},
  };
  for (const auto& [answer, probe] : cases) EXPECT_EQ(parse_overlay_probe(answer), probe) << answer.dump();
}

TEST(OverlayProbe, EachProbeTakesOnlyItsOwnAnswer) {
  ComposePage page;
  const auto host = page.host();
  std::optional<std::uint64_t> first;
  page.answers = [&](std::uint64_t nonce) -> std::vector<json> {
    if (!first) {
      first = nonce;
      return {};  // the first answer comes late
    }
    return {{{"nonce", *first}, {"shown", true}, {"text", "old"}}, {{"nonce", nonce}, {"shown", false}, {"text", "new"}}};
  };
  const auto start = page.clock.now();
  EXPECT_EQ(probe_overlay(host), std::nullopt);
  EXPECT_GE(page.clock.now() - start, 1500ms);
  EXPECT_EQ(probe_overlay(host), (OverlayProbe{false, "new"}));

  // An answer left over from an earlier probe is dropped before the next one asks.
  (void)testing::overlay_bus().emit(kOverlayProbeEvent, json{{"nonce", page.probe_nonces.back() + 1}, {"shown", true}});
  page.answers = [](std::uint64_t) { return std::vector<json>{}; };
  EXPECT_EQ(probe_overlay(host), std::nullopt);

  auto without = page.host();
  without.has_page = [](std::string_view) { return false; };
  const auto asked = page.probe_nonces.size();
  EXPECT_EQ(probe_overlay(without), std::nullopt);
  EXPECT_EQ(page.probe_nonces.size(), asked) << "no overlay page: nothing is asked";
}

TEST(OverlayPicture, NameStaysInItsFolderAndTheSizeFits) {
  EXPECT_EQ(overlay_picture_name("gmail", "../x", 1), "overlay-gmail-.._x-1.png");
  EXPECT_EQ(overlay_picture_name("a\\b", std::string("c\0d/e", 5), 7), "overlay-a_b-c_d_e-7.png");
  EXPECT_EQ(page_stem("pages/compose/gmail.v2.html"), "gmail.v2");

  platform::WindowImage wide{2800, 100, std::vector<std::uint8_t>(2800 * 100 * 4, 0)};
  for (std::size_t i = 0; i < wide.rgba.size(); i += 8) wide.rgba[i] = 200;  // every other pixel's red
  const auto scaled = scaled_to_fit(wide, 1400);
  EXPECT_EQ(scaled.width, 1400U);
  EXPECT_EQ(scaled.height, 50U);
  EXPECT_EQ(scaled.rgba[0], 100) << "two pixels averaged";
  const platform::WindowImage small{300, 200, std::vector<std::uint8_t>(300 * 200 * 4, 9)};
  EXPECT_EQ(scaled_to_fit(small, 1400), small) << "never enlarged";

  // No scratch folder: no picture.
  unsetenv(kScratchEnv);
  ComposePage page;
  EXPECT_EQ(save_overlay_screenshot(page.host(), email::Page{.file = "gmail.html"}, email::Item{.id = "a"}, {}), std::nullopt);
}

TEST(ClosePageWindow, OnlyThePagesWindowInFront) {
  ComposePage page;
  page.show(page_app("Compose - Vireth test mail", {field("AXTextField", "Subject")}));
  const auto host = page.host();
  close_page_window(host, "Other page");
  close_page_window(host, "");
  EXPECT_TRUE(page.key_log().empty());
  close_page_window(host, "Vireth test mail");
  const auto keys = page.key_log();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "press Command"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "click key 13"), keys.end()) << "W";
}

}  // namespace
}  // namespace vireth::learn_selftest
