// The screen read of a request on the simulated desktop: the settings and the focus checked
// first, the front window read through accessibility or recognition, private windows refused,
// the permission asked for only when recognition is needed, and items copied.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "assistant/answer_card/card.h"
#include "assistant/command/tests/loopback_editor.h"
#include "assistant/screen/screen_read.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/sim.h"
#include "test_llm_server.h"

namespace vireth::screen {
namespace {

namespace outcome = command::outcome;

class ScreenRead : public ::testing::Test {
 protected:
  ScreenRead() {
    const auto root = std::filesystem::path(::testing::TempDir()) / "screen_read" /
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root);
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(sim_.platform().machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    services_ = std::make_unique<ScreenServices>(ScreenServices{.app = *handle_, .platform = sim_.platform()});
    services_->command_working = [this](const command::CommandStep& step) { messages_.push_back(step.code); };
    services_->write_clipboard = [this](std::string_view text) {
      clipboard_ = std::string(text);
      return clipboard_takes_;
    };
    sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.own_pid = 1; });
  }

  // The front application: pid 20, window 2001, its window's tree `window` (JSON).
  void front(const std::string& window, const std::string& app_id = "org.example.reader", const std::string& title = "Reader") {
    auto app = platform::sim_app_from_json(R"({"pid": 20, "window_number": 2001, "app_id": ")" + app_id +
                                           R"(", "title": ")" + title + R"(", "window": )" + window + "}");
    ASSERT_TRUE(app.has_value()) << app.error();
    sim_.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), std::move(*app)); });
  }
  void text_window(const std::string& text, const std::string& app_id = "org.example.reader", const std::string& title = "Reader") {
    front(R"({"role": "AXWindow", "frame": [0, 0, 800, 600], "children": [{"role": "AXTextArea", "text": ")" + text + R"("}]})",
          app_id, title);
  }
  // The picture of window 2001 and what recognition reads in it.
  void picture_reads(std::vector<platform::TextObservation> pieces) {
    sim_.state().screen->edit([&](platform::SimScreenState& s) {
      s.windows[2001] = platform::WindowImage{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 200)};
      s.pieces = std::move(pieces);
    });
  }
  int captures() { return sim_.state().screen->edit([](platform::SimScreenState& s) { return s.captures; }); }
  int accessibility_reads() { return sim_.state().desktop->edit([](platform::SimDesktopState& s) { return s.accessibility_reads; }); }

  command::CommandResult read(const std::string& text, ScreenRequestKind kind, std::optional<FocusRecord> focus = std::nullopt) {
    ScreenRequest request;
    request.text = text;
    request.kind = kind;
    return read_screen(*services_, request, focus);
  }

  platform::SimPlatform sim_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<ScreenServices> services_;
  std::vector<std::string> messages_;
  std::optional<std::string> clipboard_;
  bool clipboard_takes_ = true;
};

TEST_F(ScreenRead, CopyingThePhoneNumbersPutsBothOnTheClipboard) {
  text_window("Call Ada on 0803 555 1234 or the office on 0701 234 5678.");
  ScreenRequest request{"copy the phone numbers", false, ScreenRequestKind::copy, text::extract::ScreenItemKind::phone};
  const auto result = read_screen(*services_, request, std::nullopt);
  EXPECT_EQ(command::command_outcome_name(result.outcome), "screen_copied");
  EXPECT_EQ(result.count, 2u);
  ASSERT_TRUE(clipboard_);
  EXPECT_NE(clipboard_->find("0803 555 1234"), std::string::npos) << *clipboard_;
  EXPECT_NE(clipboard_->find("0701 234 5678"), std::string::npos) << *clipboard_;
  EXPECT_EQ(messages_, std::vector<std::string>{"screen_looking"});
}

