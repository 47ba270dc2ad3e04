// The settle phrase bank, its index, the settle words, the loose phrase matcher and the cue count.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_phrases.h"
#include "dictation/guard/settle_words.h"

namespace vireth::guard {
namespace {

std::string joined(const Phrase& p) {
  std::string out;
  for (const auto& w : p.words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(SettlePhraseBank, ShippedTextAndCounts) {
  EXPECT_EQ(kSettlePhraseBankText.size(), 9869u);
  EXPECT_EQ(std::count(kSettlePhraseBankText.begin(), kSettlePhraseBankText.end(), '\n'), 482);
  EXPECT_TRUE(kSettlePhraseBankText.ends_with("W|you get me\n"));
  const auto& bank = phrase_bank();
  ASSERT_EQ(bank.size(), 463u);
  std::size_t kinds[3] = {};
  std::set<std::string> distinct;
  for (const auto& p : bank) {
    ++kinds[static_cast<int>(p.kind)];
    EXPECT_TRUE(p.words.size() >= 1 && p.words.size() <= 7) << joined(p);
    distinct.insert(joined(p));
  }
  EXPECT_EQ(kinds[0], 134u);
  EXPECT_EQ(kinds[1], 287u);
  EXPECT_EQ(kinds[2], 42u);
  EXPECT_EQ(distinct.size(), 463u);
  EXPECT_EQ(bank.front().words, (std::vector<std::string>{"whats", "it", "called"}));
  EXPECT_EQ(bank.front().kind, PhraseKind::Question);
  EXPECT_EQ(joined(bank.back()), "you get me");
  EXPECT_EQ(bank.back().kind, PhraseKind::WeakCue);
  EXPECT_TRUE(std::any_of(bank.begin(), bank.end(), [](const Phrase& p) { return joined(p) == "whats the guys name"; }));
  EXPECT_EQ(static_cast<int>(PhraseKind::TakeBack), 1);
}

TEST(SettlePhraseBank, MalformedLinesAreSkipped) {
  const auto parsed = parse_phrase_bank(
      "# comment\n\nX|not a kind\nQS|two letters\nno bar at all\nS|\nW|  \r\n  S | scratch  that \r\nQ|a|b\n");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].words, (std::vector<std::string>{"scratch", "that"}));
  EXPECT_EQ(parsed[0].kind, PhraseKind::TakeBack);
  EXPECT_EQ(parsed[1].words, (std::vector<std::string>{"a", "b"}));
}

TEST(SettlePhraseBank, IndexUnderFirstAndSecondWord) {
  const auto& bank = phrase_bank();
  const auto& index = phrase_index();
  auto listed = [&](std::string_view word) {
    std::vector<std::string> out;
    for (const auto id : index.at(std::string(word))) out.push_back(joined(bank[id]));
    return out;
  };
  const auto no = listed("no");
  EXPECT_EQ(std::count(no.begin(), no.end(), "no no"), 1);
  EXPECT_EQ(std::count(no.begin(), no.end(), "no no wait"), 1);
  const auto i = listed("i");
  for (const char* p : {"i mean", "i take that back", "no i mean", "sorry i meant", "wetin i dey talk"}) {
    EXPECT_NE(std::find(i.begin(), i.end(), p), i.end()) << p;
  }
  EXPECT_EQ(std::find(i.begin(), i.end(), "what am i saying"), i.end());
  for (const auto& [word, ids] : index) EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << word;
}

TEST(SettleWords, BareFoldedAndOffsets) {
  const auto words = settle_words("What\u2019s up, dogs' café 2nd");
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0].bare, "whats");
  EXPECT_EQ(words[0].folded, "what's");
  EXPECT_EQ(words[0].start, 0u);
  EXPECT_EQ(words[0].end, 8u);
  EXPECT_EQ(words[2].bare, "dogs");
  EXPECT_EQ(words[3].bare, "café");
  EXPECT_EQ(words[4].bare, "2nd");
  EXPECT_TRUE(settle_words("").empty());
  EXPECT_TRUE(settle_words("$ % - !").empty());
  EXPECT_EQ(settle_words("İstanbul")[0].bare, "i\u0307stanbul");
}

