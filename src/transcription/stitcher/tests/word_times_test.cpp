// Word-time alignment, the overlap anchors and the eight seam kinds.
#include "transcription/stitcher/word_times.h"

#include <gtest/gtest.h>

namespace vireth::stitcher {
namespace {

// A decoded piece from (word, start ms) pairs relative to the decode, each word 300 ms long.
Decoded piece(std::vector<std::pair<std::string, std::int64_t>> words) {
  Decoded d;
  d.words.emplace();
  for (const auto& [w, t] : words) {
    if (!d.text.empty()) d.text += ' ';
    d.text += w;
    d.words->push_back({w, t, t + 300});
  }
  return d;
}

std::vector<std::string> kept_keys(const OrderedPiece& p) {
  std::vector<std::string> out;
  for (std::size_t i = p.kept_begin(); i < p.kept_end(); ++i) out.push_back((*p.words)[i].key);
  return out;
}

TEST(WordTimes, AlignsWordsInOrder) {
  const std::vector<DecodedWord> words = {{" Hello", 0, 100}, {"", 5, 6}, {"world.", 200, 150}};
  const auto aligned = align_word_times("Hello, world.", words, 1000);
  ASSERT_TRUE(aligned);
  ASSERT_EQ(aligned->size(), 2u);
  EXPECT_EQ((*aligned)[0].key, "hello");
  EXPECT_EQ((*aligned)[1].byte_pos, 7u);
  EXPECT_EQ((*aligned)[1].start_ms, 1200);
  EXPECT_EQ((*aligned)[1].end_ms, 1200);  // an end before the start counts as the start
  EXPECT_FALSE(align_word_times("world hello", words, 0));
  EXPECT_TRUE(align_word_times("  ", {}, 0)->empty());
  EXPECT_FALSE(align_word_times("text", {}, 0));
}

TEST(WordTimes, SeamKinds) {
  struct Case {
    std::string name;
    Decoded earlier;
    Decoded later;  // decoded from a = 8000 ms, overlap to b = 10000 ms
    SeamKind kind;
    std::vector<std::string> earlier_kept, later_kept;
    std::optional<std::string_view> note;
  };
  const std::int64_t a = 8000, b = 10000;
  const std::vector<Case> cases = {
      {"two-word pairs compete by score",
       piece({{"and", 8000}, {"then", 8300}, {"we", 8700}, {"went", 9100}, {"home", 9500}}),
       piece({{"we", 700}, {"went", 1100}, {"home", 1500}, {"today", 2100}}),
       SeamKind::TwoWordGap, {"and", "then", "we"}, {"went", "home", "today"}},
      {"a word 500 ms after a is taken from the earlier piece",
       piece({{"see", 7000}, {"you", 8500}}), piece({{"you", 500}, {"later", 2200}}),
       SeamKind::OneWordFromEarlier, {"see", "you"}, {"later"}},
      {"a word 900 ms after a is taken from the later piece",
       piece({{"see", 7000}, {"you", 8900}}), piece({{"you", 900}, {"later", 2200}}),
       SeamKind::OneWordFromLater, {"see"}, {"you", "later"}},
      {"451 ms apart is no anchor match; the fallback keeps the earlier rendering",
       piece({{"see", 7000}, {"you", 8500}}), piece({{"you", 951}, {"later", 2200}}),
       SeamKind::OneWordRenderedTwice, {"see", "you"}, {"later"}},
      {"a dropped earlier word starting far past b rejects the candidate",
       piece({{"one", 8100}, {"two", 10600}}), piece({{"one", 100}, {"three", 2300}}),
       SeamKind::NoAnchor, {"one", "two"}, {"one", "three"}},
      {"rendered twice",
       piece({{"we", 7000}, {"recognise", 9000}}), piece({{"recognize", 1050}, {"it", 2200}}),
       SeamKind::OneWordRenderedTwice, {"we", "recognise"}, {"it"}},
      {"cat against cut is no sound-alike",
       piece({{"a", 7000}, {"cat", 9000}}), piece({{"cut", 1050}, {"it", 2200}}),
       SeamKind::NoAnchor, {"a", "cat"}, {"cut", "it"}},
      {"no words in the overlap",
       piece({{"early", 5000}}), piece({{"late", 2500}}),
       SeamKind::NoWordsInOverlap, {"early"}, {"late"}},
  };
  for (const Case& c : cases) {
    StitchState state;
    EXPECT_EQ(check_word_times(state, c.earlier, 0, 0).kind, SeamKind::FirstSegment);
    const SeamOutcome out = check_word_times(state, c.later, a, b);
    EXPECT_EQ(out.kind, c.kind) << c.name << ": " << seam_kind_text(out.kind);
    EXPECT_EQ(kept_keys(state.pieces[0]), c.earlier_kept) << c.name;
    EXPECT_EQ(kept_keys(state.pieces[1]), c.later_kept) << c.name;
    EXPECT_EQ(state.redecodes.size(), 2u);
  }
}

TEST(WordTimes, NotesAndNoOverlap) {
  StitchState state;
  Decoded untimed{"hello there", std::nullopt};
  SeamOutcome out = check_word_times(state, untimed, 0, 0);
  EXPECT_EQ(out.kind, SeamKind::FirstSegment);
  EXPECT_EQ(out.note, std::string(kNoWordTimesNote));
  out = check_word_times(state, piece({{"next", 0}}), 5000, 5000);
  EXPECT_EQ(out.kind, SeamKind::NoOverlap);
  Decoded mismatched = piece({{"other", 0}});
  mismatched.text = "text";
  out = check_word_times(state, mismatched, 4000, 5000);
  EXPECT_EQ(out.kind, SeamKind::NoAnchor);
  EXPECT_EQ(out.note, std::string(kMismatchNote));
}

TEST(WordTimes, RuleTextsAndSoundAlike) {
  const std::vector<std::string_view> texts = {
      "first segment", "two-word gap", "one word, taken from the later segment", "one word, taken from the earlier segment",
      "no words in the overlap, joined as they are", "no anchor, both kept in full",
      "one word heard by both, rendered differently: kept once, from the earlier segment", "no overlap, joined as they are",
      "no piece"};
  for (std::uint8_t i = 0; i < texts.size(); ++i) EXPECT_EQ(seam_kind_text(i), texts[i]);
  EXPECT_TRUE(words_sound_alike("recognise", "recognize"));
  EXPECT_FALSE(words_sound_alike("cat", "cut"));
  EXPECT_TRUE(words_sound_alike("cat", "cat"));
  EXPECT_FALSE(words_sound_alike("", ""));
  EXPECT_FALSE(words_sound_alike("window", "wonder"));
}

}  // namespace
}  // namespace vireth::stitcher
