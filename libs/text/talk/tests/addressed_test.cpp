// Tests of the addressed-command parse and of the split of a dictation around a request.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/talk/addressed.h"

namespace vireth::text::talk {
namespace {

TEST(AddressedCommand, WhereTheAddressStartsAndWhatItAsks) {
  struct Case {
    std::string_view text;
    std::optional<AddressedCommand> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"?!", std::nullopt},
      {"Vireth", std::nullopt},
      {"Vireth, make it bold", AddressedCommand{"", "make it bold"}},
      {"Dear team, thanks for the notes. Vireth, make it formal.",
       AddressedCommand{"Dear team, thanks for the notes.", "make it formal"}},
      {"I use Vireth every day", std::nullopt},
      {"and then Vireth Make it shorter", AddressedCommand{"and then", "Make it shorter"}},
      {"and then Vireth make it shorter", std::nullopt},
      {"um, sorry, Vireth, undo that", AddressedCommand{"", "undo that"}},
      {"hey, Vireth make it bold", AddressedCommand{"", "make it bold"}},
      {"hey. Vireth make it bold", AddressedCommand{"hey.", "make it bold"}},
      {"Vireth is great", std::nullopt},
      {"Vireth, is it raining?", AddressedCommand{"", "is it raining?"}},
      {"My cat is lazy. Vireth replays cat with dog", AddressedCommand{"My cat is lazy.", "replace cat with dog"}},
      {"Vireth replays cat with dog", std::nullopt},
      {"Vireth Vireth bold", std::nullopt},
      {"What can Vireth do?", AddressedCommand{"", "what can Vireth do?"}},
      {"How does vereth work?", AddressedCommand{"", "how does Vireth work?"}},
      {"What can Vireth do for me?", std::nullopt},
      {"thank you Vireth", AddressedCommand{"", "thank you"}},
      {"call mum Vireth", std::nullopt},
      {"Vireth to my landlord saying the heater is broken",
       AddressedCommand{"", "write to my landlord saying the heater is broken"}},
      {"Vireth, stop", AddressedCommand{"", "stop"}},
      {"oh my bad, Vireth, undo that", AddressedCommand{"", "undo that"}},          // a hesitation pair
      {"See you. I mean, Vireth, undo that", AddressedCommand{"See you.", "undo that"}},
      {"hike Vireth make it bold", AddressedCommand{"", "make it bold"}},           // an opening greeting
      {"Vireth, thank you", AddressedCommand{"", "thank you"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_addressed_command(c.text), c.want) << c.text;
}

TEST(AddressedCommand, OnlyAnOpeningAddressForTheMatcher) {
  EXPECT_EQ(parse_opening_address("Vireth, make it bold"), (AddressedCommand{"", "make it bold"}));
  EXPECT_EQ(parse_opening_address("See you. Vireth, make it bold"), std::nullopt);
  std::string late = "one two three four five six seven eight";
  EXPECT_EQ(parse_opening_address(late + " Vireth, make it bold"), std::nullopt);
  EXPECT_TRUE(parse_addressed_command(late + ". Vireth, make it bold").has_value());
}

TEST(AddressedSplit, DictationAndRequests) {
  struct Case {
    std::string_view text;
    AddressedSplit want;
  };
  const Case cases[] = {
      {"Dear Sam, I will be late. Vireth, write a polite reply",
       DictatedThenRequest{"Dear Sam, I will be late.", "write a polite reply"}},
      {"Dear Sam, I will be late. Vireth, make it formal", NoRequest{}},
      {"Vireth, make it bold", WholeRequest{"make it bold"}},
      {"Vireth, make it bold. The meeting is at ten.", NoRequest{}},
      {"Vireth, make it bold. Can you see the notes?", WholeRequest{"make it bold. Can you see the notes?"}},
      {"Vireth, make it bold. Is that right?", WholeRequest{"make it bold. Is that right?"}},
      {"Hello there.", NoRequest{}},
      {"Vireth", NoRequest{}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_addressed_command(c.text), c.want) << c.text;
}

TEST(AddressedSplit, CommandTail) {
  using Tail = std::pair<std::string, std::string>;
  EXPECT_EQ(addressed_command_tail("Make it formal. Shorten it. See you at ten. Thanks!"),
            (Tail{"Make it formal. Shorten it", "See you at ten."}));
  EXPECT_EQ(addressed_command_tail("Fix it. see you"), (Tail{"Fix it", "see you."}));
  EXPECT_EQ(addressed_command_tail("make it 2.5 times longer."), (Tail{"make it 2.5 times longer", ""}));
  EXPECT_EQ(addressed_command_tail("Make it bold. Thanks!"), (Tail{"Make it bold", ""}));
  EXPECT_EQ(addressed_command_tail(""), (Tail{"", ""}));
}

}  // namespace
}  // namespace vireth::text::talk
