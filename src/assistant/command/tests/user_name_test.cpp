// Tests of the user's first name read from the settings, and of its use in finishing an e-mail.
#include "assistant/command/user_name.h"

#include <gtest/gtest.h>

#include "text/email_frame.h"

namespace vireth::command {
namespace {

TEST(UserFirstName, FromTheStoredName) {
  settings::AppSettings s;
  EXPECT_EQ(user_first_name(s), std::nullopt);
  s.updates_first_name = settings::PrivateText("  Ann-Marie Smith");
  EXPECT_EQ(user_first_name(s), "Ann-Marie");
  s.updates_first_name = settings::PrivateText("admin");
  EXPECT_EQ(user_first_name(s), std::nullopt);
  s.updates_first_name = settings::PrivateText("Sam");
  EXPECT_EQ(text::finish_email_output(user_first_name(s), "Hi,\n\nSee you.", "x"), "Hi,\n\nSee you.\n\nBest regards,\nSam");
}

}  // namespace
}  // namespace vireth::command
