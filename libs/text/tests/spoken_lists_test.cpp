// Tests of spoken-list detection and assembly over the pieces of a dictation.
#include "text/spoken_lists.h"

#include "text/fold.h"

#include <gtest/gtest.h>

#include <set>

namespace vireth::text {
namespace {

std::vector<Piece> sentence_pieces(const DictationModel& m) {
  std::vector<Piece> pieces;
  for (const WordRange& s : m.sentences()) pieces.emplace_back(SentencePiece{s.first, s.end});
  return pieces;
}

struct ListFound {
  std::optional<std::string> intro;
  std::vector<std::string> items;
  bool bulleted = false;
};

std::vector<ListFound> lists_of(const std::string& text) {
  const DictationModel m(text);
  const std::vector<Piece> pieces = sentence_pieces(m);
  auto lists = find_lists(m, pieces);
  EXPECT_TRUE(lists.has_value()) << text;
  std::vector<ListFound> out;
  if (!lists) return out;
  for (const SpokenList& l : *lists) out.push_back({l.intro, l.items, l.bulleted});
  return out;
}

TEST(SpokenLists, InlineLists) {
  auto lists = lists_of("I need to, first, call the bank, second, pay the rent, and third, book the dentist.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].intro, "I need to:");
  EXPECT_EQ(lists[0].items,
            (std::vector<std::string>{"Call the bank", "Pay the rent", "Book the dentist."}));

  lists = lists_of("First, call Sam. Second, email Jo.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].intro, std::nullopt);
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"Call Sam.", "Email Jo."}));

  lists = lists_of("Firstly we plan, secondly we build.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"We plan", "We build."}));

  lists = lists_of("My list: 1, eggs, 2, milk.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].intro, "My list:");
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"Eggs", "Milk."}));

  lists = lists_of("Step 1 open the box, step 2 take it out, finally plug it in.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].items,
            (std::vector<std::string>{"Open the box", "Take it out", "Plug it in."}));
}

TEST(SpokenLists, SentenceLists) {
  auto lists = lists_of("Here are three things. First we review the draft. Then we send it. Finally we celebrate.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].intro, std::nullopt);
  EXPECT_EQ(lists[0].items,
            (std::vector<std::string>{"We review the draft.", "We send it.", "We celebrate."}));

  lists = lists_of("I need three things: milk, eggs and bread.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].intro, "I need three things:");
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"Milk", "Eggs", "Bread."}));

  lists = lists_of("Bullet point buy milk. Bullet point call mom.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0].bulleted);
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"Buy milk.", "Call mom."}));

  lists = lists_of("Tip 1 drink water. Tip 2 sleep well.");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].items, (std::vector<std::string>{"Drink water.", "Sleep well."}));

  // A sequence without a lead-in or a strong first marker is no list.
  EXPECT_TRUE(lists_of("Hello. First we eat. Then we sleep.").empty());
}

TEST(SpokenLists, SentenceMarkers) {
  WordView v;
  for (const char* w : {"the", "first", "step", "is", "to", "call", "and", "second", "we", "rest"}) {
    ViewWord word;
    word.text = w;
    v.words.push_back(word);
  }
  const auto the_noun = find_list_marker(v, 0, false);
  ASSERT_TRUE(the_noun.has_value());
  EXPECT_EQ(the_noun->kind, SentenceMarkerKind::TheNoun);
  EXPECT_EQ(the_noun->item, 4u);
  EXPECT_TRUE(the_noun->strong);
  EXPECT_FALSE(the_noun->firm);  // "to" is neither a determiner nor an item-start word
  const auto connector = find_list_marker(v, 6, false);
  ASSERT_TRUE(connector.has_value());
  EXPECT_EQ(connector->kind, SentenceMarkerKind::Ordinal);
  EXPECT_EQ(connector->item, 8u);
  EXPECT_EQ(connector->start, 6u);
  EXPECT_EQ(find_list_marker(v, 4, false), std::nullopt);
  const auto two = find_list_marker(v, 4, true);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->number, 2u);
}

TEST(SpokenLists, NoList) {
  for (const std::string text :
       {"Next week we fly.", "We finally left.", "I came first in the race.",
        "First, second.", "One thing at a time.", "I have 2 dogs and 3 cats."}) {
    EXPECT_TRUE(lists_of(text).empty()) << text;
  }
}

TEST(SpokenLists, AssemblyRefusesEmptyItemsAndBreaks) {
  const DictationModel m("Firstly, ... secondly, ...");
  const std::vector<Piece> pieces = sentence_pieces(m);
  const std::vector<ItemRef> refs = {{0, 0, 1}, {0, 1, 2}};
  auto list = assemble_list(m, pieces, refs, false);
  ASSERT_TRUE(list.has_value());
  EXPECT_FALSE(list->has_value());

  const DictationModel two("First call. Second mail.");
  std::vector<Piece> with_break = {SentencePiece{0, 2}, BreakPiece{"\n"}, SentencePiece{2, 4}};
  const std::vector<ItemRef> across = {{0, 0, 1}, {1, 2, 3}};
  auto broken = assemble_list(two, with_break, across, false);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), kListCrossesBreak);
}

TEST(SpokenLists, MarkersAndWords) {
  const DictationModel m("first of all step 3 then lastly 7 tenthly");
  EXPECT_FALSE(marker_at(m, 0, 10).has_value());
  const auto step = marker_at(m, 3, 10);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->words, 2u);
  EXPECT_EQ(step->number, 3u);
  EXPECT_EQ(step->kind, MarkerKind::Step);
  EXPECT_FALSE(marker_at(m, 5, 10).has_value());
  EXPECT_TRUE(marker_at(m, 6, 10)->last);
  EXPECT_EQ(marker_at(m, 7, 10)->kind, MarkerKind::Bare);
  EXPECT_TRUE(marker_at(m, 8, 10)->adverb);
  EXPECT_EQ(small_number("10"), 10u);
  EXPECT_EQ(small_number("eleven"), std::nullopt);
  EXPECT_EQ(ordinal_word("tenthly"), std::make_pair(std::uint32_t{10}, true));
}

TEST(SpokenLists, TablesAndSorting) {
  EXPECT_EQ(kItemStartWords.size(), 129u);
  EXPECT_EQ(kNotMarkerBefore.size(), 83u);
  EXPECT_EQ(std::set<std::string_view>(kNotMarkerBefore.begin(), kNotMarkerBefore.end()).size(), 80u);
  EXPECT_EQ(kListTimeWords.size(), 41u);
  EXPECT_EQ(kNotFinalBefore.size(), 27u);
  EXPECT_EQ(kItemDeterminers.size(), 33u);
  EXPECT_EQ(kItemStartWords.back(), "reply");
  EXPECT_EQ(kItemDeterminers.back(), "no");
  EXPECT_EQ(kListTimeWords.back(), "things");
  EXPECT_EQ(kNotFinalBefore.back(), "when");
  EXPECT_EQ(kNotMarkerBefore.back(), "are");
  EXPECT_TRUE(in_word_list(kNotMarkerBefore, "nearly"));
  std::vector<SpokenList> lists(3);
  lists[0].first_piece = 4;
  lists[1].first_piece = 2;
  lists[1].items = {"inline"};
  lists[2].first_piece = 2;
  lists[2].items = {"sentence"};
  const std::vector<SpokenList> sorted = sort_lists(lists);
  EXPECT_EQ(sorted[0].items, std::vector<std::string>{"inline"});
  EXPECT_EQ(sorted[2].first_piece, 4u);
}

}  // namespace
}  // namespace vireth::text
