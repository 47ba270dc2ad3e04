// Tests of the caret style, the styled pastes and the caret context.
#include "textops/caret_style.h"

#include <thread>

#include "sim_fixture.h"
#include "textops/caret_context.h"

namespace vireth::textops {
namespace {

class Styles : public SimDesk {
 protected:
  FocusTarget target() { return *get_focused_element_role(p().desktop()); }
  // "plain BOLD" with the second word bold in 13.5 px grey.
  void styled_field() {
    set_text(u"plain BOLD", 10, 10);
    desktop().edit([](platform::SimDesktopState& s) {
      auto& f = *s.focused_field();
      platform::SimTextStyle bold;
      bold.bold = true;
      bold.font_size = 13.5;
      bold.colour = {0.5, 1};
      f.styles.assign(6, platform::SimTextStyle{});
      f.styles.resize(10, bold);
    });
  }
};

TEST_F(Styles, CaretStyleIsTheCharacterBeforeTheCaret) {
  styled_field();
  auto style = caret_style(p().desktop(), target());
  ASSERT_TRUE(style);
  EXPECT_TRUE(style->bold);
  EXPECT_EQ(style->colour, "#7f7f7f");
  EXPECT_EQ(style->font_size, 13.5f);
  for (std::int64_t at : {0, 1}) {
    field().anchor = field().focus = at;
    EXPECT_FALSE(caret_style(p().desktop(), target())->bold) << at;
  }
  field().anchor = 0;
  field().focus = 10;
  const auto sel = selection_style(p().desktop(), target());
  ASSERT_TRUE(sel);
  EXPECT_FALSE(sel->flags.bold);
  EXPECT_TRUE(sel->mixed);
  EXPECT_TRUE(selection_style_flags(p().desktop(), target())->bold);
  field().anchor = field().focus = 10;
  EXPECT_TRUE(style_before_caret(p().desktop(), target(), 4)->flags.bold);
  EXPECT_FALSE(style_before_caret(p().desktop(), target(), 11));
}

TEST_F(Styles, ChromiumApplicationsGiveNoStyle) {
  styled_field();
  desktop().edit([](platform::SimDesktopState& s) { s.apps.front().app_id = "com.tinyspeck.slackmacgap"; });
  EXPECT_FALSE(caret_style(p().desktop(), target()));
}

TEST(StyledPaste, DeclarationsAndWrapping) {
  RunStyle system{std::string(".SF NS"), std::string("#102030"), 13.0f};
  EXPECT_EQ(caret_style_declarations(system), "font-family:-apple-system;font-size:13px;color:#102030");
  RunStyle named{std::string("Times \"New\" <Roman>;"), std::nullopt, 13.5f};
  EXPECT_EQ(caret_style_declarations(named), "font-family:'Times New Roman';font-size:13.5px");
  EXPECT_EQ(wrap_html_in_style("<b>x</b>", "color:#000000"),
            "<meta charset=\"utf-8\"><span data-vireth-style style=\"color:#000000\"><b>x</b></span>");
  EXPECT_EQ(wrap_html_in_style(" <meta charset=\"utf-8\"><ul><li>a</li></ul>", "color:#000000"),
            "<meta charset=\"utf-8\"><div data-vireth-style style=\"color:#000000\"><ul><li>a</li></ul></div>");
  EXPECT_EQ(wrap_html_in_style("<span data-vireth-style>x</span>", "color:#000000"), "<span data-vireth-style>x</span>");
  EXPECT_EQ(wrap_html_in_style("<b>x</b>", ""), "<b>x</b>");
}

TEST(StyledPaste, RtfOfPlainText) {
  RunStyle style{std::string("Georgia"), std::string("#FF0080"), 13.5f};
  EXPECT_EQ(plain_text_rtf("a{b}\\\t\u00e9\n\U0001F600\r", style),
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fnil\\fcharset0 Georgia;}{\\colortbl;\\red255\\green0\\blue128;}"
            "\\f0\\fs27\\cf1\\b0\\i0\\ulnone\\strike0 a\\{b\\}\\\\\\tab \\u233?\\par\n\\u-10179?\\u-8704?}");
  EXPECT_EQ(plain_text_rtf("x", RunStyle{}),
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fnil\\fcharset0 Helvetica;}\\f0\\b0\\i0\\ulnone\\strike0 x}");
}