TEST_F(ScreenRead, ACopyTheClipboardRefusesFailsAndOneWithNothingToCopySaysSo) {
  text_window("Call Ada on 0803 555 1234 today, she said so.");
  clipboard_takes_ = false;
  ScreenRequest request{"copy the phone number", false, ScreenRequestKind::copy, text::extract::ScreenItemKind::phone};
  EXPECT_EQ(read_screen(*services_, request, std::nullopt).outcome, outcome::kFailed);
  request.copy = text::extract::ScreenItemKind::email;
  EXPECT_EQ(command::command_outcome_name(read_screen(*services_, request, std::nullopt).outcome), "screen_nothing_found");
}

TEST_F(ScreenRead, WithScreenReadingOffNothingIsReadOrShown) {
  text_window("Call Ada on 0803 555 1234 today, she said so.");
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
    s.screen_reading_enabled = false;
    return true;
  }));
  const int reads = accessibility_reads();
  EXPECT_EQ(command::command_outcome_name(read("summarise this page", ScreenRequestKind::summarise).outcome), "screen_off");
  EXPECT_EQ(accessibility_reads(), reads);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ScreenRead, PrivateWindowsAndFieldsAreNeverRead) {
  text_window("Call Ada on 0803 555 1234 today, she said so.");
  FocusRecord focus{"org.example.reader", 20, true, false};
  const int reads = accessibility_reads();
  EXPECT_EQ(command::command_outcome_name(read("copy the phone numbers", ScreenRequestKind::copy, focus).outcome), "screen_private");
  EXPECT_EQ(accessibility_reads(), reads);

  // A password field focused in a web page makes the whole read private.
  front(R"({"role": "AXWindow", "children": [{"role": "AXWebArea", "attributes": {"AXValue": "Sign in to your bank account now"},
            "children": [{"role": "AXTextField", "subrole": "AXSecureTextField", "text": "hunter2", "focused": true}]}]})");
  EXPECT_EQ(command::command_outcome_name(read("summarise this", ScreenRequestKind::summarise).outcome), "screen_private");
  EXPECT_FALSE(clipboard_);

  // A password manager's window.
  text_window("Vault: 12 items, last synced today at noon");
  sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().app_id = "org.keepassxc.KeePassXC"; });
  EXPECT_EQ(command::command_outcome_name(read("summarise this", ScreenRequestKind::summarise).outcome), "screen_private");
}

TEST_F(ScreenRead, TwentyCharactersOfAccessibilityTextAreEnoughAndNineteenAreNot) {
  picture_reads({{"Recognised", 0.1, 0.1, 0.3, 0.05}, {"words", 0.45, 0.1, 0.15, 0.05}});
  ScreenRequest request{"what does this say", false, ScreenRequestKind::ask};
  text_window("nineteen characters");  // 19
  auto screen = read_front_window(*services_, request, std::nullopt, true, false);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen_source_name(screen->source), "ocr");
  EXPECT_EQ(screen->text, "Recognised words");
  sim_.state().screen->edit([](platform::SimScreenState& s) { EXPECT_EQ(s.corrections, std::vector<bool>{false}); });

  text_window("twenty characters!!!");  // 20
  screen = read_front_window(*services_, request, std::nullopt, true, false);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen_source_name(screen->source), "accessibility");
  EXPECT_EQ(screen->text, "twenty characters!!!");
}

TEST_F(ScreenRead, ThePermissionMattersOnlyWhenRecognitionIsNeeded) {
  sim_.state().screen->edit([](platform::SimScreenState& s) { s.permission = "not_granted"; });
  picture_reads({{"Recognised", 0.1, 0.1, 0.3, 0.05}});
  text_window("Plenty of text in this window to read through accessibility alone.");
  EXPECT_EQ(read("copy the phone numbers", ScreenRequestKind::copy).outcome, 56);  // read, nothing to copy
  EXPECT_EQ(captures(), 0);

  text_window("short");
  EXPECT_EQ(command::command_outcome_name(read("summarise this page", ScreenRequestKind::summarise).outcome), "screen_needs_permission");
  EXPECT_EQ(command::command_outcome_name(read("summarise this page", ScreenRequestKind::summarise).outcome), "screen_needs_permission");
  EXPECT_EQ(captures(), 0);
  EXPECT_TRUE(screen_flags().permission_notice_shown.load());
}

