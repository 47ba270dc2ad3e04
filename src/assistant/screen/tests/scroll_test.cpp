// The scrolling read: the views merged without their shared lines, chats read upwards, the page
// put back, and each way the read ends.
#include <gtest/gtest.h>

#include "assistant/screen/scroll.h"

namespace vireth::screen {
namespace {

using namespace std::chrono_literals;

TEST(MergeViews, SharedLinesAppearOnce) {
  const struct {
    const char* what;
    std::vector<std::string> views;
    std::string merged;
  } cases[] = {
      {"three lines shared", {"a\nb\nc\nd\ne", "c\nd\ne\nf\ng"}, "a\nb\nc\nd\ne\nf\ng"},
      {"no lines shared", {"one\ntwo", "three"}, "one\ntwo\nthree"},
      {"a line cut at the bottom of one view, whole at the top of the next",
       {"Intro line\nThe weather today is", "The weather today is sunny and warm\nNext line"},
       "Intro line\nThe weather today is sunny and warm\nNext line"},
      {"a view whose lines all came before, in one run", {"a\nb\nc\nd", "b\nc"}, "a\nb\nc\nd"},
      {"white space and case do not matter; blank lines and empty views are skipped",
       {"Hello   World\n\nsecond", "", "hello world\r\nsecond\nthird"}, "Hello   World\nsecond\nthird"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_views(c.views), c.merged) << c.what;
  EXPECT_TRUE(same_view("A  line\r\n\nnext", "a line\nNEXT"));
  EXPECT_FALSE(same_view("a line", "a line\nmore"));
}

TEST(MessagingApps, ChatsAreToldByKindIdentityAndTitle) {
  EXPECT_TRUE(is_messaging_app(true, "org.example.editor", "Notes"));
  EXPECT_TRUE(is_messaging_app(false, "Slack.exe", ""));
  EXPECT_TRUE(is_messaging_app(false, "org.whispersystems.signal-desktop.beta", ""));
  EXPECT_TRUE(is_messaging_app(false, "org.mozilla.firefox", "Inbox (3) - Gmail"));
  EXPECT_FALSE(is_messaging_app(false, "org.mozilla.firefox", "Chatterbox recipes"));
  EXPECT_FALSE(is_messaging_app(false, "slackware.installer", "Setup"));
}

// A page of numbered lines of which `visible` show at a time, scrolled by a fraction.
class FakePage final : public ScrollPage {
 public:
  FakePage(int lines, int visible, double start) : lines_(lines), visible_(visible), position_(start) {}

  std::optional<std::string> read_view() override {
    ++reads;
    if (on_read) on_read(*this);
    const int first = static_cast<int>(position_ * (lines_ - visible_) + 0.5);
    std::string out;
    for (int i = first; i < first + visible_ && i < lines_; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
  }
  std::optional<double> position() override {
    if (unreadable) return std::nullopt;
    return position_;
  }
  bool set_position(double fraction) override {
    if (refuses) return false;
    if (!ignores) position_ = fraction;
    return true;
  }
  std::optional<double> visible_height() override { return visible_ * 10.0; }
  std::optional<double> full_height() override { return lines_ * 10.0; }

  bool refuses = false, ignores = false, unreadable = false;
  int reads = 0;
  std::function<void(FakePage&)> on_read;
  double position_;

 private:
  int lines_, visible_;
};

struct ScrollRun {
  ScrollReport run(FakePage& page, ScrollDirection direction = ScrollDirection::down, std::uint32_t limit = 20) {
    ScrollConfig config;
    config.view_limit = limit;
    config.settle = 1ms;
    return scroll_and_read(page, [this](std::string_view key, auto view, auto) {
      messages.push_back(std::string(key) + (view ? " " + std::to_string(*view) : ""));
      if (key == "screen_handover") screen_flags().finish.store(true);
    }, direction, config);
  }
  ~ScrollRun() { screen_flags().finish.store(false); }
  std::vector<std::string> messages;
};

TEST(ScrollAndRead, AWholePageIsReadDownAndPutBack) {
  FakePage page(30, 10, 0.0);
  ScrollRun r;
  const auto report = r.run(page);
  EXPECT_EQ(report.end, std::optional(ScrollEnd::Edge));
  EXPECT_GE(report.views, 3u);
  EXPECT_TRUE(report.restored);
  EXPECT_EQ(report.before, 0.0);
  EXPECT_EQ(report.after, 0.0);
  std::string all;
  for (int i = 0; i < 30; ++i) all += (i ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(report.text, all);
  EXPECT_EQ(r.messages.front(), "screen_reading 1");
}

TEST(ScrollAndRead, EachWayAReadEnds) {
  {
    FakePage bottom(30, 10, 1.0);
    const auto report = ScrollRun().run(bottom);
    EXPECT_EQ(report.end, std::optional(ScrollEnd::Edge));
    EXPECT_EQ(report.views, 1u);
  }
  {
    FakePage ignoring(30, 10, 0.0);
    ignoring.ignores = true;
    EXPECT_EQ(ScrollRun().run(ignoring).end, std::optional(ScrollEnd::Edge));
  }
  {
    FakePage refusing(30, 10, 0.0);
    refusing.refuses = true;
    EXPECT_EQ(ScrollRun().run(refusing).end, std::optional(ScrollEnd::NotScrollable));
  }
  {
    FakePage unreadable(30, 10, 0.0);
    unreadable.unreadable = true;
    const auto report = ScrollRun().run(unreadable);
    EXPECT_EQ(report.end, std::optional(ScrollEnd::NotScrollable));
    EXPECT_FALSE(report.before);
  }
  {
    FakePage one(30, 10, 0.0);
    const auto report = ScrollRun().run(one, ScrollDirection::down, 1);
    EXPECT_EQ(report.end, std::optional(ScrollEnd::Limit));
    EXPECT_EQ(report.views, 1u);
  }
  {
    // The view limit reached: the page is still put back where it was.
    FakePage limited(200, 10, 0.0);
    const auto report = ScrollRun().run(limited, ScrollDirection::down, 3);
    EXPECT_EQ(report.end, std::optional(ScrollEnd::Limit));
    EXPECT_EQ(report.views, 3u);
    EXPECT_TRUE(report.restored);
  }
  {
    screen_flags().cancel.store(true);
    FakePage cancelled(30, 10, 0.0);
    EXPECT_EQ(ScrollRun().run(cancelled).end, std::optional(ScrollEnd::Cancelled));
    screen_flags().cancel.store(false);
  }
}

TEST(ScrollAndRead, AChatIsReadUpwardsAndMergedTopToBottom) {
  FakePage chat(100, 10, 1.0);
  const auto report = ScrollRun().run(chat, ScrollDirection::up, 5);
  EXPECT_EQ(report.views, 5u);
  EXPECT_EQ(report.end, std::optional(ScrollEnd::Limit));
  EXPECT_TRUE(report.text.ends_with("line 99")) << report.text;
  EXPECT_TRUE(report.restored);
  EXPECT_EQ(report.after, 1.0);
}

TEST(ScrollAndRead, TheUserScrollingHandsTheReadOverAndThePageStaysWhereTheUserPutIt) {
  FakePage page(60, 10, 0.0);
  page.on_read = [](FakePage& p) {
    if (p.reads == 2) p.position_ += 0.3;  // the user moves the page while the second view is read
  };
  ScrollRun r;
  const auto report = r.run(page);
  EXPECT_EQ(report.end, std::optional(ScrollEnd::UserScrolled));
  EXPECT_FALSE(report.restored);
  EXPECT_NE(std::find(r.messages.begin(), r.messages.end(), "screen_handover"), r.messages.end());
}

}  // namespace
}  // namespace vireth::screen