TEST(SettleMatcher, LooseForms) {
  struct Case {
    const char* text;
    std::vector<std::tuple<std::size_t, std::size_t, PhraseKind>> hits;
  };
  using K = PhraseKind;
  const Case cases[] = {
      {"What\u2019s it called?", {{0, 3, K::Question}}},
      {"Scratch that.", {{0, 2, K::TakeBack}}},
      {"Scratch. That", {}},
      {"what is it colled", {{0, 4, K::Question}}},
      {"what is it cold", {}},
      {"let me thin", {{0, 3, K::TakeBack}}},
      {"let me just think about it", {{0, 6, K::TakeBack}}},
      {"forget said that", {{0, 3, K::TakeBack}}},
      {"no no wait", {{0, 3, K::TakeBack}}},
      {"oh what is it called again", {{0, 1, K::WeakCue}, {1, 6, K::Question}}},
      {"he said scratch that", {{2, 4, K::TakeBack}}},
      {"the the", {}},
      {"!!!", {}},
      {"what was a word", {}},
  };
  for (const auto& c : cases) {
    const auto words = settle_words(c.text);
    const auto hits = find_phrase_hits(c.text, words);
    std::vector<std::tuple<std::size_t, std::size_t, PhraseKind>> got;
    for (const auto& h : hits) got.emplace_back(h.first, h.end, h.kind);
    EXPECT_EQ(got, c.hits) << c.text;
  }
}

TEST(SettleCues, CountsSignsOfASelfCorrection) {
  const struct {
    const char* text;
    std::size_t cues;
  } exact[] = {
      {"Never mind.", 0},
      {"", 0},
      {"Buy the blue one, what's it called, the big one for the kitchen.", 1},
      {"What's it called again, the thing?", 0},
      {"Where was I? We need to book the flights today.", 1},
      {"He said scratch that and left the room.", 0},
      {"I don't want to start over again next week.", 0},
      {"Please send the report, never mind, I will do it myself tomorrow.", 1},
      {"How do I remember this? It is urgent for us.", 1},
      {"How do you remember this? It is urgent for us.", 0},
      {"We need milk, eggs and bread for the week.", 0},
  };
  for (const auto& c : exact) EXPECT_EQ(count_settle_cues(c.text), c.cues) << c.text;
  EXPECT_GT(count_settle_cues("We fly out on the 9th. Oh sorry, what am I saying? Let's do the 10th because the "
                              "hotel is full."),
            0u);
  // Not English: only restarts and changed values count; the take-back phrase does not.
  EXPECT_EQ(count_settle_cues("Der Zug fährt morgen früh scratch that nach Berlin weiter los."), 0u);
  EXPECT_EQ(count_settle_cues("Der zug fährt um 5, um, 6 nach hause weiter los."), 1u);
}

TEST(SettleCues, Predicates) {
  const std::string text = "I want to start over, he said scratch that. \"Never mind";
  const auto words = settle_words(text);
  EXPECT_TRUE(in_reported_speech(text, words, 3));   // "to start over"
  EXPECT_TRUE(in_reported_speech(text, words, 7));   // "said scratch that"
  EXPECT_TRUE(in_reported_speech(text, words, 9));   // inside an open quotation
  EXPECT_FALSE(in_reported_speech(text, words, 0));
  EXPECT_TRUE(has_clause_break(" - "));
  EXPECT_TRUE(has_clause_break("\u2026"));
  EXPECT_FALSE(has_clause_break(" -"));
  EXPECT_TRUE(is_only_cues(", um, sorry, "));
  EXPECT_TRUE(is_only_cues(""));
  EXPECT_FALSE(is_only_cues(" said "));
  const std::string linked = "scratch that to the end";
  EXPECT_TRUE(continues_sentence(linked, settle_words(linked), 2));
  EXPECT_FALSE(continues_sentence(linked, settle_words(linked), 5));
  EXPECT_EQ(SETTLE_STOP_WORDS.size(), 52u);
  EXPECT_EQ(std::count(SETTLE_STOP_WORDS.begin(), SETTLE_STOP_WORDS.end(), "they"), 2);
  EXPECT_EQ(SETTLE_SMALL_WORDS.size(), 23u);
}

}  // namespace
}  // namespace vireth::guard