TEST(StyledPaste, RunStylesFromAttributes) {
  platform::TextRunAttributes a;
  a.font_name = "Helvetica-BoldOblique";
  a.underline = true;
  auto s = run_style(a);
  EXPECT_TRUE(s.bold && s.italic && s.underline && !s.strikethrough);
  a.font_name = ".AppleSystemUIFontHeavy";
  a.italic_trait = true;  // a dotted system name is read by its name alone
  s = run_style(a);
  EXPECT_TRUE(s.bold);
  EXPECT_FALSE(s.italic);
  a.font_name = "";
  EXPECT_FALSE(run_style(a).bold);
  a.colour = {1.2, -1, 0.25, 1};
  EXPECT_EQ(run_style(a).colour, "#ff003f");
  a.colour = {0.5, 0.5, 0.5};
  EXPECT_EQ(run_style(a).colour, std::nullopt);
  EXPECT_EQ(font_name_weights("Avenir-DemiBold"), std::pair(true, false));
}

TEST_F(Styles, HtmlPasteWrapsInTheCaretStyleAndPastes) {
  styled_field();
  PasteboardRestore restore;
  ASSERT_TRUE(html_with_caret_style(keys(), p(), "more", std::string("<i>more</i>"), std::nullopt,
                                    std::chrono::nanoseconds(0), restore));
  EXPECT_EQ(text(), "plain BOLDmore");
  EXPECT_EQ(restore.state, PasteboardRestore::State::Written);
  const auto html = pasteboard_html(p().pasteboard());
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("data-vireth-style style=\"font-family:'Helvetica';font-size:13.5px;color:#7f7f7f\""),
            std::string::npos);
  // RTF in the plain style: the pasted text is not bold although the caret is.
  ASSERT_TRUE(rtf_for_plain_text(keys(), p(), " plain", RunStyle{std::string("Helvetica")}, std::chrono::nanoseconds(0),
                                 restore));
  EXPECT_FALSE(field().styles.back().bold);
}

TEST_F(Styles, AFailedClipboardWriteSendsNoPaste) {
  desktop().edit([](platform::SimDesktopState& s) {
    s.pasteboard = {{{{platform::kPlainTextType, "the user's"}}}};
    s.failing_pasteboard_writes = 1;
  });
  PasteboardRestore restore;
  EXPECT_FALSE(html_with_caret_style(keys(), p(), "dictated", std::string("<b>dictated</b>"), std::nullopt,
                                     std::chrono::nanoseconds(0), restore));
  EXPECT_TRUE(key_log().empty());
  EXPECT_EQ(text(), "");
}

TEST_F(Styles, CaretContextReading) {
  set_text(u"a word", 6, 6);
  auto r = read_caret_context(p().desktop());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, CaretChar::of(U'd'));
  EXPECT_EQ(r->second, CaretChar::of(U'r'));
  set_text(u"line one\nline two", 9, 9);  // start of the second line
  r = read_caret_context(p().desktop());
  EXPECT_EQ(r->first, CaretChar::nothing());
  set_text(u"\U0001F600", 2, 2);
  r = read_caret_context(p().desktop());
  EXPECT_EQ(r->first, CaretChar::of(U'\U0001F600'));
  EXPECT_EQ(r->second, CaretChar::nothing());
  desktop().edit([](platform::SimDesktopState& s) { s.accessibility = false; });
  EXPECT_EQ(read_caret_context(p().desktop()), std::unexpected(std::string("no_focus")));
}

TEST_F(Styles, CaretContextSlotKeepsToItsSession) {
  set_text(u"word", 4, 4);
  mark_caret_context_pending(7);
  // A paste that comes first takes the pending slot; the late reading changes nothing.
  EXPECT_EQ(take_caret_context(7).first.state, CaretChar::State::NotRead);
  store_caret_context(p().desktop(), 7);
  EXPECT_EQ(peek_caret_context().first.state, CaretChar::State::Taken);

  mark_caret_context_pending(8);
  store_caret_context(p().desktop(), 8);
  EXPECT_EQ(take_caret_context(9).first.state, CaretChar::State::NotRead);  // another session
  const auto ctx = take_caret_context(8);
  EXPECT_EQ(ctx.first, CaretChar::of(U'd'));
  EXPECT_EQ(ctx.second, CaretChar::of(U'r'));
  EXPECT_EQ(take_caret_context(8).first.state, CaretChar::State::NotRead);  // taken once
}

