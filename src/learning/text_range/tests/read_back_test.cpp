// Tests of reading typed text back, the page address and the recovery of an application's reading.
#include <gtest/gtest.h>

#include <map>

#include "core/logging/log.h"
#include "field_rig.h"
#include "learning/text_range/page.h"
#include "learning/text_range/read_back.h"

namespace vireth::text_range {
namespace {

std::string field_app(const std::string& text, std::optional<std::size_t> caret = std::nullopt,
                      const std::string& app_id = "org.example.Editor") {
  std::string node = R"({"role": "AXTextArea", "focused": true, "text": ")" + text + R"(")";
  if (caret) node += R"(, "caret": )" + std::to_string(*caret);
  return R"({"pid": 20, "app_id": ")" + app_id + R"(", "name": "Editor", "window": {"role": "AXWindow", "children": [)" +
         node + "}]}}";
}

// The read-back when `outcome` is empty, else checks that it failed with that outcome; null then.
const TypedTextRange* found_or(const ReadBack& r, const std::string& outcome) {
  if (!outcome.empty()) {
    EXPECT_TRUE(std::holds_alternative<std::string>(r));
    if (const auto* o = std::get_if<std::string>(&r)) EXPECT_EQ(*o, outcome);
    return nullptr;
  }
  const auto* t = std::get_if<TypedTextRange>(&r);
  EXPECT_NE(t, nullptr) << std::get<std::string>(r);
  return t;
}

TEST(ReadBack, ExactForms) {
  const struct {
    const char* what;
    std::string field;  // JSON-escaped
    std::optional<std::size_t> caret;
    std::u16string typed;
    std::string outcome;  // empty: found
    std::size_t start, end;
    bool at_start, at_end;
  } cases[] = {
      {"whole field", "see you soon", std::nullopt, u"see you soon", "", 0, 12, true, true},
      {"space added", "Note: see you soon ", std::nullopt, u"see you soon", "", 6, 19, true, true},
      {"newline dropped", "see you soon", std::nullopt, u"see you soon\n", "", 0, 12, true, true},
      {"after two line feeds", "see you soon\\n\\n", std::nullopt, u"see you soon", "", 0, 12, true, true},
      {"curly apostrophe", "I don\u2019t know", std::nullopt, u"I don't know", "", 0, 12, true, true},
      {"other words", "I dont know", std::nullopt, u"I don't know", "range_mismatch", 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FieldRig rig;
    rig.add(field_app(c.field, c.caret));
    const auto r = read_back_typed_text(rig.desktop(), rig.clock, c.typed);
    const auto* t = found_or(r, c.outcome);
    if (!t) continue;
    EXPECT_EQ(t->typed_start, c.start);
    EXPECT_EQ(t->typed_end, c.end);
    EXPECT_EQ(t->reaches_start, c.at_start);
    EXPECT_EQ(t->reaches_end, c.at_end);
    EXPECT_NE(t->element, nullptr);
  }
}

// A pasted list as word processors show it: the typed markers dropped or drawn in another form,
// every other word as typed.
TEST(ReadBack, ListFormsOfAPastedList) {
  const std::u16string list = u"Today we do three things.\n1. Buy eggs.\n2. Call Ada.";
  const struct {
    const char* what;
    std::string field;  // JSON-escaped; the caret at its end
    std::u16string typed;
    std::u16string found;  // empty: "range_mismatch"
  } cases[] = {
      {"markers between tabs", "Today we do three things.\\n\\t1\\tBuy eggs.\\n\\t2\\tCall Ada.", list,
       u"Today we do three things.\n\t1\tBuy eggs.\n\t2\tCall Ada."},
      {"markers drawn by the list", "Today we do three things.\\nBuy eggs.\\nCall Ada.", list,
       u"Today we do three things.\nBuy eggs.\nCall Ada."},
      {"renumbered, after earlier text", "Notes.\\n\\t3\\tA phone\\n\\t4\\tA table", u"1. A phone\n2. A table",
       u"3\tA phone\n\t4\tA table"},
      {"letters", "a) A phone\\nb) A table", u"1. A phone\n2. A table", u"a) A phone\nb) A table"},
      {"other bullets", "\\t\u25e6\\tMilk\\n\\t\u25e6\\tEggs", u"\u2022 Milk\n\u2022 Eggs", u"\u25e6\tMilk\n\t\u25e6\tEggs"},
      {"caret after the last item's line break", "\\t1\\tA phone\\n\\t2\\tA table\\n", u"1. A phone\n2. A table ",
       u"1\tA phone\n\t2\tA table"},
      {"a word changed", "\\t1\\tA phone\\n\\t2\\tA tablet", u"1. A phone\n2. A table", u""},
      {"an item's first word missing", "\\t1\\tphone\\n\\t2\\tA table", u"1. A phone\n2. A table", u""},
      {"a number inside a line", "Intro 1 A phone", u"Intro\n1. A phone", u""},
      {"markers the typed text lacks", "\\t\u2022\\tMilk\\n\\t\u2022\\tEggs", u"Milk\nEggs", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FieldRig rig;
    rig.add(field_app(c.field));
    const auto r = read_back_typed_text(rig.desktop(), rig.clock, c.typed);
    const auto* t = found_or(r, c.found.empty() ? "range_mismatch" : "");
    if (!t) continue;
    EXPECT_EQ(t->window.substr(t->typed_start, t->typed_end - t->typed_start), c.found);
    EXPECT_TRUE(same_words_or_list_form(c.found, c.typed));
  }
  EXPECT_FALSE(same_words_or_list_form(u"Notes.\n\t1\tA phone", u"1. A phone")) << "a word before the list";
}

TEST(ReadBack, FuzzyFindsOneWindowAndRefusesTwo) {
  const struct {
    const char* what;
    std::string field;
    std::u16string typed;
    std::string outcome;
    std::u16string found;
  } cases[] = {
      {"one word changed", "Hi, see you tomorrow", u"see you soon", "", u"see you tomorrow"},
      {"two windows at the caret", "ab ab ab ab", u"ab ab ab", "range_mismatch", u""},
      {"two words", "thank you", u"thank you", "too_short", u""},
      {"far from the caret", "see you tomorrow and then a long tail of words here", u"see you soon", "range_mismatch", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FieldRig rig;
    rig.add(field_app(c.field));
    const auto r = read_back_fuzzy(rig.desktop(), rig.clock, c.typed);
    const auto* t = found_or(r, c.outcome);
    if (!t) continue;
    EXPECT_EQ(t->window.substr(t->typed_start, t->typed_end - t->typed_start), c.found);
  }
  FieldRig secure;
  secure.add(R"({"pid": 3, "window": {"role": "AXWindow", "children": [{"role": "AXSecureTextField", "focused": true, "text": "x"}]}})");
  EXPECT_EQ(std::get<std::string>(read_back_fuzzy(secure.desktop(), secure.clock, u"a b c")), "secure");
  FieldRig no_range;
  no_range.add(field_app("abc"));
  no_range.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps[0].fields[0].reports_range = false; });
  EXPECT_EQ(std::get<std::string>(read_back_typed_text(no_range.desktop(), no_range.clock, u"abc")), "unreadable");
}

TEST(ReadBack, AnchorWindow) {
  // A repeated line has no unique 32-unit piece: 400 units on each side.
  std::u16string repeated;
  for (int i = 0; i < 200; ++i) repeated += u"the same line\n";
  const auto w = anchor_window(repeated, 1400, 1410, false, false);
  EXPECT_EQ(w.typed_start, 400u);
  EXPECT_EQ(w.window.size(), 810u);
  // Unique text: the anchors are taken at the first candidates, 400 units away.
  std::u16string unique;
  for (int i = 0; i < 300; ++i) unique += static_cast<char16_t>(u'A' + i % 26) + std::u16string(1, static_cast<char16_t>(0x4E00 + i));
  const auto u = anchor_window(unique, 500, 510, true, true);
  EXPECT_EQ(u.typed_start, 400u);
  EXPECT_EQ(u.window.size(), 400u + 10 + 90);  // the right edge is the field's end, within 2000 units
  EXPECT_TRUE(u.reaches_end);
  EXPECT_FALSE(u.reaches_start);
  EXPECT_EQ(find_occurrences(u"abababa", u"aba", 1, 7, 5), (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(find_occurrences(u"abababa", u"aba", 0, 7, 1), (std::vector<std::size_t>{0}));
}

TEST(PageAddress, EditorKinds) {
  const struct {
    const char* address;
    EditorKind kind;
  } cases[] = {
      {"https://docs.google.com/document/d/abc/edit", EditorKind::Docs},
      {"http://docs.google.com/document/d/abc/edit", EditorKind::Docs},
      {"https://docs.google.com/u/1/document/d/abc/edit", EditorKind::Docs},
      {"https://docs.google.com/spreadsheets/d/abc/edit", EditorKind::Sheets},
      {"https://docs.google.com/presentation/d/abc/edit", EditorKind::Slides},
      {"https://docs.google.com/document/", EditorKind::Other},
      {"https://docs.google.com/u/1", EditorKind::Other},
      {"https://example.org/document/d/abc", EditorKind::Other},
      {"https://docs.google.com/", EditorKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_editor_url(c.address), c.kind) << c.address;
}

TEST(PageAddress, AddressBarAndRecovery) {
  FieldRig bar;
  bar.add(R"({"pid": 40, "app_id": "org.chromium.Chromium", "window": {"role": "AXWindow", "children": [
      {"role": "AXTextField", "focused": true, "text": "example.org"},
      {"role": "AXWebArea", "attributes": {"AXURL": "https://example.org/"}}]}})");
  EXPECT_EQ(std::get<std::string>(enable_app_reading(bar.desktop(), bar.clock, u"hello")), "address_bar");
  EXPECT_TRUE(bar.clock.sleeps().empty());

  FieldRig page;  // a field inside the page is no address bar
  page.add(browser_json("https://example.org/", R"({"role": "AXTextField", "focused": true, "text": "hello"})"));
  EXPECT_FALSE(focused_field_is_address_bar(page.desktop()));
  EXPECT_TRUE(std::holds_alternative<TypedTextRange>(enable_app_reading(page.desktop(), page.clock, u"hello")));

  FieldRig editor;  // a code editor: the first outcome at once
  editor.add(field_app("other text", std::nullopt, "com.microsoft.VSCode"));
  EXPECT_EQ(std::get<std::string>(enable_app_reading(editor.desktop(), editor.clock, u"hello")), "range_mismatch");
  EXPECT_TRUE(editor.clock.sleeps().empty());

  FieldRig walked;  // the tree is walked, then two reads after 250 and 600 ms
  walked.add(field_app("other text"));
  EXPECT_EQ(std::get<std::string>(enable_app_reading(walked.desktop(), walked.clock, u"hello")), "range_mismatch");
  using std::chrono::milliseconds;
  EXPECT_EQ(walked.clock.sleeps(), (std::vector<runtime::Clock::duration>{milliseconds(250), milliseconds(600)}));
}

// Switching the application's reading on, when neither the reads nor the walk of its tree
// found the text: the first switch that can be set, then two reads after 2.3 and 1.2 s.
TEST(PageAddress, AppReadingSwitches) {
  using std::chrono::milliseconds;
  const std::vector<runtime::Clock::duration> walk = {milliseconds(250), milliseconds(600)};
  const std::vector<runtime::Clock::duration> walk_and_switch = {milliseconds(250), milliseconds(600), milliseconds(2300),
                                                                 milliseconds(1200)};
  const struct {
    const char* name;
    std::map<std::string, bool> switches;
    std::vector<std::string> refused;
    std::string app_id;
    std::map<std::string, bool> after;
    const char* logged;  // the switch the info line names, "" for none
    std::vector<runtime::Clock::duration> sleeps;
  } cases[] = {
      {"the first switch", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}}, {}, "org.example.Editor",
       {{"AXManualAccessibility", true}, {"AXEnhancedUserInterface", false}}, "AXManualAccessibility", walk_and_switch},
      {"only the second can be set", {{"AXEnhancedUserInterface", false}}, {}, "org.example.Editor",
       {{"AXEnhancedUserInterface", true}}, "AXEnhancedUserInterface", walk_and_switch},
      {"the first refuses", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}}, {"AXManualAccessibility"},
       "org.example.Editor", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", true}}, "AXEnhancedUserInterface",
       walk_and_switch},
      {"the first already on", {{"AXManualAccessibility", true}, {"AXEnhancedUserInterface", false}}, {}, "org.example.Editor",
       {{"AXManualAccessibility", true}, {"AXEnhancedUserInterface", false}}, "", walk},
      {"none can be set", {}, {}, "org.example.Editor", {}, "", walk},
      {"both refuse", {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}},
       {"AXManualAccessibility", "AXEnhancedUserInterface"}, "org.example.Editor",
       {{"AXManualAccessibility", false}, {"AXEnhancedUserInterface", false}}, "", walk},
      {"a code editor", {{"AXManualAccessibility", false}}, {}, "com.microsoft.VSCode", {{"AXManualAccessibility", false}}, "", {}},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    FieldRig rig;
    rig.add(field_app("other text", std::nullopt, c.app_id));
    rig.sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.front().reading_switches = c.switches;
      s.apps.front().refused_switches = c.refused;
    });
    EXPECT_EQ(std::get<std::string>(enable_app_reading(rig.desktop(), rig.clock, u"hello")), "range_mismatch") << c.name;
    EXPECT_EQ(rig.clock.sleeps(), c.sleeps) << c.name;
    const auto after = rig.sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.apps.front().reading_switches; });
    EXPECT_EQ(after, c.after) << c.name;
    const std::string line = std::string("Learn from my edits: switched on an app's reading (") + c.logged + ")";
    EXPECT_EQ(capture.contains(log::Level::info, kLogTarget, line), *c.logged != 0) << c.name;
  }
}

TEST(PageAddress, FieldDescription) {
  FieldRig none;
  EXPECT_EQ(describe_focused_field(none.desktop(), none.clock, 12), "focus no_focus, typed 12");
  FieldRig one;
  one.add(field_app("hello world", 5));
  EXPECT_EQ(describe_focused_field(one.desktop(), one.clock, 3),
            "org.example.Editor AXTextArea, caret Some((5, 0)), near the caret 11 units (caret at 5, selection 0, field start "
            "true, end true), typed 3");
}

}  // namespace
}  // namespace vireth::text_range
