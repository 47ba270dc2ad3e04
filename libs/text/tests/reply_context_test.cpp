// Tests of the other party of a quoted message and of the reply context built on it.
#include "text/reply_context.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

using Found = std::optional<std::pair<std::size_t, std::string>>;

TEST(OtherParty, FindsTheSender) {
  const std::vector<std::tuple<std::string, UserName, Found>> cases = {
      {"From: Ana Ruiz <ana@ruiz.es>\nTo: Sam <sam@x.org>\nHi", "sam", Found{{0, "Ana Ruiz"}}},
      {"To: Ana Ruiz\nHello Ana", "sam", Found{{0, "Ana Ruiz"}}},
      {"On Tuesday, Ana wrote:\n> Ben <ben@x.org>\nplain", std::nullopt, std::nullopt},
      {"Ana Ruiz\n\n\nana@ruiz.es\nHi", std::nullopt, Found{{3, "Ana Ruiz"}}},
      {"Someone\nFrom: ana@ruiz.es", std::nullopt, std::nullopt},
      {"From: No Reply <noreply@x.org>", std::nullopt, std::nullopt},
      {"From: Me", std::nullopt, std::nullopt},
      {"From: Sam", "Sam", std::nullopt},
      {"From: Sam Lee", " sam ", std::nullopt},
      {"From: J John Smith <j@x.org>", std::nullopt, Found{{0, "John Smith"}}},
      {"From: Ana Ruiz via Calendar", std::nullopt, Found{{0, "Ana Ruiz"}}},
      {"From Team Desk | Acme Support", std::nullopt, Found{{0, "Team Desk"}}},
      {"From: One Two Three Four Five Six", std::nullopt, std::nullopt},
      {"From: Ana Ruiz.", std::nullopt, std::nullopt},
      {"From: Ben\nFrom: Cara", std::nullopt, Found{{1, "Cara"}}},
  };
  for (const auto& [message, user, found] : cases) EXPECT_EQ(find_other_party(message, user), found) << message;
}

TEST(OtherParty, AddressesNamesAndText) {
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(find_email_address("Ana <ana@x.org> wrote"), (Range{{4, 15}}));
  EXPECT_EQ(find_email_address("@x.org"), std::nullopt);
  EXPECT_EQ(find_email_address("ana@localhost"), std::nullopt);
  EXPECT_EQ(find_email_address("a @x.org"), std::nullopt);
  EXPECT_EQ(other_party_names("From: Dr. Ana Ruiz", std::nullopt), (OtherParty{"Dr. Ana Ruiz", "Ana"}));
  EXPECT_EQ(other_party_names("From: Dr", std::nullopt), std::nullopt);
  EXPECT_EQ(name_words("(Ana) 'Ruiz' -- ."), (std::vector<std::string>{"Ana", "'Ruiz'", "--"}));
  EXPECT_EQ(text_after_sender_line("From: Ana\nline one\nline two", std::nullopt), "line one\nline two");
  EXPECT_EQ(text_after_sender_line("To: Ana Ruiz\nHello", std::nullopt), "To: Ana Ruiz\nHello");
  EXPECT_EQ(text_after_sender_line("no header", std::nullopt), "no header");
  EXPECT_EQ(text_after_sender_line("x\nFrom: Ana", std::nullopt), "");
}

TEST(ReplyContext, WordHelpers) {
  EXPECT_EQ(word_tokens("Don't STOP \u2014 Caf\u00e9!"), (std::vector<std::string>{"don", "t", "stop", "cafe"}));
  EXPECT_EQ(content_stems("Meeting invoices sends singing the to"),
            (std::vector<std::string>{"meet", "invoice", "send", "s"}));
}

TEST(ReplyContext, OpenAsks) {
  const ReplyContext c = build_reply_context(
      "From: Ana Ruiz\nHi Sam, are you free on Friday? Could you also bring the invoices?", "yes, see you Friday", "Sam");
  EXPECT_EQ(c.other_party, (OtherParty{"Ana Ruiz", "Ana"}));
  EXPECT_EQ(c.open_asks, (std::vector<std::string>{"Could you also bring the invoices?"}));
  EXPECT_FALSE(c.message_has_address);

  const std::string two = "Can you join the call? Should I book a room?";
  EXPECT_EQ(build_reply_context(two, "", std::nullopt).open_asks,
            (std::vector<std::string>{"Can you join the call?", "Should I book a room?"}));
  EXPECT_EQ(build_reply_context(two, "no", std::nullopt).open_asks, (std::vector<std::string>{"Should I book a room?"}));
  EXPECT_TRUE(build_reply_context("Any news?", "", std::nullopt).open_asks.empty());
  std::string long_ask;
  for (int i = 0; i < 40; ++i) long_ask += "word ";
  EXPECT_TRUE(build_reply_context(long_ask + "end?", "", std::nullopt).open_asks.empty());
  EXPECT_TRUE(build_reply_context("Re: budget for us?\n> Can you call me?", "", std::nullopt).open_asks.empty());
  EXPECT_EQ(build_reply_context("Can you send the file, and could you confirm the date?", "", std::nullopt).open_asks,
            (std::vector<std::string>{"Can you send the file", "could you confirm the date?"}));
  EXPECT_EQ(build_reply_context("Do you want tea and biscuits?", "", std::nullopt).open_asks,
            (std::vector<std::string>{"Do you want tea and biscuits?"}));
  EXPECT_EQ(build_reply_context("Please let me know the plan. Kindly confirm the room. Ben wants to know the date.", "",
                                std::nullopt)
                .open_asks.size(),
            3u);
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += "Is item " + std::to_string(i) + " ready? ";
  const ReplyContext many = build_reply_context(seven + "\nCan you see this?", "", std::nullopt);
  ASSERT_EQ(many.open_asks.size(), 6u);
  EXPECT_EQ(many.open_asks.back(), "Is item 6 ready?");
  EXPECT_EQ(build_reply_context("Can you come today? Can you come today?", "", std::nullopt).open_asks.size(), 1u);
  EXPECT_FALSE(build_reply_context("ana@x.org is my address", "", std::nullopt).message_has_address);
  EXPECT_TRUE(build_reply_context("From: Ana <ana@x.org>\nhi", "", std::nullopt).message_has_address);
}

}  // namespace
}  // namespace vireth::text
