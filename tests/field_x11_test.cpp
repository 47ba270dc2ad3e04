// Reading the focused field through AT-SPI under an Xvfb of the test's own, against the GTK test
// window: the text view's text and caret in UTF-16 units (an emoji before the caret counts two),
// reading typed text back, and the password entry refused.
#include <gtest/gtest.h>

#include <thread>

#include "platform/linux.h"
#include "runtime/clock.h"
#include "text_range/read_back.h"
#include "x11_session.h"

namespace vireth {
namespace {

using namespace std::chrono_literals;

class FieldX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    setenv("GDK_BACKEND", "x11", 1);
    window_ = new testing::Child();
    if (!window_->start({VIRETH_TEXTAPP, "--name=vireth-textapp"}, true)) return;
    for (int i = 0; i < 50; ++i) {  // the window prints READY once it has the focus
      const auto line = window_->line(1s);
      if (line && line->starts_with("READY")) {
        ready_ = true;
        break;
      }
    }
    platform_ = platform::make_linux_platform().release();
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete window_;
    delete session_;
  }
  void SetUp() override {
    if (!session_->ok) GTEST_SKIP() << "no X11 session: " << session_->error;
    ASSERT_TRUE(ready_) << "the GTK test window did not start or take the focus";
  }
  static void command(const std::string& line) {
    ASSERT_TRUE(window_->send(line)) << "the test window is gone";
    ASSERT_EQ(window_->line(), "OK");
  }
  // The focused field once AT-SPI reports the wanted kind (a field, or that outcome).
  static text_range::FieldOrOutcome focused_field(const std::string& outcome = "") {
    text_range::FieldOrOutcome field = std::string("no_focus");
    for (int i = 0; i < 50; ++i) {
      field = text_range::read_focused_field(platform_->desktop());
      const auto* o = std::get_if<std::string>(&field);
      if (outcome.empty() ? o == nullptr : (o && *o == outcome)) break;
      std::this_thread::sleep_for(100ms);
    }
    return field;
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline testing::Child* window_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(FieldX11, TextAndCaretInUtf16Units) {
  command("focus view");
  command("set Hello, w\u00f6rld \U0001F600 there");
  command("caret 14");  // characters: after the emoji
  auto field = focused_field();
  ASSERT_TRUE(std::holds_alternative<text_range::FocusedField>(field)) << std::get<std::string>(field);
  auto& f = std::get<text_range::FocusedField>(field);
  EXPECT_FALSE(f.bundle_id.empty());
  std::optional<text_range::CaretText> read;
  for (int i = 0; i < 30 && !(read && read->caret == 15); ++i) {
    read = text_range::read_text_near_caret(*f.element, 200, 200);
    if (!(read && read->caret == 15)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, u"Hello, w\u00f6rld \U0001F600 there");
  EXPECT_EQ(read->caret, 15u);
  EXPECT_EQ(read->selection_len, 0u);
  EXPECT_TRUE(read->reaches_start);
  EXPECT_TRUE(read->reaches_end);
  const auto near = text_range::read_text_near_caret(*f.element, 3, 2);
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(near->text, u" \U0001F600 t");  // three units before: a blank and the emoji
  EXPECT_FALSE(near->reaches_start);

  runtime::ManualClock clock;
  auto back = text_range::read_back_typed_text(platform_->desktop(), clock, u"w\u00f6rld \U0001F600");
  ASSERT_TRUE(std::holds_alternative<text_range::TypedTextRange>(back)) << std::get<std::string>(back);
  const auto& t = std::get<text_range::TypedTextRange>(back);
  EXPECT_EQ(t.window.substr(t.typed_start, t.typed_end - t.typed_start), u"w\u00f6rld \U0001F600");
}

TEST_F(FieldX11, PasswordEntryIsRefused) {
  command("focus password");
  const auto field = focused_field("secure");
  ASSERT_TRUE(std::holds_alternative<std::string>(field));
  EXPECT_EQ(std::get<std::string>(field), "secure");
  command("focus view");
  EXPECT_TRUE(std::holds_alternative<text_range::FocusedField>(focused_field()));
}

}  // namespace
}  // namespace vireth
