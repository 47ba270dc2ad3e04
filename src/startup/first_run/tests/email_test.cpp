// Tests of the updates address: its rules at their edges and what is kept.
#include "startup/first_run/email.h"

#include "first_run_fixture.h"
#include "text/utf8_chars.h"

namespace vireth::first_run {
namespace {

std::string of_length(std::size_t bytes) {  // "a...a@example.com" of exactly `bytes` bytes
  return std::string(bytes - 12, 'a') + "@example.com";
}

TEST(UpdatesEmail, AddressRules) {
  const struct {
    std::string address;
    bool valid;
  } cases[] = {
      {"ada@example.com", true},       {of_length(254), true},          {of_length(255), false},
      {"ada@example.c", false},        {"ada@example.co", true},        {"ada@example.c0m", false},
      {"ada@example.com1", false},     {"ada@exämple.dé", true},        {".ada@example.com", false},
      {"ada.@example.com", false},     {"a.da@example.com", true},      {"ada@-example.com", false},
      {"ada@example-.com", false},     {"ada@ex-ample.com", true},      {"ada@example..com", false},
      {"ada@example", false},          {"@example.com", false},         {"ada@exa@mple.com", false},
      {"ada example@example.com", false}, {"ada\t@example.com", false}, {"ada\u2003x@example.com", false},
      {"adaexample.com", false},       {"ada@.example.com", false},     {"ada@example.com.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_updates_email(c.address), c.valid) << c.address;
}

TEST(UpdatesEmail, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim_white_space(" \t\u00a0ada\u2003 \n"), "ada");
  EXPECT_EQ(text::trim_white_space("a b"), "a b");
  EXPECT_EQ(text::trim_white_space(" \u3000 "), "");
}

TEST_F(FirstRunTest, SaveChecksTheNameFirstAndKeepsBothTrimmed) {
  const struct {
    const char *email, *name, *error;
  } refused[] = {
      {"ada@example.com", "   ", "missing_first_name"},
      {"not an address", "", "missing_first_name"},
      {"ada@example", "Ada", "invalid_email"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(save_updates_email(*app, r.email, r.name).error(), r.error) << r.email;
    EXPECT_FALSE(stored_record().updates_email.has_value());
  }
  capture.clear();
  ASSERT_TRUE(save_updates_email(*app, "  ada@example.com \t", " Ada ").has_value());
  const auto s = stored_record();
  EXPECT_EQ(s.updates_email->reveal(), "ada@example.com");
  EXPECT_EQ(s.updates_first_name->reveal(), "Ada");
  EXPECT_TRUE(s.updates_email_pending);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "First run: email and first name kept on this computer (not sent)"));
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "Updates email: pending, kept on this computer (no send route yet)"));
  for (const auto& r : capture.records()) {
    EXPECT_EQ(r.message.find("ada@"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("Ada"), std::string::npos) << r.message;
  }
}

TEST_F(FirstRunTest, PendingAddressIsOnlyNotedAtStart) {
  send_pending_updates_email(*handle);
  EXPECT_TRUE(capture.records(kLogTarget).empty());
  change([](auto& r) {
    r.updates_email = settings::PrivateText("ada@example.com");
    r.updates_email_pending = true;
  });
  send_pending_updates_email(*handle);
  EXPECT_EQ(capture.records(kLogTarget).size(), 1u);
  EXPECT_TRUE(stored_record().updates_email_pending);
}

}  // namespace
}  // namespace vireth::first_run