// The stop's reading tells whether the caret's line is a list line, so that the next dictation
// does not go onto a list's last item.
TEST_F(Styles, TheReadingTellsAListLine) {
  const struct {
    std::u16string text;
    bool list_line;
  } cases[] = {
      {u"Shopping:\n1. Eggs.\n2. Milk.", true},
      {u"\u2022 Eggs.", true},
      {u"1. Eggs.\nThat is all.", false},
      {u"I bought 3. Eggs.", false},
      {u"12. Milk", true},
  };
  std::uint64_t session = 40;
  for (const auto& c : cases) {
    const auto end = static_cast<std::int64_t>(c.text.size());
    set_text(c.text, end, end);
    mark_caret_context_pending(++session);
    store_caret_context(p().desktop(), session);
    const auto ctx = take_caret_context(session);
    EXPECT_EQ(ctx.first.state, CaretChar::State::Char);
    EXPECT_EQ(ctx.list_line, c.list_line) << std::string(c.text.begin(), c.text.end());
  }
}

// The decode can finish before the reading its stop started: the paste waits for that reading
// rather than join the text as if nothing were known before the caret.
TEST_F(Styles, APasteWaitsForTheReadingItsStopStarted) {
  set_text(u"First sentence.", 15, 15);
  mark_caret_context_pending(11);
  std::thread reader([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    caret_context_reader(p().desktop(), 11);
  });
  const auto ctx = take_caret_context(11, std::chrono::seconds(60));
  reader.join();
  EXPECT_EQ(ctx.first, CaretChar::of(U'.'));
  EXPECT_EQ(ctx.second, CaretChar::of(U'e'));
  EXPECT_EQ(peek_caret_context().first.state, CaretChar::State::Taken);
}

// A stop by a shortcut comes while the program's key grab holds the keyboard, and the application
// in front shows no focused field until the grab ends. The stop's reading looks again, so the
// paste joins the text to what stands before the caret (not as if nothing were known there: a
// trailing space in an empty field, or a space after the last dictation in another one).
TEST_F(Styles, TheStopsReadingLooksAgainForAFocusThatComesBackAfterTheShortcut) {
  struct Case {
    const char* name;
    std::u16string text;
    CaretChar want;
  };
  for (const auto& c : {Case{"empty field", u"", CaretChar::nothing()}, Case{"after a sentence", u"It works.", CaretChar::of(U'.')}}) {
    SCOPED_TRACE(c.name);
    set_text(c.text, static_cast<std::int64_t>(c.text.size()), static_cast<std::int64_t>(c.text.size()));
    desktop().edit([](platform::SimDesktopState& s) { s.accessibility = false; });  // the grab holds the keyboard
    mark_caret_context_pending(31);
    std::thread reader([this] { caret_context_reader(p().desktop(), 31); });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    desktop().edit([](platform::SimDesktopState& s) { s.accessibility = true; });  // the key is released
    // The reader ends once it has read the field that came back (a paste asking before that would
    // take what is known, which a busy machine could make the no-field reading).
    reader.join();
    const auto ctx = take_caret_context(31, std::chrono::seconds(60));
    EXPECT_EQ(ctx.first, c.want);
  }
}

// With no focused field to be found at all (an application without accessibility), the paste that
// waits for the reading is not held up until the reader's time is over: it gets what is known.
TEST_F(Styles, APasteDoesNotWaitOutItsLimitForAFieldThatNeverShows) {
  set_text(u"word", 4, 4);
  desktop().edit([](platform::SimDesktopState& s) { s.accessibility = false; });
  mark_caret_context_pending(32);
  std::thread reader([this] { caret_context_reader(p().desktop(), 32); });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const auto asked = std::chrono::steady_clock::now();
  const auto ctx = take_caret_context(32, std::chrono::seconds(60));
  const auto waited = std::chrono::steady_clock::now() - asked;
  reader.join();
  EXPECT_EQ(ctx.first.state, CaretChar::State::NotRead);
  EXPECT_LT(waited, kCaretReadingWait / 2);
}

}  // namespace
}  // namespace vireth::textops
