// Tests of the simulated desktop's editor: keys edit the focused field as a real editor does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sim.h"

namespace vireth::platform {
namespace {

class SimEditor : public ::testing::Test {
 protected:
  SimEditor() {
    desktop().edit([](SimDesktopState& s) { s.apps.push_back(sim_text_app(7, "app", "Window", "one two")); });
  }
  SimDesktop& desktop() { return *sim_.state().desktop; }
  Keyboard& keys() { return sim_.platform().keyboard(); }
  std::string text() { return desktop().edit([](SimDesktopState& s) { return s.field_text(7); }); }
  TextRange selection() { return desktop().edit([](SimDesktopState& s) { return s.focused_field()->selection(); }); }
  void chord(NamedKey modifier, KeyId key) {
    ASSERT_TRUE(keys().key(modifier, KeyAction::Press));
    ASSERT_TRUE(keys().key(key, KeyAction::Click));
    ASSERT_TRUE(keys().key(modifier, KeyAction::Release));
  }
  SimPlatform sim_;
};

TEST_F(SimEditor, TypingArrowsSelectionAndDeletion) {
  ASSERT_TRUE(keys().key(RawKeyCode{11}, KeyAction::Click));  // b
  EXPECT_EQ(text(), "one twob");
  ASSERT_TRUE(keys().key(NamedKey::Backspace, KeyAction::Click));
  ASSERT_TRUE(keys().key(NamedKey::Left, KeyAction::Click));
  chord(NamedKey::Shift, NamedKey::Left);
  EXPECT_EQ(selection(), (TextRange{5, 1}));
  chord(NamedKey::Shift, RawKeyCode{0});  // a typed capital replaces the selection
  EXPECT_EQ(text(), "one tAo");
  ASSERT_TRUE(keys().key(NamedKey::Home, KeyAction::Click));
  ASSERT_TRUE(keys().key(NamedKey::Delete, KeyAction::Click));
  EXPECT_EQ(text(), "ne tAo");
  ASSERT_TRUE(keys().enter_text("\U0001F600"));
  ASSERT_TRUE(keys().key(NamedKey::Backspace, KeyAction::Click));  // the whole emoji
  EXPECT_EQ(text(), "ne tAo");
}

TEST_F(SimEditor, SelectAllCopyCutPasteAndUndo) {
  chord(NamedKey::Command, RawKeyCode{0});  // select all
  chord(NamedKey::Command, RawKeyCode{8});  // copy
  auto items = sim_.platform().pasteboard().items();
  ASSERT_TRUE(items && !items->empty());
  EXPECT_EQ(items->front().entries.front().data, "one two");
  chord(NamedKey::Command, RawKeyCode{7});  // cut
  EXPECT_EQ(text(), "");
  chord(NamedKey::Command, RawKeyCode{9});  // paste
  chord(NamedKey::Command, RawKeyCode{9});
  EXPECT_EQ(text(), "one twoone two");
  chord(NamedKey::Command, RawKeyCode{6});  // undo
  EXPECT_EQ(text(), "one two");
  ASSERT_TRUE(keys().key(NamedKey::Shift, KeyAction::Press));
  ASSERT_TRUE(keys().key(RawKeyCode{118}, KeyAction::Click));  // Shift+Insert
  ASSERT_TRUE(keys().key(NamedKey::Shift, KeyAction::Release));
  EXPECT_EQ(text(), "one twoone two");
}

// An HTML list pasted into a word processor's document becomes its list items; a plain document,
// a plain paste, or HTML without a list take the plain text.
TEST_F(SimEditor, HtmlListsPasteAsListItemsInARichDocument) {
  const std::string bullet = "\xE2\x80\xA2";
  struct Case {
    bool rich;
    bool plain_paste;
    std::string plain, html, expected;
  };
  const std::vector<Case> cases = {
      {true, false, "We do:\n1. Buy eggs.\n2. Call Ada.", "<p>We do:</p><ol><li>Buy eggs.</li><li>Call Ada.</li></ol>",
       "We do:\n\t1\tBuy eggs.\n\t2\tCall Ada."},
      {true, false, "- Milk\n- Eggs", "<meta charset=\"utf-8\"><div data-vireth-style style=\"font-size:13px\"><UL>\n<li>Milk</li> <li>Eggs &amp; ham</li></UL></div>",
       "\t" + bullet + "\tMilk\n\t" + bullet + "\tEggs & ham"},
      {true, false, "a\nb\n1. c", "<p>a<br>b</p><ol><li>c</li></ol><p>after</p>", "a\nb\n\t1\tc\nafter"},
      {true, false, "plain words", "<p><b>plain</b> words</p>", "plain words"},
      {true, true, "1. Buy eggs.", "<ol><li>Buy eggs.</li></ol>", "1. Buy eggs."},
      {false, false, "1. Buy eggs.", "<ol><li>Buy eggs.</li></ol>", "1. Buy eggs."},
  };
  for (const auto& c : cases) {
    desktop().edit([&](SimDesktopState& s) {
      auto& f = *s.focused_field();
      f.value.clear();
      f.styles.clear();
      f.anchor = f.focus = 0;
      f.rich_document = c.rich;
    });
    ASSERT_GT(desktop().write_pasteboard({PasteboardItem{{{kPlainTextType, c.plain}, {kHtmlType, c.html}}}}), 0);
    if (c.plain_paste) {
      ASSERT_TRUE(keys().key(NamedKey::Command, KeyAction::Press));
      chord(NamedKey::Shift, RawKeyCode{9});
      ASSERT_TRUE(keys().key(NamedKey::Command, KeyAction::Release));
    } else {
      chord(NamedKey::Command, RawKeyCode{9});
    }
    EXPECT_EQ(text(), c.expected) << c.html << " rich=" << c.rich;
  }
}

// The editing keys of a text editor, a chat input and a web form field, each from a field with
// its caret placed: what the text and the selection (UTF-16 units) are afterwards.
TEST_F(SimEditor, WordKeysLineBreaksChatSendsFindAndWebPastes) {
  struct Step {
    std::vector<NamedKey> held;
    KeyId key;
  };
  struct Case {
    std::string name, text;
    std::int64_t caret;
    bool chat, web, find;
    std::vector<Step> steps;
    std::string after;
    TextRange selected;
    int submits;
  };
  const KeyId v = RawKeyCode{9}, f = RawKeyCode{3};
  const std::vector<Case> cases = {
      {"word back selects the word before the caret", "Ask \xF0\x9F\x98\x80Orlai to call", 11, false, false, false,
       {{{NamedKey::Option, NamedKey::Shift}, NamedKey::Left}}, "Ask \xF0\x9F\x98\x80Orlai to call", {6, 5}, 0},
      {"word back passes the space and the comma first", "Kelmari, then", 8, false, false, false,
       {{{NamedKey::Option, NamedKey::Shift}, NamedKey::Left}}, "Kelmari, then", {0, 8}, 0},
      {"word moves without Shift", "one two three", 0, false, false, false,
       {{{NamedKey::Option}, NamedKey::Right}, {{NamedKey::Option}, NamedKey::Right}, {{NamedKey::Option}, NamedKey::Left}},
       "one two three", {4, 0}, 0},
      {"Shift+Return breaks the line in an editor", "one", 3, false, false, false, {{{NamedKey::Shift}, NamedKey::Return}},
       "one\n", {4, 0}, 0},
      {"Return sends a chat message and empties the input", "hello", 5, true, false, false, {{{}, NamedKey::Return}}, "", {0, 0}, 1},
      {"Shift+Return breaks the line in a chat input", "hello", 5, true, false, false, {{{NamedKey::Shift}, NamedKey::Return}},
       "hello\n", {6, 0}, 0},
      {"a web field drops a pasted leading space", "Hi", 2, false, true, false, {{{NamedKey::Command}, v}}, "HiSend it.", {10, 0}, 0},
      {"a Space key before the paste keeps the space", "Hi", 2, false, true, false,
       {{{}, NamedKey::Space}, {{NamedKey::Command}, v}}, "Hi Send it.", {11, 0}, 0},
      {"find selects the match and Escape returns with it", "Top\nMIDMARK\nEnd", 0, false, false, true,
       {{{NamedKey::Command}, f}, {{NamedKey::Command}, v}, {{}, NamedKey::Return}, {{}, NamedKey::Escape}, {{}, NamedKey::Right}},
       "Top\nMIDMARK\nEnd", {11, 0}, 0},
      {"Command with Up and Down goes to the document's ends", "ab\ncd", 1, false, false, false,
       {{{NamedKey::Command}, NamedKey::Down}}, "ab\ncd", {5, 0}, 0},
  };
  for (const auto& c : cases) {
    desktop().edit([&](SimDesktopState& s) {
      s.apps.clear();
      auto app = sim_text_app(7, "app", "Window", c.text);
      auto& field = app.fields[0];
      field.anchor = field.focus = c.caret;
      field.sends_on_return = c.chat;
      if (c.web) {
        field.role = "AXTextField";
        field.multi_line = false;
        field.drops_pasted_leading_space = true;
      }
      if (c.find) {
        SimField find;
        find.role = "AXTextField";
        find.multi_line = false;
        app.fields.push_back(std::move(find));
        app.find_field = 1;
      }
      s.apps.push_back(std::move(app));
      s.pasteboard = {PasteboardItem{{{kPlainTextType, c.find ? "MIDMARK" : " Send it."}}}};
    });
    for (const auto& step : c.steps) {
      for (const auto m : step.held) ASSERT_TRUE(keys().key(m, KeyAction::Press));
      ASSERT_TRUE(keys().key(step.key, KeyAction::Click));
      for (auto it = step.held.rbegin(); it != step.held.rend(); ++it) ASSERT_TRUE(keys().key(*it, KeyAction::Release));
    }
    const auto [value, range, submits, focused] = desktop().edit([](SimDesktopState& s) {
      auto& field = s.apps.front().fields[0];
      return std::tuple{s.field_text(7), field.selection(), field.submits, s.apps.front().focused};
    });
    EXPECT_EQ(value, c.after) << c.name;
    EXPECT_EQ(range, c.selected) << c.name;
    EXPECT_EQ(submits, c.submits) << c.name;
    EXPECT_EQ(focused, 0) << c.name;
  }
}

TEST_F(SimEditor, AccessibilityReportsTheField) {
  auto element = sim_.platform().desktop().focused_element();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->pid(), 7);
  EXPECT_EQ(element->string_attribute("AXValue"), "one two");
  EXPECT_EQ(element->selected_range(), (TextRange{7, 0}));
  ASSERT_TRUE(element->set_selected_range({4, 3}));
  EXPECT_EQ(element->string_attribute("AXSelectedText"), "two");
  EXPECT_FALSE(element->set_selected_range({5, 9}));
  EXPECT_EQ(element->text_for_range({0, 3}), "one");
  const auto runs = element->attributed_text({0, 7});
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->runs.size(), 1u);
  EXPECT_EQ(sim_.platform().desktop().front_window_owner()->title, "Window");
}

