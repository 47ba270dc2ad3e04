// Tests of the permission checks over the simulated computer.
#include "startup/first_run/permissions.h"

#include <future>

#include "first_run_fixture.h"

namespace vireth::first_run {
namespace {

using platform::MicrophoneAuthorization;

TEST_F(FirstRunTest, MicrophoneStates) {
  const struct {
    MicrophoneAuthorization system;
    std::string_view answer;
  } cases[] = {{MicrophoneAuthorization::Authorized, "granted"},
               {MicrophoneAuthorization::NotDetermined, "not_determined"},
               {MicrophoneAuthorization::Denied, "denied"},
               {MicrophoneAuthorization::Restricted, "denied"},
               {MicrophoneAuthorization::Unknown, "unknown"}};
  for (const auto& c : cases) {
    sim.state().session->set_microphone(c.system);
    EXPECT_EQ(wire_name(get_microphone_access(*app)), c.answer);
  }
}

TEST_F(FirstRunTest, PrivacyPanes) {
  ASSERT_TRUE(open_privacy_settings(*app, *parse_privacy_pane("microphone")).has_value());
  ASSERT_TRUE(open_privacy_settings(*app, *parse_privacy_pane("accessibility")).has_value());
  EXPECT_EQ(sim.state().session->opened_links(),
            (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                                      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}));
  EXPECT_EQ(parse_privacy_pane("camera").error(), "unknown variant `camera`, expected `microphone` or `accessibility`");
  sim.state().session->set_open_error("No such file or directory");
  EXPECT_EQ(open_privacy_settings(*app, PrivacyPane::Microphone).error(),
            "Failed to open System Settings: No such file or directory");
  EXPECT_TRUE(capture.records().empty());
}

AccessibilityListing ask(FirstRunApp& app) {
  std::promise<AccessibilityListing> answer;
  ask_accessibility_listing(app, [&](AccessibilityListing l) { answer.set_value(l); });
  auto future = answer.get_future();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

TEST_F(FirstRunTest, AccessibilityListing) {
  auto& session = *sim.state().session;
  EXPECT_FALSE(ask(*app).prompted);  // trusted already: no prompting check, no look
  EXPECT_EQ(session.prompting_checks(), 0);
  EXPECT_EQ(session.prompt_looks(), 0);

  sim.state().keys->set_trusted(false);
  session.set_prompt_on_look(3);
  EXPECT_EQ(to_json(ask(*app)).dump(), R"({"prompted":true})");
  EXPECT_EQ(session.prompting_checks(), 1);
  EXPECT_EQ(session.prompt_looks(), 3);

  session.set_prompt_on_look(40);  // a prompt that shows only after the window
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(*app).prompted);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kPromptWatch);
  EXPECT_GE(session.prompt_looks(), 5);
  EXPECT_LE(session.prompt_looks(), 12);
}

TEST_F(FirstRunTest, SecureInput) {
  EXPECT_FALSE(secure_input_enabled(*app));
  sim.state().session->set_secure_input(true);
  EXPECT_TRUE(secure_input_enabled(*app));
}

}  // namespace
}  // namespace vireth::first_run
