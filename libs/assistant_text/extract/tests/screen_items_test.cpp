// The screen item recognisers and the copy: each kind's catches and refusals as tables of
// (text, items), the picture clean-ups, duplicates, joining and the clipboard write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "assistant_text/extract/screen_items.h"

namespace vireth::text::extract {
namespace {

using Items = std::vector<std::string>;

struct KindCase {
  ScreenItemKind kind;
  std::string text;
  Items items;
};

class ItemsOfKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ItemsOfKind, FindsExactlyTheseItems) {
  const auto& c = GetParam();
  EXPECT_EQ(extract_items_of_kind(c.text, c.kind), c.items) << c.text;
}

using K = ScreenItemKind;

INSTANTIATE_TEST_SUITE_P(Phones, ItemsOfKind, ::testing::Values(
    KindCase{K::phone, "+1 555 010 2030", {"+1 555 010 2030"}},
    KindCase{K::phone, "call +123 4567", {}},
    KindCase{K::phone, "ring (0803) 555 1234 today", {"(0803) 555 1234"}},
    KindCase{K::phone, "12-05-2024 and 2024-05-12", {}},
    KindCase{K::phone, "on 12/05/2024", {}},
    KindCase{K::phone, "host 192.168.100.200", {}},
    KindCase{K::phone, "0803.555.1234", {"0803.555.1234"}},
    KindCase{K::phone, "card 1234567890123456 and 1234567890123", {}},
    KindCase{K::phone, "1234 567 8901 234", {"1234 567 8901 234"}},
    KindCase{K::phone, "Tel: 555 1234", {"555 1234"}},
    KindCase{K::phone, "Room 555 1234", {}},
    KindCase{K::phone, "Tel 5551234", {}},
    KindCase{K::phone, "$1234567890 or $1,234,567,890 or USD 1234567890", {}},
    KindCase{K::phone, "Tel 555 1234,50", {}},
    KindCase{K::phone, "0803555123@x", {}},
    KindCase{K::phone, "ID12345678 #12345678", {}},
    KindCase{K::phone, "call 0803 555\n1234", {"0803 555 1234"}},
    KindCase{K::phone, "0803 555 1234 or 0803-555-1234, also +234 803 555 1234", {"0803 555 1234", "+234 803 555 1234"}}));

INSTANTIATE_TEST_SUITE_P(Emails, ItemsOfKind, ::testing::Values(
    KindCase{K::email, "Write to ada@example.com.", {"ada@example.com"}},
    KindCase{K::email, "(ada@example.com) or \"bo@ex.org\"", {"ada@example.com", "bo@ex.org"}},
    KindCase{K::email, "mailto:ada@example.com", {"ada@example.com"}},
    KindCase{K::email, "a@intranet b@host.c0m c@host.c", {}},
    KindCase{K::email, "caf\u00e9ada@example.com", {"ada@example.com"}}));

INSTANTIATE_TEST_SUITE_P(Links, ItemsOfKind, ::testing::Values(
    KindCase{K::link, "See the guide (https://example.com/guide).", {"https://example.com/guide"}},
    KindCase{K::link, "https://en.example.org/wiki/Rome_(city)", {"https://en.example.org/wiki/Rome_(city)"}},
    KindCase{K::link, "https:// http://a www.b", {"www.b"}},
    KindCase{K::link, "Acme.Co/deals Acme.Co Hello.World acme.com", {"Acme.Co/deals", "acme.com"}},
    KindCase{K::link, "10.20.com a.com ada@example.com", {}},
    KindCase{K::link, "end.It Vireth.io", {"Vireth.io"}}));

INSTANTIATE_TEST_SUITE_P(Dates, ItemsOfKind, ::testing::Values(
    KindCase{K::date, "Monday 12th of May 2024, at noon", {"Monday 12th of May 2024"}},
    KindCase{K::date, "Tue, May 14.", {"Tue, May 14"}},
    KindCase{K::date, "May I come on June 3?", {"June 3"}},
    KindCase{K::date, "may 5", {"may 5"}},
    KindCase{K::date, "you may 5 times", {}},
    KindCase{K::date, "March 2025 and march 2025 and 12 march 2025", {"March 2025", "12 march 2025"}},
    KindCase{K::date, "10:30 May 5", {"May 5"}},
    KindCase{K::date, "12/05/2024 2024-05-12 5/12/24 25.12.2024", {"12/05/2024", "2024-05-12", "5/12/24", "25.12.2024"}},
    KindCase{K::date, "12-05-24 25.12.24 13/13/2024 2024-13-01", {}},
    KindCase{K::date, "From 12/05/2024 to Monday 1 June", {"12/05/2024", "Monday 1 June"}}));

INSTANTIATE_TEST_SUITE_P(Amounts, ItemsOfKind, ::testing::Values(
    KindCase{K::amount, "Total: $1,250.00 (USD 1,250.00)", {"$1,250.00", "USD 1,250.00"}},
    KindCase{K::amount, "-$20", {"-$20"}},
    KindCase{K::amount, "US$ 300", {"US$ 300"}},
    KindCase{K::amount, "xUS$5", {"$5"}},
    KindCase{K::amount, "ABC$5", {"$5"}},
    KindCase{K::amount, "$3 million", {"$3 million"}},
    KindCase{K::amount, "$3 Million", {"$3"}},
    KindCase{K::amount, "$ 5", {"$ 5"}},
    KindCase{K::amount, "$  5", {}},
    KindCase{K::amount, "\u20A62.5m and $5km", {"\u20A62.5m", "$5"}},
    KindCase{K::amount, "5,000 naira or 300 Naira", {"5,000 naira", "300 Naira"}},
    KindCase{K::amount, "5,000 people", {}},
    KindCase{K::amount, "N25,000", {"N25,000"}},
    KindCase{K::amount, "N50 Naira", {}},
    KindCase{K::amount, "$5 USD", {"$5"}},
    KindCase{K::amount, "\u20A65,000 naira", {"\u20A65,000"}},
    KindCase{K::amount, "NGN5,000 and USD1.5m", {"NGN5,000", "USD1.5m"}}));

INSTANTIATE_TEST_SUITE_P(Addresses, ItemsOfKind, ::testing::Values(
    KindCase{K::address, "Visit us at 12 Cedar Avenue, Ikeja. Call 0803 555 1234", {"12 Cedar Avenue, Ikeja"}},
    KindCase{K::address, "12 Cedar Ave. Ikeja", {"12 Cedar Ave. Ikeja"}},
    KindCase{K::address, "12 Street", {}},
    KindCase{K::address, "12 Street Road", {"12 Street Road"}},
    KindCase{K::address, "12 cedar avenue\n12 Cedar avenue", {}},
    KindCase{K::address, "Plot 5 Harbour Way\nHouse 7 Palm Close", {"Plot 5 Harbour Way", "House 7 Palm Close"}},
    KindCase{K::address, "14 Marina Road,\nLagos State\nNigeria.\nThank you for your order today, see you soon",
             {"14 Marina Road, Lagos State, Nigeria"}},
    KindCase{K::address, "3 One Two Three Four Five Six Street", {}},
    KindCase{K::address, "9 Wharf Lane\nCapacity 40", {"9 Wharf Lane, Capacity 40"}},
    KindCase{K::address, "10 Downing Street\nLondon SW1A 2AA", {"10 Downing Street, London SW1A 2AA"}},
    KindCase{K::address, "P.O. Box 1234", {"P.O. Box 1234"}}));

INSTANTIATE_TEST_SUITE_P(Codes, ItemsOfKind, ::testing::Values(
    KindCase{K::code, "Your verification code is 482913.", {"482913"}},
    KindCase{K::code, "482913 is your OTP", {"482913"}},
    KindCase{K::code, "Order 2024", {}},
    KindCase{K::code, "Order 20245", {"20245"}},
    KindCase{K::code, "Booking ref: X7K2QP", {"X7K2QP"}},
    KindCase{K::code, "booking ref: x7k2qp", {}},
    KindCase{K::code, "Use code SAVEBIG at checkout", {"SAVEBIG"}},
    KindCase{K::code, "Use code SAVE", {}},
    KindCase{K::code, "pay with #A1B2C3 or #hello", {"A1B2C3"}},
    KindCase{K::code, "Your code expires in 10 minutes: 5531", {}},
    KindCase{K::code, "482913 code\nA1B2C3D4", {"482913"}}));

INSTANTIATE_TEST_SUITE_P(Tables, ItemsOfKind, ::testing::Values(
    KindCase{K::table, "Name\tPrice\nRice\t40", {"Name\tPrice\nRice\t40"}},
    KindCase{K::table, "Name\tPrice", {}},
    KindCase{K::table, "| Item | Qty |\n|:---|---:|\n| Rice | 2 |\n| Beans | 3 |", {"Item\tQty\nRice\t2\nBeans\t3"}},
    KindCase{K::table, "a  b\nc  d\ne  f", {"a\tb\nc\td\ne\tf"}},
    KindCase{K::table, "a  b\nc  d", {}},
    KindCase{K::table, "a\tb\tc\nd\te\nf\tg\th\ti\nj", {"a\tb\tc\nd\te\nf\tg\th\ti"}},
    KindCase{K::table, "a\tb\tc\td\ne\tf", {}},
    KindCase{K::table, "Item Qty Price\nRice  2  $40\nBeans  3  $9\nOil  1  $7",
             {"Item\tQty\tPrice\nRice\t2\t$40\nBeans\t3\t$9\nOil\t1\t$7"}},
    KindCase{K::table, "Total 3 items\nRice  2  $40\nBeans  3  $9\nOil  1  $7", {"Rice\t2\t$40\nBeans\t3\t$9\nOil\t1\t$7"}},
    KindCase{K::table, "x\t\ny\t", {}}));

TEST(ItemsOfKindEdges, EmailAfterTwoAtSigns) {
  // The first at sign's domain stops at the second and has no dot; the second takes the text
  // between them as its local part.
  EXPECT_EQ(extract_items_of_kind("ada@@example.com", K::email), (Items{}));
  EXPECT_EQ(extract_items_of_kind("ada@x@example.com", K::email), (Items{"x@example.com"}));
}

TEST(ItemsOfKindEdges, DuplicatesKeepTheFirstForm) {
  EXPECT_EQ(extract_items_of_kind("Ada@Example.com then ada@example.com", K::email), (Items{"Ada@Example.com"}));
  EXPECT_EQ(extract_items_of_kind("a CR\r\nb", K::code), (Items{}));
  EXPECT_EQ(normalise_picture_chars("a\r\nb\u2013c\u00A0d\u2014e"), "a\n\nb-c d\u2014e");
}

struct NairaCase {
  std::string text;
  std::string restored;
};

TEST(PictureCleanUps, NairaSignComesBackOnlyBeforeAmounts) {
  const NairaCase cases[] = {{"N5,000 only", "\u20A65,000 only"}, {"N50", "N50"}, {"N5000abc", "N5000abc"},
                             {"AN5000", "AN5000"},                {"(N1,500)", "(\u20A61,500)"}, {"N1.5k", "N1.5k"}};
  for (const auto& c : cases) EXPECT_EQ(restore_naira_sign(c.text), c.restored) << c.text;
}

TEST(PictureCleanUps, CheckFlagForLookalikes) {
  EXPECT_TRUE(needs_checking("\u20A6500"));
  EXPECT_TRUE(needs_checking("code A1B2C3"));
  EXPECT_TRUE(needs_checking("ab1O"));
  EXPECT_FALSE(needs_checking("482913"));
  EXPECT_FALSE(needs_checking("hello world"));
  EXPECT_FALSE(needs_checking("X7K2QP"));
}

TEST(ScreenCopy, FromPictureRestoresNairaAndFlagsCheck) {
  std::vector<std::string> written;
  const auto write = [&](std::string_view t) {
    written.emplace_back(t);
    return true;
  };
  const auto picture = extract_from_screen_text("Pay N25,000 now", K::amount, true, write);
  EXPECT_TRUE(picture.copied);
  EXPECT_EQ(picture.joined, "\u20A625,000");
  EXPECT_TRUE(picture.check);
  EXPECT_EQ(screen_copy_log_line(picture, true), "Screen copy: kind amount, 1 items, from picture true, check true");
  const auto typed = extract_from_screen_text("Pay N25,000 now", K::amount, false, write);
  EXPECT_EQ(typed.joined, "N25,000");
  EXPECT_FALSE(typed.check);
  EXPECT_EQ(written, (std::vector<std::string>{"\u20A625,000", "N25,000"}));
}

TEST(ScreenCopy, NothingFoundWritesNothing) {
  int writes = 0;
  for (std::size_t k = 0; k < kScreenItemKindNames.size(); ++k) {
    const auto out = extract_from_screen_text("", static_cast<K>(k), false, [&](std::string_view) { return ++writes, true; });
    EXPECT_FALSE(out.copied);
    EXPECT_EQ(out.kind, kScreenItemKindNames[k]);
  }
  EXPECT_EQ(writes, 0);
}

TEST(ScreenCopy, JoinsLinksByLinesAndTablesByEmptyLines) {
  const auto links = extract_from_screen_text("ab.com cd.org ef.net", K::link, false, [](std::string_view) { return true; });
  EXPECT_EQ(links.joined, "ab.com\ncd.org\nef.net");
  const auto tables = extract_from_screen_text("a\tb\nc\td\n\ne\tf\ng\th", K::table, false, [](std::string_view) { return false; });
  EXPECT_EQ(tables.joined, "a\tb\nc\td\n\ne\tf\ng\th");
  EXPECT_TRUE(tables.copied);
  EXPECT_FALSE(tables.written);
}

TEST(ScreenCopy, PictureTableRowGetsItsLostCell) {
  const auto out = extract_from_screen_text("Item\tQty\tPrice\nRice 2\t$40\nOil\t1\t$7", K::table, true,
                                            [](std::string_view) { return true; });
  EXPECT_EQ(out.joined, "Item\tQty\tPrice\nRice\t2\t$40\nOil\t1\t$7");
}

TEST(WordHelpers, DayNumbersAndCapitals) {
  for (const auto* day : {"12th", "1st,", "(3rd)", "31", "4st", "2th"}) EXPECT_TRUE(is_day_of_month(day)) << day;
  for (const auto* day : {"0", "32", "10:30", "th"}) EXPECT_FALSE(is_day_of_month(day)) << day;
  EXPECT_TRUE(begins_with_capital("(\u00C9cole"));
  EXPECT_FALSE(begins_with_capital("12"));
  EXPECT_EQ(trim_trailing_closers("May 14.\u201D)"), "May 14");
}

TEST(WordWalk, GivesLetterDigitAndApostropheRuns) {
  WordWalk walk("  it's 3 o'clock\u2014caf\u00e9! ");
  std::vector<std::string> words;
  while (const auto w = walk.next_word()) words.emplace_back(*w);
  EXPECT_EQ(words, (std::vector<std::string>{"it's", "3", "o'clock", "caf\u00e9"}));
}

}  // namespace
}  // namespace vireth::text::extract