TEST_F(ScreenRead, NothingReadableEndsScreenNothing) {
  front(R"({"role": "AXWindow", "children": [{"role": "AXButton", "attributes": {"AXTitle": "OK"}}]})");
  EXPECT_EQ(read("summarise this page", ScreenRequestKind::summarise).outcome, outcome::kScreenNothing);  // no picture either
  sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.clear(); });
  EXPECT_EQ(read("summarise this page", ScreenRequestKind::summarise).outcome, outcome::kScreenNothing);
}

TEST_F(ScreenRead, ThisProgramsOwnWindowInFrontIsPassedOver) {
  text_window("The other application's window text is long enough.");
  auto own = platform::sim_text_app(1, "vireth", "Vireth", "Vireth's own settings window, never read.");
  sim_.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), own); });
  ScreenRequest request{"what does this say", false, ScreenRequestKind::ask};
  const auto screen = read_front_window(*services_, request, 1, true, false);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->text, "The other application's window text is long enough.");
  sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.erase(s.apps.begin() + 1); });
  EXPECT_FALSE(read_front_window(*services_, request, std::nullopt, true, false));
}

TEST_F(ScreenRead, APictureGoesWithRequestsAboutHowTheWindowLooks) {
  picture_reads({});
  text_window("Quarterly sales rose in every region but the north.");
  const struct {
    const char* text;
    ScreenRequestKind kind;
    bool picture;
  } cases[] = {
      {"explain this chart", ScreenRequestKind::explain, true},
      {"explain this paragraph", ScreenRequestKind::explain, false},
      {"summarise this chart", ScreenRequestKind::summarise, false},
      {"where do I click to export", ScreenRequestKind::where_to_click, true},
  };
  for (const auto& c : cases) {
    const auto screen = read_front_window(*services_, ScreenRequest{c.text, false, c.kind}, std::nullopt, true, false);
    ASSERT_TRUE(screen) << c.text;
    EXPECT_EQ(screen->image.has_value(), c.picture) << c.text;
  }
}

TEST_F(ScreenRead, WhereToClickListsTheLabelledControls) {
  const std::string long_label(120, 'x');
  front(R"({"role": "AXWindow", "frame": [0, 0, 1000, 800], "children": [
      {"role": "AXButton", "frame": [900, 10, 80, 30], "attributes": {"AXTitle": "Export"}},
      {"role": "AXButton", "frame": [10, 10, 30, 30]},
      {"role": "AXButton", "frame": [400, 380, 100, 30], "attributes": {"AXDescription": ")" + long_label + R"("}},
      {"role": "AXWebArea", "frame": [0, 100, 1000, 700], "children": [
        {"role": "AXLink", "frame": [10, 700, 200, 40], "attributes": {"AXTitle": "Help"}, "children": [
          {"role": "AXButton", "frame": [10, 700, 100, 40], "attributes": {"AXTitle": "Ask us"}}]}]}]})");
  const auto screen = read_front_window(*services_, ScreenRequest{"where do I click to export", false, ScreenRequestKind::where_to_click},
                                        std::nullopt, true, false);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->controls, (std::vector<std::string>{
                                  "app button \u201C" "Export\u201D \u2014 at the top right",
                                  "app button \u201C" + std::string(80, 'x') + "\u201D \u2014 in the middle",
                                  "page link \u201CHelp\u201D \u2014 at the bottom left",
                                  "page button \u201C" "Ask us\u201D \u2014 at the bottom left",
                              }));
}

TEST_F(ScreenRead, TheScrollNoteIsRecordedOnlyWhenAWholePageReadReturned) {
  const auto note_shown = [this] { return store_->get_settings().value_or(settings::AppSettings{}).screen_scroll_note_shown; };
  ScreenRequest whole{"copy all the numbers on this page", true, ScreenRequestKind::copy, text::extract::ScreenItemKind::phone};
  // No window to read: nothing is recorded.
  (void)read_screen(*services_, whole, std::nullopt);
  EXPECT_FALSE(note_shown());
  // A page of one view: read, so the note counts as shown.
  front(R"({"role": "AXWindow", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "Call 0803 555 1234 before noon today."}}]})");
  EXPECT_EQ(command::command_outcome_name(read_screen(*services_, whole, std::nullopt).outcome), "screen_copied");
  EXPECT_TRUE(note_shown());
}

