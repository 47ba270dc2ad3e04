// Screen reading on an X11 desktop of the test's own (Xvfb, session bus, AT-SPI bus) against the
// GTK test window: its text read through AT-SPI, nothing read while its password entry has the
// focus, and a window that only draws its text read by text recognition of its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "assistant/answer_card/card.h"
#include "assistant/command/tests/loopback_editor.h"
#include "assistant/screen/screen_read.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/linux.h"
#include "platform/png_image.h"
#include "test_fixtures.h"
#include "test_llm_server.h"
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
    VIRETH_REQUIRE_X11_SESSION(*session_);
    const auto root = std::filesystem::path(::testing::TempDir()) / "screen_x11";
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(platform_->machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    services_ = std::make_unique<screen::ScreenServices>(screen::ScreenServices{.app = *handle_, .platform = *platform_});
  }

  // The test window (with `mode`, empty for the plain one), focused, showing `text`.
  std::unique_ptr<testing::Child> open(const std::string& mode, const std::string& text) {
    return open(mode.empty() ? std::vector<std::string>{} : std::vector<std::string>{mode}, text);
  }
  // The same with the window's options (`--class=…` makes it pose as another application).
  std::unique_ptr<testing::Child> open(const std::vector<std::string>& options, const std::string& text) {
    auto window = std::make_unique<testing::Child>();
    std::vector<std::string> argv{test_fixtures::built_program("vireth-test-textapp")};
    argv.insert(argv.end(), options.begin(), options.end());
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

// A generic reply request over the test window posing as the Linux builds of a mail application,
// a browser (on a mail site and on another site) and a chat application: the application is
// named as the desktop names it (its window class, and the browser's window title). The mail
// application and the mail site get their reply options framed as e-mails although the message
// shows no address; the chat's message shows the sender's address, which makes no e-mail of a
// chat; for the browser on another site only an address would.
TEST_F(ScreenX11, GenericRepliesAreFramedAsEmailsOverAMailApplicationOrAMailSite) {
  const std::string no_address = "Are you coming to the meeting on Friday at ten?";
  const std::string with_address = "Ann Bello <ann@example.com> Are you coming to the meeting on Friday at ten?";
  const std::string plain = "Yes, I will be there at ten.";
  const std::string framed = "Hi,\n\nYes, I will be there at ten.\n\nBest regards,\nTunde";
  struct Pose {
    const char* name;
    std::vector<std::string> options;
    const char* title;  // empty: the window's own
    const std::string& message;
    const std::string& first_option;
  };
  const std::vector<Pose> poses = {
      {"Thunderbird", {"--class=thunderbird", "--name=Mail"}, "", no_address, framed},
      {"Firefox on a mail site", {"--class=firefox-esr", "--name=Navigator"}, "Inbox (2) - Gmail \u2014 Mozilla Firefox", no_address, framed},
      {"Firefox on another site", {"--class=firefox-esr", "--name=Navigator"}, "Meeting notes \u2014 Mozilla Firefox", no_address, plain},
      {"Telegram", {"--class=TelegramDesktop", "--name=telegram-desktop"}, "", with_address, plain},
  };
  test_servers::TestLlmServer server;
  test_servers::ScriptedReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = {test_servers::stream_event("Yes, I will be there at ten.\nSorry, I cannot make it on Friday.\nI might be a few minutes late."),
                  test_servers::stream_event("", "stop"), "data: [DONE]\n\n"};
  server.always("/chat/completions", reply);
  services_->ai_edit = [&server] {
    command::AiEditServices ai;
    ai.settings = [] { return settings::AppSettings{}; };
    ai.prepare_editor = command::loopback_editor(server);
    return ai;
  };
  services_->user_first_name = [] { return std::string("Tunde"); };
  for (const auto& pose : poses) {
    SCOPED_TRACE(pose.name);
    auto window = open(pose.options, pose.message);
    if (*pose.title) {
      ASSERT_TRUE(window->send(std::string("title ") + pose.title));
      ASSERT_EQ(window->line(), "OK");
    }
    // Talk's record of the focus as the program makes it, once the desktop names the pose.
    std::optional<screen::FocusRecord> focus;
    for (int i = 0; i < 50; ++i) {
      const auto target = textops::get_focused_element_role(platform_->desktop());
      if (target && target->app.pid == window->pid() && target->has_element &&
          (!*pose.title || target->app.window_title == std::optional<std::string>(pose.title))) {
        focus = screen::focus_record_of(platform_->desktop(), *target);
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(focus) << "the desktop did not name the posing window";
    const auto result = screen::read_screen(*services_, screen::ScreenRequest{"reply to this", false, screen::ScreenRequestKind::reply}, focus);
    EXPECT_EQ(command::command_outcome_name(result.outcome), "answered");
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.card);
    ASSERT_EQ(slot.card->options.size(), 3u) << slot.card->answer;
    EXPECT_EQ(slot.card->options[0], pose.first_option);
  }
}

}  // namespace
}  // namespace vireth
