// Tests of insertion tracking: the cases that matter, and random edits around a dictation.
#include <gtest/gtest.h>

#include <random>

#include "learning/learn/distances.h"
#include "learning/learn/insertion.h"

namespace vireth::learn {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

// A window over the whole field holding `dictation` after `before`.
InsertionWindow whole_field(const std::u16string& before, const std::u16string& dictation, const std::u16string& after) {
  return {before + dictation + after, before.size(), before.size() + dictation.size(), true, true};
}

text_range::CaretText reading(std::u16string text, bool at_start = true, bool at_end = true) {
  return {std::move(text), 0, 0, at_start, at_end};
}

TEST(Insertion, LocatesTheDictation) {
  const std::u16string lead = u"Dear team, thank you all for coming to the meeting on Tuesday morning. ";
  const std::u16string tail = u" Best regards from everyone in the office, see you next week.";
  const struct {
    const char* what;
    InsertionWindow window;
    std::u16string now;
    std::optional<Span> span;
  } cases[] = {
      {"unchanged", whole_field(lead, u"the numbers look good", tail), lead + u"the numbers look good" + tail,
       Span{lead.size(), lead.size() + 21}},
      {"one word fixed inside", whole_field(lead, u"the numbers look good", tail), lead + u"the figures look good" + tail,
       Span{lead.size(), lead.size() + 21}},
      {"text added before and after", whole_field(lead, u"the numbers look good", tail),
       u"Hello! " + lead + u"the numbers look good" + tail + u" PS: bring snacks.", Span{lead.size() + 7, lead.size() + 28}},
      {"seee joins the word", whole_field(u"I ", u"see", u" you"), u"I seee you", Span{2, 6}},
      {"new word in front stays outside", whole_field(u"Well ", u"see you", u" later"), u"Well now see you later",
       Span{9, 16}},
      {"dictation removed", whole_field(lead, u"the numbers look good", tail), lead + tail, Span{lead.size(), lead.size()}},
      {"field end grew", InsertionWindow{lead + u"the numbers look good", lead.size(), lead.size() + 21, true, true},
       lead + u"the numbers look good" + u" and more words typed after it", Span{lead.size(), lead.size() + 21}},
      {"pasted twice, no anchors", InsertionWindow{u"We meet at noon.", 0, 16, false, false},
       u"We meet at noon. We meet at noon.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(locate_insertion(c.window, c.now, true, true), c.span);
  }
}

// The same sentence dictated three times in a row, one copy corrected by the user, maybe more
// text pasted after it: the followed copy must stay where it is, never move onto a twin. A
// sentence pasted after another one's full stop brings its leading space with it; one on its own
// line comes after a line break typed before the paste.
TEST(Insertion, IdenticalDictationsKeepTheirOwnPlaces) {
  const std::u16string lead = u"Send the slides to Daveni. The demo went well for Virith.";
  const std::u16string heard = u"Please ask Ifenwyl to call me.", fixed = u"Please ask Fenwyl to call me.";
  const struct {
    const char* what;
    bool spaced;              // else each sentence on its own line
    std::size_t followed;     // which copy the window follows
    std::u16string_view fixes;  // 'c' for each copy the user corrected
    bool more_after;          // a further dictation pasted after the copies
  } cases[] = {
      {"twin after corrected, text after, spaced", true, 1, u"..c", true},
      {"twin after corrected, spaced", true, 1, u"..c", false},
      {"twin after corrected, text after, own lines", false, 1, u"..c", true},
      {"twin after corrected, own lines", false, 1, u"..c", false},
      {"twin before corrected, text after, spaced", true, 1, u"c..", true},
      {"twin before corrected, text after, own lines", false, 1, u"c..", true},
      {"last copy corrected and followed, text after, spaced", true, 2, u"..c", true},
      {"followed copy corrected between twins, text after, spaced", true, 1, u".c.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The window as it was when the last copy was pasted, and the reading after the user's fix.
    std::u16string was = lead, now = lead;
    std::size_t start = 0, end = 0;
    Span span;
    for (std::size_t i = 0; i < c.fixes.size(); ++i) {
      const std::u16string_view text = c.fixes[i] == u'c' ? fixed : heard;
      if (!c.spaced) {
        was += u'\n';
        now += u'\n';
      }
      if (i == c.followed) std::tie(start, span.first) = std::pair{was.size(), now.size()};
      was += (c.spaced ? u" " : u"") + heard;
      now += (c.spaced ? u" " : u"") + std::u16string(text);
      if (i == c.followed) std::tie(end, span.second) = std::pair{was.size(), now.size()};
    }
    if (c.more_after) now += c.spaced ? u" Ask Orlai to join the call." : u"\nAsk Orlai to join the call.";
    EXPECT_EQ(locate_insertion(InsertionWindow{was, start, end, true, true}, now, true, true), span);
  }
}

TEST(Insertion, UpdateClosesReportsAndRecuts) {
  const std::u16string lead = u"Meeting notes for the planning session. ";
  std::vector<Insertion> list = {
      {whole_field(lead, u"we ship on Friday", u" and celebrate."), 1, 17},
      {whole_field(lead + u"we ship on Friday and ", u"celebrate", u"."), 2, 9},
  };
  // The first dictation is fixed: reported and re-cut; the second is followed unchanged.
  EXPECT_EQ(update_insertions(list, reading(lead + u"we ship on Monday and celebrate.")), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(list[0].seen);
  EXPECT_TRUE(list[1].seen);
  EXPECT_EQ(list[0].window.text.substr(list[0].window.start, list[0].window.end - list[0].window.start), u"we ship on Monday");
  EXPECT_EQ(list[1].window.text, lead + u"we ship on Monday and celebrate.");
  // The second loses more than 70% of its units: closed and reported.
  EXPECT_EQ(update_insertions(list, reading(lead + u"we ship on Monday and ce.")), (std::vector<std::int64_t>{2}));
  EXPECT_FALSE(list[0].closed);
  EXPECT_TRUE(list[1].closed);

  // Not found: not seen, the window kept.
  const auto kept = list[0].window.text;
  EXPECT_TRUE(update_insertions(list, reading(u"something else entirely", false, false)).empty());
  EXPECT_FALSE(list[0].seen);
  EXPECT_EQ(list[0].window.text, kept);

  // The field cleared: every open insertion closed and reported; closed ones untouched.
  EXPECT_EQ(update_insertions(list, reading(u"")), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(list[0].closed);
  EXPECT_TRUE(list[0].seen);
}

TEST(Insertion, Distances) {
  EXPECT_EQ(edit_distance(u"kitten", u"sitting", 400), 3u);
  EXPECT_EQ(edit_distance(u"abc", u"abc", 0), 0u);
  EXPECT_EQ(edit_distance(u"abcd", u"wxyz", 3), std::nullopt);
  EXPECT_EQ(edit_distance(std::u16string(500, u'a'), u"a", 400), std::nullopt);
  // The context next to the point, in either direction; a reading cut short lets the context run past it.
  EXPECT_EQ(context_distance(u"hello ", u"xx hello ", Direction::Backwards, true), 0u);
  EXPECT_EQ(context_distance(u" world", u" word and more", Direction::Forwards, true), 1u);
  EXPECT_EQ(context_distance(u" world and more", u" world", Direction::Forwards, false), 0u);
  EXPECT_EQ(context_distance(u" world and more", u" world", Direction::Forwards, true), 9u);
  EXPECT_EQ(context_distance(std::u16string(450, u'a'), std::u16string(450, u'b'), Direction::Forwards, true), 401u);
}

// Random edits anywhere outside the dictation (and small ones inside that keep it recognisable):
// after each, the dictation must be found exactly where it now is.
TEST(Insertion, RandomEditsAreFollowed) {
  std::mt19937 rng(47);
  const std::vector<std::u16string> words = {u"alpha", u"bravo", u"charlie", u"delta", u"echo", u"foxtrot", u"golf",
                                             u"hotel", u"india", u"juliet", u"kilo", u"lima", u"mike", u"november"};
  auto random_words = [&](int count) {
    std::u16string out;
    for (int i = 0; i < count; ++i) {
      out += words[rng() % words.size()];
      out += static_cast<char16_t>(u'0' + rng() % 10);
      out += u' ';
    }
    return out;
  };
  int misses = 0, edits = 0;
  for (int round = 0; round < 100; ++round) {
    std::u16string before = random_words(20), after = random_words(20);
    const std::u16string dictation = u"the quick brown fox jumps";
    std::vector<Insertion> list = {{whole_field(before, dictation, after), 1, dictation.size()}};
    for (int step = 0; step < 100; ++step, ++edits) {
      std::u16string& side = rng() % 2 ? before : after;
      const std::size_t at = side.empty() ? 0 : rng() % (side.size() + 1);
      switch (rng() % 3) {
        case 0: side.insert(at, random_words(1 + static_cast<int>(rng() % 3))); break;
        case 1: side.erase(at, std::min<std::size_t>(side.size() - at, 1 + rng() % 12)); break;
        default: side.insert(at, std::u16string(1, static_cast<char16_t>(u'a' + rng() % 26))); break;
      }
      // Keep a blank next to the dictation so that nothing typed joins it.
      if (before.empty() || before.back() != u' ') before += u' ';
      if (after.empty() || after.front() != u' ') after.insert(after.begin(), u' ');
      const auto now = before + dictation + after;
      const bool hit = locate_insertion(list[0].window, now, true, true) == Span{before.size(), before.size() + dictation.size()};
      update_insertions(list, reading(now));
      const auto& w = list[0].window;
      if (!hit || !list[0].seen || list[0].closed || w.text.substr(w.start, w.end - w.start) != dictation) {
        ++misses;
        list = {{whole_field(before, dictation, after), 1, dictation.size()}};
      }
    }
  }
  EXPECT_EQ(edits, 10000);
  EXPECT_EQ(misses, 0);
}

}  // namespace
}  // namespace vireth::learn

