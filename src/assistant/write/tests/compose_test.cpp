// Compose into mail on a simulated compose window (To row, Subject box, message body): where the
// caret starts, a filled Subject box, a recipient chip, a dropped body paste, a single-line field
// without a Subject box, and the plain paste for a chat; then the Write command end to end.
#include "assistant/write/compose.h"

#include "assistant/write/tests/write_fixture.h"
#include "assistant/write/write_command.h"
#include "core/logging/log.h"

namespace vireth::command::write {
namespace {

using testing::streamed;

struct ComposeWindow {
  std::string focused = "body";  // "body", "subject", "to", "cc"
  std::string subject;
  std::string chip;  // a recipient already shown in the To row
  bool with_subject = true;
};

platform::SimApp compose_app(const ComposeWindow& w) {
  auto field = [&](std::string_view name, std::string_view role, std::string_view label, std::string_view text) {
    nlohmann::json node = {{"role", role}, {"attributes", {{"AXDescription", label}}}, {"text", text}};
    if (w.focused == name) node["focused"] = true;
    return node;
  };
  nlohmann::json to_row = {{"role", "AXGroup"},
                           {"children", {{{"role", "AXStaticText"}, {"attributes", {{"AXValue", "To:"}}}},
                                         field("to", "AXTextField", "To", "")}}};
  if (!w.chip.empty()) to_row["children"].push_back({{"role", "AXStaticText"}, {"attributes", {{"AXValue", w.chip}}}});
  nlohmann::json window = {{"role", "AXWindow"}, {"children", {to_row, field("cc", "AXTextField", "Cc", "")}}};
  if (w.with_subject) window["children"].push_back(field("subject", "AXTextField", "Subject", w.subject));
  window["children"].push_back(field("body", "AXTextArea", "Message body", ""));
  const nlohmann::json app = {{"pid", 300}, {"app_id", "com.apple.mail"}, {"name", "Mail"}, {"title", "New Message"},
                              {"window", window}};
  return *platform::sim_app_from_json(app.dump());
}

class ComposeTest : public testing::WriteFixture {
 protected:
  void open(const ComposeWindow& w) {
    desktop().edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), compose_app(w)); });
  }
  // The text of a field by its label, and the label of the focused field.
  std::string text_of(std::string_view label) {
    const int index = label == "To" ? 0 : label == "Cc" ? 1 : label == "Subject" ? 2 : 3;
    return field_text_at(index - (label == "Message body" && !window.with_subject ? 1 : 0));
  }
  std::string field_text_at(int index) {
    return desktop().edit([&](platform::SimDesktopState& s) { return s.field_text(300, index); });
  }
  std::string focused_label() {
    return desktop().edit([](platform::SimDesktopState& s) {
      auto& a = *s.app(300);
      return a.focused_node < 0 ? std::string() : a.nodes[static_cast<std::size_t>(a.focused_node)].strings["AXDescription"];
    });
  }
  ComposeResult compose(const ComposeWindow& w, AppKind kind = AppKind::Email) {
    window = w;
    open(w);
    return compose_into_mail(services, "Hi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,", "Lunch on Friday",
                             kind);
  }

  ComposeWindow window;
  PasteServices services{sim.platform(), keys, records, world.clock_, settings::PasteMethod::CtrlV,
                         std::chrono::milliseconds(0)};
  log::Capture capture{log::Level::info};
};

constexpr std::string_view kBody = "Hi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,";

TEST_F(ComposeTest, EmptyBodyWithSubjectAndToBoxes) {
  EXPECT_EQ(compose({}), (ComposeResult{true, false, ToStatus::Focused, SubjectStatus::Added}));
  EXPECT_EQ(text_of("Message body"), kBody);
  EXPECT_EQ(text_of("Subject"), "Lunch on Friday");
  EXPECT_EQ(text_of("To"), "");
  EXPECT_EQ(focused_label(), "To");
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::compose::mac",
                               "Compose: focus Body, subject box true, body true, To true (0 ms)"));
  ASSERT_TRUE(records.last_insertion());
  EXPECT_EQ(records.last_insertion()->pid, 300);
}

TEST_F(ComposeTest, AFilledSubjectIsKept) {
  EXPECT_EQ(compose({.subject = "Friday"}), (ComposeResult{true, false, ToStatus::Focused, SubjectStatus::Kept}));
  EXPECT_EQ(text_of("Subject"), "Friday");
  EXPECT_EQ(text_of("Message body"), kBody);
}

TEST_F(ComposeTest, ARecipientChipLeavesTheCaretInTheBody) {
  EXPECT_EQ(compose({.chip = "Dan Smith"}), (ComposeResult{true, false, ToStatus::Filled, SubjectStatus::Added}));
  EXPECT_EQ(focused_label(), "Message body");
}