// A page launched in the simulated browser with an accessibility tree beside it shows as that
// tree's window, titled by the page; Command+R makes it afresh, Command+Return sends it and
// Command+W closes it.
TEST_F(SimEditor, BrowserPagesReloadSendAndClose) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "sim-browser-page";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "compose.html") << "<title>Compose mail</title><input aria-label=Subject>";
  std::ofstream(dir / "compose.json")
      << R"({"window": {"role": "AXWindow", "children": [{"role": "AXTextField", "text": "", "focused": true}]}})";
  std::ofstream(dir / "plain.html") << "<title>Plain page</title>";
  const std::vector<std::string> ids = {"chromium.desktop"};
  ASSERT_TRUE(sim_.platform().opener().launch_application(ids, std::vector<std::string>{"file://" + (dir / "plain.html").string()}));
  ASSERT_TRUE(sim_.platform().opener().launch_application(ids, std::vector<std::string>{(dir / "compose.html").string()}));
  const auto front = [this] {
    return desktop().edit([](SimDesktopState& s) {
      return s.front()->window_title.value_or("") + "|" + std::to_string(s.front()->nodes.size()) + "|" +
             (s.focused_field() ? s.field_text(s.front()->pid, s.front()->focused) : std::string("-"));
    });
  };
  EXPECT_EQ(front(), "Compose mail|2|");
  ASSERT_TRUE(keys().key(RawKeyCode{11}, KeyAction::Click));  // b
  chord(NamedKey::Command, NamedKey::Return);
  EXPECT_EQ(front(), "SENT Compose mail|2|b");
  chord(NamedKey::Command, RawKeyCode{15});  // R
  EXPECT_EQ(front(), "Compose mail|2|");
  chord(NamedKey::Command, RawKeyCode{13});  // W
  EXPECT_EQ(front(), "Plain page|0|") << "the page without a tree beside it shows the plain browser window";
  chord(NamedKey::Command, RawKeyCode{13});
  EXPECT_EQ(front(), "Plain page|0|") << "only a page's window closes";
  EXPECT_EQ(text(), "one two");
}

}  // namespace
}  // namespace vireth::platform
