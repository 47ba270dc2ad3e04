// Tests of reading the focused field over simulated accessibility trees.
#include <gtest/gtest.h>

#include "field_rig.h"
#include "learning/text_range/field.h"
#include "learning/text_range/page.h"

namespace vireth::text_range {
namespace {

std::string one_field(const std::string& field_node, int reply_ms = 0) {
  return R"({"pid": 20, "app_id": "org.example.Editor", "name": "Editor", "reply_ms": )" + std::to_string(reply_ms) +
         R"(, "window": {"role": "AXWindow", "children": [)" + field_node + "]}}";
}

// The document editor's page: a focused group without characters, the event target frame with
// `filler` elements before its text area.
std::string docs_page(const std::string& target_class, int filler, const std::string& group_extra = "") {
  std::string kids;
  for (int i = 0; i < filler; ++i) kids += R"({"role": "AXGroup"},)";
  return R"({"role": "AXGroup", "focused": true)" + group_extra + R"(},
    {"role": "AXGroup", "classes": ["kix-appview", ")" + target_class + R"("], "children": [)" + kids +
         R"({"role": "AXTextArea", "text": "Hello from the document", "attributes": {"AXDescription": "doc"}}]})";
}

TEST(FocusedField, OutcomesAndTheElementChosen) {
  const struct {
    const char* what;
    std::string app;
    std::string outcome;      // empty: a field is read
    std::string description;  // the chosen element's description
  } cases[] = {
      {"secure role", one_field(R"({"role": "AXSecureTextField", "focused": true, "text": "pw"})"), "secure", ""},
      {"secure subrole", one_field(R"({"role": "AXTextField", "subrole": "AXSecureTextField", "focused": true, "text": "pw"})"),
       "secure", ""},
      {"plain field", one_field(R"({"role": "AXTextArea", "focused": true, "text": "abc", "attributes": {"AXDescription": "notes"}})"),
       "", "notes"},
      {"document text area", browser_json("https://docs.google.com/document/d/1/edit", docs_page("docs-texteventtarget-iframe", 3)),
       "", "doc"},
      {"no event target class", browser_json("https://docs.google.com/document/d/1/edit", docs_page("other", 3)), "", ""},
      {"text area beyond 20 elements", browser_json("https://docs.google.com/document/d/1/edit", docs_page("docs-texteventtarget-iframe", 19)),
       "", ""},
      {"group with characters", browser_json("https://docs.google.com/document/d/1/edit",
                                             docs_page("docs-texteventtarget-iframe", 0, R"(, "characters": 12, "attributes": {"AXDescription": "group"})")),
       "", "group"},
      {"slower than the timeout", one_field(R"({"role": "AXTextArea", "focused": true, "text": "abc"})", 500), "no_focus", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FieldRig rig;
    rig.add(c.app);
    auto field = read_focused_field(rig.desktop());
    if (!c.outcome.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(field));
      EXPECT_EQ(std::get<std::string>(field), c.outcome);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FocusedField>(field));
    const auto& f = std::get<FocusedField>(field);
    EXPECT_EQ(f.element->string_attribute("AXDescription").value_or(""), c.description);
    EXPECT_FALSE(f.bundle_id.empty());
    EXPECT_FALSE(f.app_title.empty());
  }
}

TEST(FocusedField, FallbackToTheFrontApplicationButNotToThisOne) {
  FieldRig rig;
  rig.add(one_field(R"({"role": "AXTextArea", "focused": true, "text": "abc"})"));
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.system_focus_fails = true; });
  EXPECT_TRUE(std::holds_alternative<FocusedField>(read_focused_field(rig.desktop())));
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.own_pid = 20; });  // our own window in front
  const auto own = read_focused_field(rig.desktop());
  ASSERT_TRUE(std::holds_alternative<std::string>(own));
  EXPECT_EQ(std::get<std::string>(own), "no_focus");
  rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.accessibility = false; });
  const auto none = read_focused_field(rig.desktop());
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  EXPECT_EQ(std::get<std::string>(none), "no_ax");
}

