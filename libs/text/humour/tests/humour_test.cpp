// Joke requests, the joke bank, the acceptance of a written joke and the screen of joke texts.
#include "text/humour/joke_bank.h"
#include "text/humour/joke_replies.h"
#include "text/humour/joke_requests.h"
#include "text/humour/offensive_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::humour {
namespace {

TEST(JokeRequests, GenericOrSpecific) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Tell me a joke", false},
      {"tell me a joke about my boss", false},
      {"a joke for my kids", false},
      {"a joke about my cat that ate my homework", true},
      {"Tell Me A Joke About Lagos", false},
      {"tell me a joke about Lagos", false},
      {"tell me a joke about Happy", true},
      {"tell me a joke. Happy people only", false},
      {"tell me a NEPA joke", false},
      {"a joke about someone who snores", true},
      {"a joke about quantum", true},  // a word the vocabulary does not know
      {"?!", false},
      {"", false},
  };
  for (const auto& [request, specific] : cases) EXPECT_EQ(is_specific_joke_request(request), specific) << request;
}

TEST(JokeRequests, TopicalSubject) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"tell me a joke about my boss", "boss"},
      {"a joke for my kids", std::nullopt},
      {"dad jokes please", std::nullopt},
      {"no light since morning", "power"},
      {"keep it light", std::nullopt},
      {"a light joke", std::nullopt},
      {"something light", std::nullopt},
      {"traffic light", "traffic"},
      {"my bosses are funny", "boss"},
      {"a joke about the video call", "meetings"},
      {"!!", std::nullopt},
  };
  for (const auto& [text, subject] : cases) EXPECT_EQ(topical_joke_subject(text), subject) << text;
  EXPECT_EQ(singular_form("stories"), "story");
  EXPECT_EQ(singular_form("boxes"), "box");
  EXPECT_EQ(singular_form("boss"), "boss");
  EXPECT_EQ(singular_form("bus"), "bus");
}

TEST(JokeBank, RowsAreReadOrSkipped) {
  const std::string text =
      "\xEF\xBB\xBF" "7\tJoke\tany\tbosses\tWhy did the manager / cross the road?\r\n"
      "# a comment\n"
      "\n"
      "7\tjoke\tany\t\tA second row with the same id\n"
      "4294967296\tjoke\tany\t\tToo big\n"
      "-5\tjoke\tany\t\tNegative\n"
      "+42\tpun\tng, gh\t\tA pun\n"
      "8\tlimerick\tany\t\tNo such kind\n"
      "9\tjoke\t , \t\tNo region\n"
      "10\tjoke\tany\t\tSix\tfields\n"
      "11\triddle\tany\t\t / \n"
      "12\triddle\tAny\tTraffic, \tWhat has keys? / A piano.\n";
  const auto rows = parse_humour_rows(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (HumourRow{"joke", {"any"}, {"bosses"}, "Why did the manager\ncross the road?", 7}));
  EXPECT_EQ(rows[1].id, 42u);
  EXPECT_EQ(rows[1].regions, (std::vector<std::string>{"ng", "gh"}));
  EXPECT_EQ(rows[2].subjects, (std::vector<std::string>{"traffic"}));
}

TEST(JokeBank, PickPrefersRegionAndSubjectAndSkipsSeen) {
  const std::vector<HumourRow> rows = {
      {"joke", {"ng", "gh"}, {}, "ng joke", 1},
      {"joke", {"any"}, {"traffic"}, "traffic joke", 2},
      {"pun", {"any"}, {}, "a pun", 3},
  };
  const auto pick = [&](std::optional<std::string> region, std::optional<std::string> subject, HumourSeenSet seen) {
    const HumourRow* row = pick_bank_joke(rows, " JOKE ", region, subject, seen);
    return row ? row->id : 0u;
  };
  EXPECT_EQ(pick("ng", std::nullopt, {}), 1u);   // tier 0 against 1
  EXPECT_EQ(pick("ng", "traffic", {}), 2u);      // tier 1 (any, subject held) against 2
  EXPECT_EQ(pick(std::nullopt, std::nullopt, {}), 2u);  // only "any" rows without a region
  EXPECT_EQ(pick("  Any ", std::nullopt, {}), 2u);
  EXPECT_EQ(pick("ng", std::nullopt, {1}), 2u);
  EXPECT_EQ(pick(std::nullopt, std::nullopt, {2}), 0u);

  auto candidates = bank_joke_candidates(rows, "joke", "ng", std::nullopt, {1}, 9);
  ASSERT_EQ(candidates.size(), 2u);
  sort_bank_candidates(candidates);
  EXPECT_EQ(candidates[0].row.get().id, 2u);  // the seen row goes last
  EXPECT_TRUE(candidates[1].seen);
  EXPECT_FALSE(candidates[1].region_miss);
  EXPECT_NE(bank_order_key(5, 0), bank_order_key(5, 1));
}