TEST_F(ScreenRead, APageTextIsCutWithoutSplittingACharacter) {
  std::string page;
  while (page.size() < 60000) page += "\xC3\xA9t\xC3\xA9 ";  // "été "
  text_window(page);
  const auto screen = read_front_window(*services_, ScreenRequest{"summarise this page", false, ScreenRequestKind::summarise},
                                        std::nullopt, true, false);
  ASSERT_TRUE(screen);
  EXPECT_LE(screen->text.size(), kScreenTextLimit);
  EXPECT_GT(screen->text.size(), kScreenTextLimit - 4);
  EXPECT_NE(static_cast<unsigned char>(page[screen->text.size()]) & 0xC0, 0x80);  // no character cut in two
  EXPECT_EQ(page.compare(0, screen->text.size(), screen->text), 0);
}

}  // namespace
}  // namespace vireth::screen

namespace vireth::screen {
namespace {

// The AI editor of the handling routes: the loopback chat server.
class ScreenRequests : public ScreenRead {
 protected:
  ScreenRequests() {
    services_->ai_edit = [this] {
      command::AiEditServices ai;
      ai.settings = [] { return settings::AppSettings{}; };
      ai.prepare_editor = command::loopback_editor(server_);
      return ai;
    };
  }
  void replies(const std::string& content) {
    test_servers::ScriptedReply reply;
    reply.content_type = "text/event-stream";
    reply.pieces = {test_servers::stream_event(content), test_servers::stream_event("", "stop"), "data: [DONE]\n\n"};
    server_.always("/chat/completions", reply);
  }
  std::optional<answer_card::AnswerCard> card() {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    return slot.card;
  }
  std::string last_request() { return server_.requests().empty() ? std::string() : server_.requests().back().body; }

  test_servers::TestLlmServer server_;
};

TEST_F(ScreenRequests, AGenericReplyShowsThreeOptionsAndTheHintOutsideAReplyBox) {
  text_window("Ann: Are you coming to the meeting on Friday at ten?");
  replies("Yes, I will be there at ten.\nSorry, I cannot make it on Friday.\nI might be a few minutes late though.\nOk");
  // Nothing is focused in the simulated window: the cursor is in no reply box.
  sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().focused = -1; });
  const auto result = read("reply to this", ScreenRequestKind::reply);
  EXPECT_EQ(result.outcome, outcome::kAnswered);
  const auto shown = card();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->options.size(), 3u) << shown->answer;
  EXPECT_EQ(shown->hint, std::optional<std::string>("click_reply_then_choose"));
  EXPECT_NE(last_request().find("Friday at ten"), std::string::npos);
}

