// Tests of reading, copying and selecting the focused field's selection.
#include "textops/selection.h"

#include <thread>

#include "sim_fixture.h"

namespace vireth::textops {
namespace {

using K = SelectionRead::Kind;

class Selection : public SimDesk {
 protected:
  FocusTarget target() { return *get_focused_element_role(p().desktop()); }
  void set_app_id(const std::string& id) {
    desktop().edit([&](platform::SimDesktopState& s) { s.apps.front().app_id = id; });
  }
  void with_field(const std::function<void(platform::SimField&)>& f) {
    desktop().edit([&](platform::SimDesktopState& s) { f(*s.focused_field()); });
  }
  std::int64_t count() { return p().pasteboard().change_count(); }
};

TEST_F(Selection, SecureFieldOrPasswordManagerIsNeverRead) {
  set_text(u"hunter2", 0, 7);
  with_field([](platform::SimField& f) { f.subrole = "AXSecureTextField"; });
  PasteboardRestore restore;
  EXPECT_EQ(read_selection(keys(), p(), target(), true, restore).kind, K::Refused);
  EXPECT_EQ(set_selected_range(keys(), p(), target(), "hunter2", restore), kNotSelected);
  with_field([](platform::SimField& f) { f.subrole.clear(); });
  set_app_id("com.bitwarden.desktop");
  EXPECT_EQ(read_selection(keys(), p(), target(), true, restore).kind, K::Refused);
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(restore.state, PasteboardRestore::State::None);
}

TEST_F(Selection, AccessibilityReadLeavesTheClipboardAlone) {
  set_text(u"some text", 5, 9);
  const auto before = count();
  PasteboardRestore restore;
  const auto r = read_selection(keys(), p(), target(), false, restore);
  EXPECT_EQ(r.kind, K::Text);
  EXPECT_EQ(r.text, "text");
  EXPECT_FALSE(r.via_copy);
  EXPECT_EQ(count(), before);
  set_text(u"some text", 9, 9);
  EXPECT_EQ(get_selected_text(target()).kind, K::Empty);
  with_field([](platform::SimField& f) { f.reports_selected_text = false; f.reports_range = false; });
  EXPECT_EQ(get_selected_text(target()).kind, K::Unknown);
}

TEST_F(Selection, CopyWhenAccessibilityCannotTellOrWhenAsked) {
  set_text(u"copy me", 0, 7);
  with_field([](platform::SimField& f) { f.reports_selected_text = false; f.reports_range = false; });
  p().pasteboard().write({{{{platform::kPlainTextType, "user"}}}});
  PasteboardRestore restore;
  auto r = read_selection(keys(), p(), target(), false, restore);
  EXPECT_EQ(r.kind, K::Text);
  EXPECT_EQ(r.text, "copy me");
  EXPECT_TRUE(r.via_copy);
  restore_pasteboard_if_unchanged(p().pasteboard(), std::move(restore));
  EXPECT_EQ(pasteboard_plain_text(p().pasteboard()), "user");
  // A copy that changes nothing leaves the probe until the restore.
  set_text(u"copy me", 7, 7);
  PasteboardRestore second;
  r = read_selection(keys(), p(), target(), false, second);
  EXPECT_EQ(r.kind, K::Empty);
  EXPECT_TRUE(pasteboard_plain_text(p().pasteboard())->starts_with("\u2063vireth-probe-"));
}

// An editor that copies its whole line for an empty selection and says so in its own data.
TEST_F(Selection, ChromiumEmptySelectionThatTheEditorCopiedAsALine) {
  set_app_id("com.microsoft.VSCode");
  set_text(u"a line", 6, 6);
  std::atomic<bool> stop = false;
  std::thread editor([&] {
    // Answers the copy chord the way that editor does.
    while (!stop) {
      desktop().edit([](platform::SimDesktopState& s) {
        const auto& log = s.key_log;
        if (std::find(log.begin(), log.end(), "click key 8") != log.end() &&
            std::find(log.begin(), log.end(), "answered") == log.end()) {
          s.key_log.push_back("answered");
          s.pasteboard = {{{{platform::kPlainTextType, "a line\n"}, {std::string(kEditorDataType), "{\"isFromEmptySelection\": true}"}}}};
          ++s.change_count;
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  PasteboardRestore restore;
  const auto r = read_selection(keys(), p(), target(), false, restore);
  stop = true;
  editor.join();
  EXPECT_EQ(r.kind, K::Empty);
}

TEST_F(Selection, HeldModifiersDelayTheCopyAndThenRefuseIt) {
  set_text(u"abc", 0, 3);
  desktop().edit([](platform::SimDesktopState& s) {
    s.user_held.shift = true;
    s.user_held_polls = 5;  // lets go after a few looks
  });
  PasteboardRestore restore;
  EXPECT_EQ(copy_selection(keys(), p().pasteboard(), restore, std::chrono::milliseconds(150)).kind,
            CopyResult::Kind::Copied);
  desktop().edit([](platform::SimDesktopState& s) {
    s.user_held.shift = true;
    s.user_held_polls = -1;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(copy_selection(keys(), p().pasteboard(), restore, std::chrono::milliseconds(150)).kind,
            CopyResult::Kind::ModifiersHeld);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(Selection, SelectsTheJustInsertedTextByAccessibilityOrByKeys) {
  set_text(u"Hello world", 11, 11);
  PasteboardRestore restore;
  EXPECT_EQ(set_selected_range(keys(), p(), target(), "world", restore), kSelectedByAccessibility);
  EXPECT_EQ(field().selection(), (platform::TextRange{6, 5}));
  EXPECT_TRUE(key_log().empty());

  set_app_id("com.google.chrome");  // its selection is not trusted: keys and a copy
  set_text(u"Hello world", 11, 11);
  EXPECT_EQ(set_selected_range(keys(), p(), target(), "world", restore), kSelectedByKeys);
  EXPECT_EQ(field().selection(), (platform::TextRange{6, 5}));
}

TEST_F(Selection, TwoLostKeysAreMadeUpOnce) {
  set_app_id("com.google.chrome");
  set_text(u"Hello world", 11, 11);
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 2; });
  PasteboardRestore restore;
  EXPECT_EQ(set_selected_range(keys(), p(), target(), "world", restore), kSelectedByKeys);
  EXPECT_EQ(field().selection(), (platform::TextRange{6, 5}));
}

TEST_F(Selection, TooLongOrUnmatchedTextIsNotSelected) {
  set_app_id("com.google.chrome");
  set_text(u"x", 1, 1);
  PasteboardRestore restore;
  EXPECT_EQ(set_selected_range(keys(), p(), target(), std::string(601, 'a'), restore), kNotSelected);
  EXPECT_TRUE(key_log().empty());
  set_text(u"Hello world", 11, 11);
  EXPECT_EQ(set_selected_range(keys(), p(), target(), "earth", restore), kNotSelected);
  EXPECT_EQ(key_log().back(), "click Right");  // the selection collapsed again
  EXPECT_EQ(field().selection().length, 0);
}

TEST(SelectionText, CaretStopsAndMatching) {
  EXPECT_EQ(caret_stop_count("abc"), 3u);
  EXPECT_EQ(caret_stop_count("ok \U0001F44D\U0001F3FD"), 4u);         // skin tone joins its emoji
  EXPECT_EQ(caret_stop_count("e\u0301"), 1u);                          // combining accent
  EXPECT_EQ(caret_stop_count("\U0001F468\u200D\U0001F469"), 1u);       // joined pair
  EXPECT_EQ(caret_stop_count("a\r\nb"), 3u);
  EXPECT_TRUE(text_matches(" a\r\nb ", "a\nb"));
  EXPECT_TRUE(text_matches("a\rb", "a\nb"));
  EXPECT_FALSE(text_matches("ab", "a b"));
  EXPECT_EQ(letters_and_digits_only("Hé, 12!"), "Hé12");
  EXPECT_EQ(utf16_length("a\U0001F600"), 3);
}

}  // namespace
}  // namespace vireth::textops
