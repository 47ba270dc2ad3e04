// Tests of the sound-alike repair of mis-heard commands and of its tables.
#include "text/sound_alike.h"
#include "text/sound_alike_tables.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <set>

namespace vireth::text {
namespace {

struct SoundAlikeCase {
  std::string input;
  std::optional<std::string> expected;  // nothing: nothing repaired
};

TEST(SoundAlike, PhoneticAlike) {
  const std::vector<SoundAlikeCase> cases = {
      {"aburat", "undo that"},
      {"bowl this", "bold this"},
      {"please bowl this now", "please bold this now"},
      {"makes it formal", "make it formal"},
      {"all cups", "uncaps"},
      {"bowl this?", "bold this?"},
      {"Bold this?", std::nullopt},
      {"bold this", std::nullopt},
      {"Gold this!", "bold this"},
      {"translate this into yorub", "translate this into yoruba"},
      {"make it polit", "make it polite"},               // one word sounds like "polite"
      {"proof red this", "proofread this"},              // a pair joined into a command word
      {"trans late this into french", "translate this into french"},
      {"make it formel", std::nullopt},  // already understood as a command
      {"reddo that", "redo that"},
      {"red that", std::nullopt},        // a word of three characters is never replaced
      {"make it itelic", std::nullopt},  // sounds like both "italic" and "italics"
      {"", std::nullopt},
      {"?!", std::nullopt},
      {"one two three four five six seven eight nine ten eleven twelve thirteen", std::nullopt},
  };
  for (const SoundAlikeCase& c : cases) EXPECT_EQ(phonetic_alike(c.input), c.expected) << c.input;
}

TEST(SoundAlike, WholeUtterances) {
  EXPECT_EQ(repair_misheard_command("Aburat!"), "undo that");
  EXPECT_EQ(repair_misheard_command("to meet the lost sentence"), "delete the last sentence");
  EXPECT_EQ(repair_misheard_command("bowl this"), std::nullopt);  // a phrase repair, not an utterance
  // A heard form that already parses as a plain command is left alone.
  EXPECT_EQ(repair_misheard_command("unbold this"), std::nullopt);
  EXPECT_EQ(repair_misheard_command("redo"), std::nullopt);
}

TEST(SoundAlike, Tables) {
  EXPECT_EQ(soundalike_command_words().size(), 52u);
  EXPECT_EQ(soundalike_command_words()[22], "translate");
  EXPECT_EQ(soundalike_skip_words().size(), 37u);
  EXPECT_EQ(verb_base_forms().size(), 18u);
  EXPECT_EQ(command_phrase_fixes_as_given().size(), 39u);
  EXPECT_EQ(command_phrase_fixes_as_given()[14].repair, "uncaps");
  const auto groups = command_mishearings();
  EXPECT_EQ(groups.size(), 60u);
  std::set<std::string_view> keys;
  std::size_t total = 0;
  for (const auto& g : groups) {
    total += g.heard.size();
    keys.insert(g.heard.begin(), g.heard.end());
  }
  EXPECT_EQ(total, 630u);
  EXPECT_EQ(keys.size(), 630u);  // keys are unique
  EXPECT_EQ(groups[1].command, "bold");
  EXPECT_EQ(groups[1].heard.size(), 8u);
  EXPECT_EQ(groups.back().heard.back(), "you utilize this");
}

TEST(SoundAlike, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"aburat", "please bowl this now", "makes it formal", "bold this"};
  expect_same_from_eight_threads(inputs, [](const std::string& s) { return phonetic_alike(s); }, 20);
}

}  // namespace
}  // namespace vireth::text