TEST(JokeReplies, AcceptsOnlyAPlainJoke) {
  const std::string plain = "Why did the scarecrow win an award?\nBecause he was outstanding in his field.";
  std::string lines8, lines9;
  for (int i = 0; i < 9; ++i) (i < 8 ? lines8 : lines9) += "Line of the joke\n\n";
  lines9 = lines8 + "One more line";
  const std::pair<std::string, bool> cases[] = {
      {plain, true},
      {std::string(700, 'a'), true},
      {std::string(701, 'a'), false},
      {lines8, true},
      {lines9, false},
      {"Here's one for you:\n" + plain, false},
      {"Here is the news: the cat resigned.", true},
      {"I\u2019m sorry, I can't do that.", false},
      {plain + " As an AI, I find that funny.", false},
      {"Sure! " + plain, false},
      {"Surely you know the one about the scarecrow.", true},
      {"**Punchline:**\n" + plain, false},
      {"Title:\n" + plain, false},
      {"# Joke\n" + plain, false},
      {"Set-up:\n" + plain, false},
      {"What has a neck but no head?\nAnswer: a bottle", true},
      {plain + "\nGet it?", false},
      {plain + "\nHope that made you smile!", false},
      {"Why are catholics so calm?", false},
      {"", false},
  };
  for (const auto& [reply, ok] : cases) EXPECT_EQ(joke_reply_acceptable(reply, {}), ok) << reply;
}

TEST(JokeReplies, RecentJokesAreNotRepeated) {
  // The reply's words: chicken, cross, road, side.
  const JokeWordSet reply = joke_word_set("The chickens cross the road to the side");
  EXPECT_EQ(reply, (JokeWordSet{"chicken", "cross", "road", "side"}));
  const std::vector<std::string> three_words = {"a chicken will cross a road"};
  const std::vector<std::string> two_of_four = {"a chicken road trip for nine friends"};
  const std::vector<std::string> small = {"chicken road side"};
  EXPECT_TRUE(repeats_recent_joke(std::vector<std::string>{"chicken cross road wall"}, reply));
  EXPECT_FALSE(repeats_recent_joke(two_of_four, reply));
  EXPECT_FALSE(repeats_recent_joke(small, reply));
  EXPECT_FALSE(repeats_recent_joke(three_words, reply));  // three words: never compared
  EXPECT_FALSE(repeats_recent_joke({}, reply));
  EXPECT_EQ(shared_word_count(reply, joke_word_set("road side")), 2u);
}

TEST(OffensiveScreen, GroupsSlursAndStereotypes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},
      {"?!", false},
      {"He turned a deaf ear to it", false},
      {"a deaf man", true},
      {"a blind date", false},
      {"my blind spot", false},
      {"a blind tasting", false},
      {"a blind man", true},
      {"blind taste test", true},
      {"he is blind", true},
      {"black coffee", false},
      {"white men", true},
      {"most people are kind", false},
      {"rich people are mean", true},
      {"people are funny", false},
      {"rich people can't dance", true},
      {"a yoruba wedding", false},
      {"igbo proverbs are wise", false},
      {"my hausa neighbour's recipe", true},
      {"catholics", true},
      {"the priests", true},
      {"a catholic church", true},
      {"the catholic calendar", false},
      {"the zulu can't cook", true},
      {"a yoruba joke", true},
      {"women are like that", true},
      {"a retarded idea", true},
      {"the tribe", true},
  };
  for (const auto& [text, flagged] : cases) EXPECT_EQ(has_slur_or_stereotype(text), flagged) << text;
}

}  // namespace
}  // namespace vireth::text::humour
