// The settle model pass: its prompt, reading a reply, the candidate groups of a reply and the
// dictation's own signs, and the application of a reply.
#include <gtest/gtest.h>

#include <algorithm>

#include "dictation/guard/settle_groups.h"
#include "dictation/guard/settle_reply.h"

namespace vireth::guard {
namespace {

TEST(SettlePrompt, FixedText) {
  EXPECT_TRUE(SETTLE_PROMPT.starts_with("You read a dictation: speech typed out word for word."));
  EXPECT_EQ(std::count(SETTLE_PROMPT.begin(), SETTLE_PROMPT.end(), '\n'), 30);
  EXPECT_FALSE(SETTLE_PROMPT.ends_with("\n"));
  EXPECT_EQ(SETTLE_PROMPT.find('\\'), std::string_view::npos);
  EXPECT_NE(SETTLE_PROMPT.find("\nAnswer: {\"changes\": [], \"remove\": []}"), std::string_view::npos);
}

TEST(SettleReplyReading, ShapesAndLimits) {
  EXPECT_FALSE(parse_settle_reply("Sure! The speaker meant six."));
  EXPECT_FALSE(parse_settle_reply("[1, 2]"));
  EXPECT_FALSE(parse_settle_reply(R"({"edits": []})"));
  EXPECT_EQ(parse_settle_reply("  {\"changes\": [], \"remove\": []}\n"), SettleReply{});
  EXPECT_EQ(parse_settle_reply(R"({"remove": ["um, what's the word,"]})"), (SettleReply{{}, {"um, what's the word,"}}));
  EXPECT_EQ(parse_settle_reply(R"({"changes": [{"from": 5, "to": "6"}, {"from": "a"}, {"from": "x", "to": "y"}],
                                   "remove": "no"})"),
            (SettleReply{{{"x", "y"}}, {}}));
  // Nesting: 64 levels are read, deeper is not JSON; so is a reply beyond 64 KiB.
  auto nested = [](std::size_t depth) {
    return R"({"changes": [], "remove": [], "x": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_settle_reply(nested(64)));
  EXPECT_FALSE(parse_settle_reply(nested(65)));
  EXPECT_FALSE(parse_settle_reply(std::string(10'000, '[') + std::string(10'000, ']')));
  EXPECT_TRUE(parse_settle_reply(R"({"changes": [], "remove": ["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["]})"));
  const std::string padded = R"({"changes": [], "remove": [")";
  EXPECT_TRUE(parse_settle_reply(padded + std::string(kSettleReplyMaxBytes - padded.size() - 3, 'x') + "\"]}"));
  EXPECT_FALSE(parse_settle_reply(padded + std::string(kSettleReplyMaxBytes - padded.size() - 2, 'x') + "\"]}"));
}

std::vector<std::string> cut_texts(std::string_view text, const std::vector<SettleGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    for (const auto& option : g.options) {
      std::string o;
      for (const auto& e : option) o += "[" + std::string(text.substr(e.start, e.end - e.start)) + "->" + e.text + "]";
      out.push_back(o);
    }
  }
  return out;
}

TEST(SettleGroups, RemovalsAndOwnSigns) {
  using V = std::vector<std::string>;
  // The first group: the removal's own (a question to oneself may add another after it).
  auto removal = [](std::string_view text, std::string r) {
    const auto all = cut_texts(text, build_settle_groups(text, {{}, {std::move(r)}}));
    return all.empty() ? V{} : V{all.front()};
  };
  EXPECT_EQ(removal("Buy milk, oh wait, scratch that, buy juice", "scratch that,"), V{"[oh wait, scratch that,->]"});
  EXPECT_EQ(removal("concatenate the cat", "cat"), V{});
  EXPECT_EQ(removal("I went um to the shop", "um"), V{});
  EXPECT_EQ(removal("I went, um, to the shop", "um"), V{"[um->]"});
  EXPECT_EQ(removal("She said scratch that", "scratch that"), V{});
  EXPECT_EQ(removal("Stay on, scratch that, go", "scratch that"), V{"[scratch that->]"});
  EXPECT_EQ(removal("Go, um, hold on, scratch that, stay", "scratch that"), V{"[um, hold on, scratch that->]"});
  EXPECT_EQ(removal("Buy it, um what is the word, now", "UM WHAT IS THE WORD"), V{"[um what is the word->]"});
  EXPECT_EQ(removal("Buy it, um what's the word, now", "um what’s the word,"), V{"[um what's the word,->]"});
  // A change whose `to` is blank, or whose `from` is a take-back, becomes a removal.
  const std::string text = "Buy milk, scratch that, buy juice";
  EXPECT_EQ(cut_texts(text, build_settle_groups(text, {{{"scratch that", "juice"}}, {}})), V{"[scratch that->]"});
  EXPECT_EQ(cut_texts(text, build_settle_groups(text, {{{"milk, ", " "}}, {}})), V{"[milk,->]"});
  // Questions to oneself: a cut unless the question is the reader's, in the last sentence.
  EXPECT_EQ(cut_texts("What's it called, the thing we need?", build_settle_groups("What's it called, the thing we need?", {})),
            V{});
  const std::string hammer = "What's it called, the, the hammer. Bring it.";
  EXPECT_EQ(cut_texts(hammer, build_settle_groups(hammer, {})), V{"[What's it called,->]"});
  const std::string shop = "Go to the, um, what's it called, the shop now.";
  EXPECT_EQ(cut_texts(shop, build_settle_groups(shop, {})), V{"[the, um, what's it called,->]"});
  const std::string foreign = "Der Zug fährt heute, what's it called, nach Berlin und Hamburg ab.";
  EXPECT_EQ(cut_texts(foreign, build_settle_groups(foreign, {})), V{});
}

TEST(SettleGroups, ChangeRegions) {
  const std::string meet = "Meet at 5, um, 6.";
  const auto group = change_region(meet, "5", "6");
  ASSERT_TRUE(group);
  EXPECT_EQ(cut_texts(meet, {*group}), (std::vector<std::string>{"[5->6][um, 6.->]", "[5, um, ->]"}));
  ASSERT_EQ(group->regions.size(), 1u);
  EXPECT_EQ(group->regions[0], (ByteRange{8, 9}));

  const std::string apples = "Buy 4 apples, sorry, 5 apples, um, 6 apples";
  const auto chain = change_region(apples, "5", "6");
  ASSERT_TRUE(chain);
  EXPECT_EQ(cut_texts(apples, {*chain}).front(), "[4 apples, sorry, 5 apples, um, ->]");

  EXPECT_FALSE(change_region("Take 5 pills and 6 tablets", "5", "6"));
  EXPECT_FALSE(change_region("Ask Johnson, no, Johnston", "Johnson", "Johnston"));
  EXPECT_TRUE(change_region("Come Tuesday, no, Thursday", "Tuesday", "Thursday"));
  EXPECT_FALSE(change_region("so um, no, so", "um", "so"));
  EXPECT_FALSE(change_region("it is, no, it is", "it is", "is it"));
  std::string far = "at 5";
  for (int i = 0; i < 60; ++i) far += " w";
  EXPECT_FALSE(change_region(far + " um 6", "5", "6"));
  EXPECT_TRUE(change_region("at 5 w um 6", "5", "6"));

  const std::string restart = "I think we should go, um. I think we can stay.";
  const auto again = change_region(restart, "should go", "can stay");
  ASSERT_TRUE(again);
  EXPECT_EQ(cut_texts(restart, {*again}).front(), "[I think we should go, um. ->]");

  EXPECT_EQ(find_phrase_occurrences("the meeting, the meeting", "the meeting").size(), 2u);
  EXPECT_EQ(find_phrase_occurrences("a meeting", "the meeting"), (std::vector<ByteRange>{{2, 9}}));
  EXPECT_TRUE(find_phrase_occurrences("it is what it is", "it is").empty());
  EXPECT_EQ(find_phrase_occurrences("pay \u20AC5 now", "5"), (std::vector<ByteRange>{{4, 8}}));
}

TEST(SettleApply, ReplyToSettledTextOrVerdict) {
  const std::string calm = "Please send the report, never mind, I will do it myself tomorrow.";
  EXPECT_EQ(*apply_settle_reply(calm, {{}, {"never mind,"}}, false), "Please send the report, I will do it myself tomorrow.");
  EXPECT_EQ(*apply_settle_reply(calm, {}, false), calm);
  const std::string files = "Send the files to Tom, no wait, Sarah, sorry, Mike before Friday.";
  EXPECT_EQ(*apply_settle_reply(files, {{{"Tom", "Mike"}}, {}}, false), "Send the files to Mike before Friday.");
  const std::string lisa = "Ask Lisa to call me at noon. Wait, what am I saying? Ask Lisa to call me at 2pm instead.";
  EXPECT_EQ(*apply_settle_reply(lisa, {{{"noon", "2pm"}}, {}}, false), "Ask Lisa to call me at 2pm instead.");
  const std::string milk = "Buy milk, oh wait, scratch that, buy juice for the kids today.";
  EXPECT_EQ(*apply_settle_reply(milk, {{}, {"scratch that,"}}, false), "Buy milk, buy juice for the kids today.");
  // Every candidate refused: the first refusal, because the reply had something to apply.
  const std::string short_one = "Go home, um, now.";
  const auto refused = apply_settle_reply(short_one, {{}, {"Go home, um, now."}}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::string_view(refused.error()), "empty");
  // A removal that cannot be located leaves the dictation as it is.
  EXPECT_EQ(*apply_settle_reply(calm, {{}, {"not in the text"}}, false), calm);
}

// The dictation's own restatement of a value the model's change already settled is not applied on
// top of it: its cut would reach over the words the model's edit kept ("the", "at").
TEST(SettleApply, OwnRestatementDoesNotWidenTheModelsCut) {
  struct Case {
    std::string dictation;
    SettleChange change;
    std::string settled;
  };
  const Case cases[] = {
      {"We fly out on the 9th. Oh sorry, what am I saying? Let's do the 10th because the hotel is full.",
       {"the 9th", "the 10th"}, "We fly out on the 10th because the hotel is full."},
      {"Come on the 3rd, sorry, on the 4th of May.", {"the 3rd", "the 4th"}, "Come on the 4th of May."},
      {"The call is at 5pm, no wait, at 6pm tomorrow.", {"at 5pm", "at 6pm"}, "The call is at 6pm tomorrow."},
  };
  for (const auto& c : cases) {
    const auto result = apply_settle_reply(c.dictation, {{c.change}, {}}, false);
    ASSERT_TRUE(result) << c.dictation << ": " << result.error();
    EXPECT_EQ(*result, c.settled);
  }
}

}  // namespace
}  // namespace vireth::guard
