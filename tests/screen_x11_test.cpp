// Screen reading on an X11 desktop of the test's own (Xvfb, session bus, AT-SPI bus) against the
// GTK test window: its text read through AT-SPI, nothing read while its password entry has the
// focus, and a window that only draws its text read by text recognition of its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "assistant/screen/mod.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/linux.h"
#include "platform/png_image.h"
#include "test_fixtures.h"
#include "x11_session.h"

namespace vireth {
namespace {

using namespace std::chrono_literals;

class ScreenX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    setenv("GDK_BACKEND", "x11", 1);
    if (session_->ok) platform_ = platform::make_linux_platform().release();
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete session_;
    platform_ = nullptr;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!session_->ok) GTEST_SKIP() << "no X11 session: " << session_->error;
    const auto root = std::filesystem::path(::testing::TempDir()) / "screen_x11";
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(platform_->machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    services_ = std::make_unique<screen::ScreenServices>(screen::ScreenServices{.app = *handle_, .platform = *platform_});
  }

  // The test window (with `mode`, empty for the plain one), focused, showing `text`.
  std::unique_ptr<testing::Child> open(const std::string& mode, const std::string& text) {
    auto window = std::make_unique<testing::Child>();
    std::vector<std::string> argv{test_fixtures::built_program("vireth-test-textapp")};
    if (!mode.empty()) argv.push_back(mode);
    EXPECT_TRUE(window->start(argv, true));
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
      const auto line = window->line(1s);
      ready = line && line->starts_with("READY");
    }
    EXPECT_TRUE(ready) << "the GTK test window did not start or take the focus";
    EXPECT_TRUE(window->send("set " + text));
    EXPECT_EQ(window->line(), "OK");
    return window;
  }

  // The read of the front window once it holds `want` (AT-SPI reports changes a little later).
  std::optional<screen::ScreenText> read_until(const std::string& want, screen::ScreenRequestKind kind = screen::ScreenRequestKind::ask) {
    std::optional<screen::ScreenText> read;
    for (int i = 0; i < 40; ++i) {
      read = screen::read_front_window(*services_, screen::ScreenRequest{"what does this say", false, kind}, std::nullopt, true, false);
      if (read && (read->is_private || read->text.find(want) != std::string::npos)) break;
      std::this_thread::sleep_for(150ms);
    }
    return read;
  }

  static inline testing::X11Session* session_ = nullptr;
  static inline platform::Platform* platform_ = nullptr;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<screen::ScreenServices> services_;
};

TEST_F(ScreenX11, TheTestWindowsTextIsReadThroughAccessibility) {
  const std::string text = "Call Ada on 0803 555 1234 or the office on 0701 234 5678.";
  auto window = open("", text);
  const auto read = read_until(text);
  ASSERT_TRUE(read) << "no window read";
  EXPECT_EQ(screen::screen_source_name(read->source), "accessibility");
  EXPECT_NE(read->text.find(text), std::string::npos) << read->text;
  EXPECT_FALSE(read->is_private);
}

TEST_F(ScreenX11, WithThePasswordEntryFocusedNothingIsRead) {
  auto window = open("", "Some text that must not be read while a password is typed.");
  ASSERT_TRUE(window->send("focus password"));
  ASSERT_EQ(window->line(), "OK");
  std::optional<screen::ScreenText> read;
  for (int i = 0; i < 40 && !(read && read->is_private); ++i) {
    read = screen::read_front_window(*services_, screen::ScreenRequest{"summarise this", false, screen::ScreenRequestKind::summarise},
                                     std::nullopt, true, false);
    std::this_thread::sleep_for(150ms);
  }
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->is_private);
  EXPECT_TRUE(read->text.empty());
}

TEST_F(ScreenX11, AWindowThatOnlyDrawsItsTextIsReadFromItsPicture) {
  auto window = open("--picture", "Invoice total due on Friday");
  std::this_thread::sleep_for(500ms);  // drawn
  const auto read = read_until("Friday", screen::ScreenRequestKind::explain);
  ASSERT_TRUE(read);
  EXPECT_EQ(screen::screen_source_name(read->source), "ocr") << read->text;
  for (const char* word : {"Invoice", "total", "due", "Friday"}) EXPECT_NE(read->text.find(word), std::string::npos) << read->text;
  // An explain request about recognised text sends the picture along.
  ASSERT_TRUE(read->image);
  const auto file = std::filesystem::path(::testing::TempDir()) / "screen-picture-window.png";
  std::ofstream(file, std::ios::binary).write(read->image->data(), static_cast<std::streamsize>(read->image->size()));
  const auto picture = platform::read_png(file);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_GE(picture->width, 640u);
  std::printf("recognised window picture: %s\n", file.c_str());
}

}  // namespace
}  // namespace vireth
