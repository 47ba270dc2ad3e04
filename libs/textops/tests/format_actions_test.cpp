// Tests of the format verdict of HTML, the paste payload of edited text and the applied-format memory.
#include "textops/format_actions.h"

#include <gtest/gtest.h>

#include "platform/sim.h"
#include "textops/applied_formats.h"

namespace vireth::textops {
namespace {

TEST(FormatActions, VerdictOfTheVisibleRuns) {
  const FormatFlags none{}, bold{true}, underline{false, false, true};
  const struct {
    const char* html;
    FormatFlags all, any;
  } cases[] = {
      {"<p><b>first</b> second</p>", none, bold},
      {"<span style=\"font-weight : 700\">x</span>", bold, bold},
      {"<span style='font-weight: 500'>x</span>", none, none},
      {"<p style=\"text-decoration: none\"><u>in</u></p>", underline, underline},
      {"<b>&nbsp;</b>", none, none},
      {"<style>b { x }</style><b>t</b>", bold, bold},
      {"<B>a<br/>b</B>", bold, bold},
      {"<i>open <b>both</i> after", none, FormatFlags{true, true}},
      {"<del>gone</del></span>", FormatFlags{false, false, false, true}, FormatFlags{false, false, false, true}},
      {"stray < text", none, none},
  };
  for (const auto& c : cases) {
    const auto v = apply_format_actions(c.html);
    EXPECT_EQ(v.all, c.all) << c.html;
    EXPECT_EQ(v.any, c.any) << c.html;
  }
  EXPECT_EQ(css_property("a:1;font-weight:bold", "font-weight"), "bold");
  EXPECT_EQ(css_property("a:1", "b"), std::nullopt);
}

TEST(FormatActions, PastePayloadOfMarks) {
  auto p = escape_html_for_paste(text::TextTarget::Rich, true, "**bold** <", "");
  EXPECT_EQ(p.plain, "bold <");
  ASSERT_TRUE(p.html);
  EXPECT_NE(p.html->find("<b>bold</b>"), std::string::npos);
  EXPECT_NE(p.html->find("&lt;"), std::string::npos);
  // Format marks that Markdown does not read become HTML here.
  p = escape_html_for_paste(text::TextTarget::Rich, true, "<b>bold</b> & <u>x</u>", "");
  EXPECT_EQ(p.plain, "bold & x");
  EXPECT_EQ(p.html, "<b>bold</b> &amp; <u>x</u>");
  EXPECT_TRUE(p.html_built);
  p = escape_html_for_paste(text::TextTarget::Plain, true, "<b>bold</b> word", "");
  EXPECT_EQ(p.plain, "bold word");
  EXPECT_FALSE(p.html);
  EXPECT_TRUE(p.names_formats);
  // Marks that stood in the source text stay literal.
  p = escape_html_for_paste(text::TextTarget::Plain, true, "<b>bold</b> word", "<b>bold</b>");
  EXPECT_EQ(p.plain, "<b>bold</b> word");
  p = escape_html_for_paste(text::TextTarget::Plain, true, "no marks", "");
  EXPECT_EQ(p.plain, "no marks");
  EXPECT_FALSE(p.names_formats || p.html_built);
}

TEST(AppliedFormats, WindowsShareAKeyAndTheOldestGoes) {
  clear_applied_formats();
  EXPECT_EQ(window_title_key("  Report \u2014 Pages "), "Report");
  rich_paste_text({"app", std::string("Report \u2014 Edited"), 5}, FormatFlags{true});
  rich_paste_text({"app", std::string("Report \u2014 Saved"), 5}, FormatFlags{false, true});
  rich_paste_text({"app", std::string("Other"), 5}, FormatFlags{});  // nothing applied: nothing kept
  EXPECT_EQ(applied_format_count(), 1u);
  for (int i = 0; i < 32; ++i) rich_paste_text({"app", "window " + std::to_string(i), 6}, FormatFlags{true});
  EXPECT_EQ(applied_format_count(), 32u);  // the 33rd pushed out the first
  clear_applied_formats();
}

TEST(AppliedFormats, ReadForTheFrontWindow) {
  clear_applied_formats();
  platform::SimPlatform sim;
  sim.state().desktop->edit([](platform::SimDesktopState& s) {
    s.apps.push_back(platform::sim_text_app(100, "app", "Report \u2014 Saved"));
  });
  auto& desktop = sim.platform().desktop();
  EXPECT_FALSE(read_applied_format_here(desktop));
  rich_paste_text({"app", std::string("Report \u2014 Edited"), 100}, FormatFlags{true});
  rich_paste_text({"app", std::nullopt, 100}, FormatFlags{false, true});  // every window of the process
  rich_paste_text({"app", std::string("Elsewhere"), 100}, FormatFlags{false, false, true});
  rich_paste_text({"other", std::string("Report"), 101}, FormatFlags{false, false, false, true});
  const auto here = read_applied_format_here(desktop);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->first.pid, 100);
  EXPECT_EQ(here->second, (FormatFlags{true, true}));
  clear_applied_formats();
}

}  // namespace
}  // namespace vireth::textops