// Whether the reply options are framed as e-mails follows the kind of the application the reply
// goes to: Talk's focus record when there is one, else the application in front; an address in
// the message decides only for an application of no known kind.
TEST_F(ScreenRequests, GenericRepliesAreFramedAsEmailsForMailApplicationsAndMailSites) {
  struct Case {
    const char* name;
    const char* app_id;
    const char* title;
    const char* message;
    std::optional<FocusRecord> focus;
    bool email;
  };
  // (The window's text goes into the simulated tree as JSON: "\\n" is a line break there.)
  const std::string plain = "From: Ann Bello\\nAre you coming to the meeting on Friday at ten?";
  const std::string with_address = "From: Ann Bello <ann@example.com>\\nAre you coming to the meeting on Friday at ten?";
  const std::vector<Case> cases = {
      {"a mail application, no address in the message", "org.mozilla.thunderbird", "Inbox - Mail", plain.c_str(), std::nullopt, true},
      {"a browser on a mail site", "org.mozilla.firefox", "Inbox (3) - ann@example.com - Gmail", plain.c_str(), std::nullopt, true},
      {"a browser on another site", "org.mozilla.firefox", "Meeting notes - Wiki", plain.c_str(), std::nullopt, false},
      {"a chat application, an address in the message", "org.telegram.desktop", "Telegram", with_address.c_str(), std::nullopt, false},
      {"a browser on a chat site, an address in the message", "com.google.chrome", "Slack | general", with_address.c_str(),
       std::nullopt, false},
      {"an unknown application, an address in the message", "org.example.reader", "Reader", with_address.c_str(), std::nullopt, true},
      {"an unknown application, no address", "org.example.reader", "Reader", plain.c_str(), std::nullopt, false},
      {"Talk's focus record names the mail application", "org.example.reader", "Reader", plain.c_str(),
       FocusRecord{.identity = "com.apple.mail", .pid = 20}, true},
      {"Talk's focus record names a browser on a mail site", "org.example.reader", "Reader", with_address.c_str(),
       FocusRecord{.identity = "com.google.chrome", .pid = 20, .window_title = "Inbox - Outlook"}, true},
      {"Talk's focus record names a chat application", "org.mozilla.thunderbird", "Inbox - Mail", with_address.c_str(),
       FocusRecord{.identity = "com.tinyspeck.slackmacgap", .pid = 20}, false},
  };
  services_->user_first_name = [] { return std::string("Tunde Bakare"); };
  replies("Yes, I will be there at ten.\nSorry, I cannot make it on Friday.\nI might be a few minutes late though.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.clear(); });
    text_window(c.message, c.app_id, c.title);
    EXPECT_EQ(read("reply to this", ScreenRequestKind::reply, c.focus).outcome, outcome::kAnswered);
    const auto shown = card();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->options.size(), 3u) << shown->answer;
    if (c.email) {
      EXPECT_EQ(shown->options[0], "Hi Ann,\n\nYes, I will be there at ten.\n\nBest regards,\nTunde");
    } else {
      EXPECT_EQ(shown->options[0], "Yes, I will be there at ten.");
    }
  }
}

TEST_F(ScreenRequests, ASpecificReplyGoesToTheWriteStep) {
  text_window("Ann: Are you coming to the meeting on Friday at ten?");
  std::optional<command::WriteRequest> asked;
  services_->run_write = [&](const command::WriteRequest& r) {
    asked = r;
    command::CommandResult written;
    written.outcome = 32;
    return written;
  };
  EXPECT_EQ(read("reply that I'll be there at six", ScreenRequestKind::reply).outcome, 32);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->request, "reply that I'll be there at six");
  EXPECT_EQ(asked->about_text, std::optional<std::string>("Ann: Are you coming to the meeting on Friday at ten?"));
}

TEST_F(ScreenRequests, ReplyOptionsWithNoneGivenFailAndShowNoCard) {
  text_window("Ann: Are you coming to the meeting on Friday at ten?");
  answer_card::close_answer_card(*handle_);
  replies("   ");
  EXPECT_EQ(read("give me reply ideas", ScreenRequestKind::reply_options).outcome, outcome::kFailed);
  const auto shown = card();
  EXPECT_TRUE(!shown || !answer_card::card_is_live(shown));
}

TEST_F(ScreenRequests, TheWholeWindowIsTranslatedIntoTheNamedLanguage) {
  text_window("The meeting moves to Friday at ten in the large room.");
  server_.always("/chat/completions", test_servers::ScriptedReply{
                                         .body = test_servers::chat_reply_body(
                                             nlohmann::json{{"edited_text", "La réunion est déplacée à vendredi à dix heures."}}.dump())});
  const auto result = read("translate this into French please", ScreenRequestKind::translate);
  EXPECT_EQ(result.outcome, outcome::kAnswered);
  EXPECT_EQ(result.language, std::optional<std::string>("French"));
  // One request asks for the translation of the whole window (a polish of it may follow).
  std::string all;
  for (const auto& request : server_.requests()) all += request.path + " " + request.body + "\n";
  EXPECT_NE(all.find("Translate it into French"), std::string::npos) << all;
  EXPECT_NE(all.find("large room"), std::string::npos);
}

}  // namespace
}  // namespace vireth::screen