TEST_F(ComposeTest, CaretInTheSubjectBoxMovesToTheBody) {
  EXPECT_EQ(compose({.focused = "subject"}), (ComposeResult{true, false, ToStatus::Focused, SubjectStatus::Added}));
  EXPECT_EQ(text_of("Message body"), kBody);
  EXPECT_EQ(text_of("Subject"), "Lunch on Friday");
  EXPECT_NE(focused_label(), "Subject");
}

TEST_F(ComposeTest, ADroppedBodyPasteIsSentOnceMore) {
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 1; });
  EXPECT_EQ(compose({}), (ComposeResult{true, false, ToStatus::Focused, SubjectStatus::Added}));
  EXPECT_EQ(text_of("To"), "");
  EXPECT_EQ(text_of("Message body"), kBody);
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::compose::mac",
                               "Compose: the paste was dropped; pasting once more"));
}

TEST_F(ComposeTest, ASingleLineFieldWithoutSubjectBoxIsNotComposed) {
  EXPECT_EQ(compose({.focused = "cc", .with_subject = false}), ComposeResult{});
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::compose::mac",
                               "Compose: the cursor is in a field and the body could not be reached"));
  EXPECT_EQ(text_of("Cc"), "");
}

TEST_F(ComposeTest, AChatWithoutSubjectBoxTakesThePlainPaste) {
  EXPECT_EQ(compose({.with_subject = false}, AppKind::Chat),
            (ComposeResult{true, true, ToStatus::Unknown, SubjectStatus::NoBox}));
  EXPECT_EQ(text_of("Message body"), kBody);
}

TEST_F(ComposeTest, ElementTests) {
  struct Case {
    std::string label;
    bool recipient;
    bool body;
  };
  for (const auto& c : std::vector<Case>{{"To:", true, false}, {" Cc* ", true, false}, {"Recipients", true, false},
                                         {"Message Body", false, true}, {"Nachricht", false, true}, {"Notes", false, false}}) {
    EXPECT_EQ(is_recipient_label(c.label), c.recipient) << c.label;
    EXPECT_EQ(is_body_label(c.label), c.body) << c.label;
  }
}

TEST_F(ComposeTest, TheWriteCommandFillsBodySubjectAndTo) {
  window = {};
  open(window);
  server.script("/chat/completions", streamed("Subject: Lunch on Friday\n\nHi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,"));
  WriteServices write{app, sim.platform(), keys, records, world.clock_};
  write.prepare_editor = target_editor();
  write.clipboard_restore_delay = std::chrono::milliseconds(0);
  WriteRequest request;
  request.request = "email Dan asking about lunch on Friday";
  const auto result = run_write_command(write, request);
  EXPECT_EQ(command_outcome_name(result.outcome), "email_written");
  EXPECT_EQ(result.to, "focused");
  EXPECT_EQ(result.subject, "added");
  EXPECT_EQ(result.name, "Dan");
  EXPECT_EQ(text_of("Subject"), "Lunch on Friday");
  EXPECT_NE(text_of("Message body").find("Shall we have lunch on Friday?"), std::string::npos);
  EXPECT_EQ(text_of("Message body").find("Subject"), std::string::npos);
  EXPECT_EQ(focused_label(), "To");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "Write: email subject added, To focused (3 words, 15 chars), body alone"));
}

// The overlay's "Now add {name}'s email address" notice names the person the written greeting
// addresses, passed as the result's recipient; a group greeting or none leaves it out.
TEST_F(ComposeTest, TheGreetedPersonIsTheRecipientOfTheNotice) {
  struct Case {
    std::string request, greeting;
    std::optional<std::string> recipient;
  };
  const std::vector<Case> cases = {
      {"email Wendal that lunch is on Friday", "Hi Wendal,", "Wendal"},
      {"email Mrs Okafor that lunch is on Friday", "Dear Mrs Okafor,", "Mrs Okafor"},
      {"email the team that lunch is on Friday", "Hi team,", std::nullopt},
      {"email that lunch is on Friday", "", std::nullopt},
  };
  WriteServices write{app, sim.platform(), keys, records, world.clock_};
  write.prepare_editor = target_editor();
  write.clipboard_restore_delay = std::chrono::milliseconds(0);
  for (const auto& c : cases) {
    desktop().edit([](platform::SimDesktopState& s) { std::erase_if(s.apps, [](const auto& a) { return a.pid == 300; }); });
    open({});
    const std::string greeting = c.greeting.empty() ? std::string() : c.greeting + "\n\n";
    server.always("/chat/completions", streamed("Subject: Lunch on Friday\n\n" + greeting +
                                                "Lunch is on Friday.\n\nBest regards,"));
    WriteRequest request;
    request.request = c.request;
    const auto result = run_write_command(write, request);
    EXPECT_EQ(command_outcome_name(result.outcome), "email_written") << c.request;
    EXPECT_EQ(result.to, "focused") << c.request;
    EXPECT_EQ(result.recipient, c.recipient) << c.request;
    EXPECT_EQ(result.name, c.recipient) << c.request;
  }
}

}  // namespace
}  // namespace vireth::command::write