TEST(FocusedField, TextNearTheCaret) {
  const struct {
    const char* what;
    std::string node;
    std::size_t before, after;
    bool read;
    std::size_t length, caret, selection;
    bool at_start, at_end;
  } cases[] = {
      // 50 units, caret 5: the first read runs past the end; bisection finds the field's end.
      {"50-unit field", R"({"role": "AXTextArea", "focused": true, "text": "0123456789", "repeat": 5, "caret": 5})", 200, 200,
       true, 50, 5, 0, true, true},
      // Exactly 200 units before the caret: the text starts at the field's start, the flag stays false.
      {"caret at 200", R"({"role": "AXTextArea", "focused": true, "text": "ab", "repeat": 300, "caret": 200})", 200, 10, true,
       210, 200, 0, false, false},
      {"20001-unit selection", R"({"role": "AXTextArea", "focused": true, "text": "a", "repeat": 20001, "caret": 0, "selection": 20001})",
       10, 10, false, 0, 0, 0, false, false},
      {"20000-unit selection", R"({"role": "AXTextArea", "focused": true, "text": "a", "repeat": 20001, "caret": 0, "selection": 20000})",
       10, 10, true, 20001, 0, 20000, true, true},
      {"tail of one unit", R"({"role": "AXTextArea", "focused": true, "text": "abcd", "caret": 3})", 2, 5, true, 3, 2, 0, false,
       true},
      {"caret at the end", R"({"role": "AXTextArea", "focused": true, "text": "abcd"})", 10, 0, true, 4, 4, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FieldRig rig;
    rig.add(one_field(c.node));
    auto field = read_focused_field(rig.desktop());
    ASSERT_TRUE(std::holds_alternative<FocusedField>(field));
    const auto text = read_text_near_caret(*std::get<FocusedField>(field).element, c.before, c.after);
    ASSERT_EQ(text.has_value(), c.read);
    if (!text) continue;
    EXPECT_EQ(text->text.size(), c.length);
    EXPECT_EQ(text->caret, c.caret);
    EXPECT_EQ(text->selection_len, c.selection);
    EXPECT_EQ(text->reaches_start, c.at_start);
    EXPECT_EQ(text->reaches_end, c.at_end);
  }
}

TEST(FocusedField, EmptyRangeMakesNoRequestAndReadsAreCounted) {
  FieldRig rig;
  rig.add(one_field(R"({"role": "AXTextArea", "focused": true, "text": "hello"})"));
  auto field = read_focused_field(rig.desktop());
  auto& element = *std::get<FocusedField>(field).element;
  const int before = rig.reads();
  EXPECT_EQ(string_for_range(element, 2, 0), std::u16string());
  EXPECT_EQ(rig.reads(), before);
  EXPECT_EQ(string_for_range(element, 3, 5), std::nullopt);  // past the end: no partial text

  caret_read_stats() = {};
  rig.clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(timed_read_near_caret(element, 2, 2, rig.clock).has_value());
  ASSERT_TRUE(timed_read_near_caret(element, 1, 0, rig.clock).has_value());
  EXPECT_EQ(caret_read_stats().reads, 2u);
  EXPECT_EQ(caret_read_stats().units, 3u);
  EXPECT_EQ(caret_read_stats().max_units, 2u);
}

TEST(FocusedField, WebAreaOfTheFrontWindowWithinItsBudget) {
  FieldRig rig;
  std::string deep = R"({"role": "AXGroup"})";
  for (int i = 0; i < 420; ++i) deep = R"({"role": "AXGroup"},)" + deep;
  rig.add(R"({"pid": 30, "app_id": "org.example.Big", "window": {"role": "AXWindow", "children": [)" + deep +
          R"(, {"role": "AXWebArea"}]}})");
  EXPECT_EQ(web_area_of_front_window(rig.desktop()), nullptr);  // the page lies past 400 elements
  FieldRig small;
  small.add(browser_json("https://example.org/", R"({"role": "AXTextArea", "focused": true, "text": "x"})"));
  EXPECT_NE(web_area_of_front_window(small.desktop()), nullptr);
  EXPECT_EQ(focused_url(small.desktop()), "https://example.org/");
}

}  // namespace
}  // namespace vireth::text_range
