// Tests of the AI-output word guard's word sets and floors, and of the settle step's facts and
// phrase counts.
#include <gtest/gtest.h>

#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/settle_facts.h"
#include "dictation/actions/word_guard.h"
#include "core/logging/log.h"

namespace vireth::actions {
namespace {

TEST(GuardWords, Normalisation) {
  EXPECT_EQ(guard_words("I mean, the Colour of the centre — you know, basically twenty-one!"),
            (GuardWordSet{"the", "color", "of", "center", "21"}));
  EXPECT_EQ(guard_words("Don’t organise it; ʼtis fine, donʼt"), (GuardWordSet{"don't", "organize", "it", "tis", "fine"}));
  EXPECT_EQ(guard_words("the twelfth and third, twenty"), (GuardWordSet{"the", "12th", "and", "3rd", "20"}));
  EXPECT_EQ(guard_words("rise ours colours travelled"), (GuardWordSet{"rise", "ours", "colors", "traveled"}));
  EXPECT_TRUE(guard_words("um uh, like right").empty());
}

TEST(WordOverlap, Share) {
  EXPECT_EQ(word_overlap({}, {"a"}), std::nullopt);
  EXPECT_EQ(word_overlap({"a", "b", "c", "d"}, {"a", "b", "c"}), 0.75);
}

TEST(ProvenanceCheck, FloorsPerMode) {
  const std::string dictated = "we should organise the colour review before the launch on friday";
  // Nine words of ten from the dictation, three of them... one new word only: accepted anyway.
  EXPECT_FALSE(provenance_check("mode_braindump", dictated, "We should organize the color review before launch Friday, um.", false));
  EXPECT_FALSE(provenance_check("mode_braindump", dictated,
                                "we should organise the colour review before the launch on friday, you know, basically", false));
  // 27 of 30 words shared (0.9) and three new ones: braindump (0.927) rejects, message (0.542) not.
  std::string base;
  std::string reply;
  for (int i = 0; i < 27; ++i) base += "w" + std::to_string(i) + " ";
  reply = base + "new1 new2 new3";
  {
    log::Capture capture;
    EXPECT_TRUE(provenance_check("mode_braindump", base, reply, false));
    EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                                 "post-process output rejected for prompt 'mode_braindump' by Layer 3: Provenance { "
                                 "score: 0.9, floor: 0.927 } - falling back to raw transcript"));
  }
  EXPECT_FALSE(provenance_check("mode_message", base, reply, false));
  EXPECT_FALSE(provenance_check("mode_braindump", base, reply, true));
  EXPECT_FALSE(provenance_check("email", base, "totally different words here now", false));
  EXPECT_TRUE(provenance_check("default_improve_transcriptions", "hi there", "completely invented text", true));
  EXPECT_FALSE(provenance_check("default_improve_transcriptions", "hi there", "", true));
  EXPECT_FALSE(provenance_check("mode_code", "hi there", "hi there friend", false));
  EXPECT_TRUE(provenance_check("mode_code", "hi there", "hi new words", false));
  EXPECT_EQ(provenance_reason(1.0, 0.647), "Provenance { score: 1.0, floor: 0.647 }");
}

TEST(SettleFacts, FactsAndPhraseCounts) {
  EXPECT_EQ(text_facts("Meet me at twenty past, or 20, on Friday in May"), (FactSet{"20", "friday", "may"}));
  EXPECT_EQ(text_facts("maybe tomorrow, the twelfth"), (FactSet{"12", "tomorrow"}));
  EXPECT_TRUE(text_facts("nothing to see here").empty());
  const std::vector<std::string> phrase = {"20", "20"};
  EXPECT_EQ(count_phrase("20 twenty 20", phrase), 2u);
  EXPECT_EQ(count_phrase("20", phrase), 0u);
  EXPECT_EQ(count_phrase("20 20", {}), 0u);
}

}  // namespace
}  // namespace vireth::actions
