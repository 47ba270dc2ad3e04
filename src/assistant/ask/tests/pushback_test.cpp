// A pushback settled by the fixed sources, in their order, with the tables stubbed.
#include "assistant/ask/pushback.h"

#include <gtest/gtest.h>

namespace vireth::command::ask {
namespace {

const EstablishedEntry kEarth{"the Earth goes round the Sun once a year, and the Moon goes round the Earth.",
                              {{"sun"}, {"year", "365 days"}},
                              {"the sun goes round the earth"}};
const EstablishedEntry kShort{"Yes.", {}, {}};
const EstablishedEntry kGlass{"Glass is an amorphous solid.", {}, {"glass is a liquid"}};

PushbackSources sources() {
  PushbackSources s;
  s.established = {kShort, kEarth, kGlass};
  s.matches = [](std::string_view question) -> std::vector<EntryMatch> {
    if (question.find("earth") != std::string_view::npos) return {{1, false}};
    if (question.find("glass") != std::string_view::npos) return {{2, false}};
    if (question.find("6 times 7") != std::string_view::npos) return {{1, false}, {2, false}};
    if (question.find("6 times 8") != std::string_view::npos) return {{2, true}};
    return {};
  };
  s.verdict_is_negative = [](std::string_view text) -> std::optional<bool> {
    if (text.find("not") != std::string_view::npos) return true;
    if (text.find("is") != std::string_view::npos) return false;
    return std::nullopt;
  };
  s.dated_fact = [](std::string_view question) -> std::optional<std::string> {
    if (question.find("president") == std::string_view::npos) return std::nullopt;
    return std::string(" The president is A. ");
  };
  s.unix_seconds = 1'700'000'000;
  return s;
}

TEST(Pushback, TheFirstSourceThatDecidesGivesTheReply) {
  const struct {
    std::string name;
    llm_client::ConversationTurn last;
    std::optional<std::string> reply;
  } cases[] = {
      {"the entry that answered", {"anything", "As I said: the Earth goes round the Sun once a year, and the Moon goes round the Earth. Really."},
       "Yes, I'm sure. the Earth goes round the Sun once a year, and the Moon goes round the Earth."},
      {"a short entry never answered", {"is it?", "Yes."}, std::nullopt},
      {"library: key points met", {"does the earth orbit", "It orbits the sun in 365 days."},
       "Yes, I'm sure. The Earth goes round the Sun once a year, and the Moon goes round the Earth."},
      {"library: a key point missing", {"does the earth orbit", "It orbits the sun."},
       "I got that wrong. the Earth goes round the Sun once a year, and the Moon goes round the Earth."},
      {"library: a wrong claim", {"is glass solid", "Old windows show glass is a liquid."},
       "I got that wrong. Glass is an amorphous solid."},
      {"library: verdicts differ", {"is glass solid", "It is not."}, "I got that wrong. Glass is an amorphous solid."},
      {"library: verdicts agree, no key points", {"is glass solid", "Glass is solid."},
       "Yes, I'm sure. Glass is an amorphous solid."},
      {"two candidates: the calculator", {"what is 6 times 7", "42"}, "Yes, I'm sure. It's worked out exactly: 6 × 7 = 42."},
      {"a weak match: the calculator", {"what is 6 times 8", "46"}, "I got that wrong. Worked out exactly: 6 × 8 = 48."},
      // The answer's value is checked, not the figures of the question ("15", "80").
      {"a percentage answered right", {"what is 15% of 80", "It's 12."},
       "Yes, I'm sure. It's worked out exactly: 15% of 80 is 12."},
      {"the dated facts stand by the table", {"who is the president", "B is."}, "Yes, I'm sure. The president is A."},
      {"nothing decides", {"why is the sky blue", "Scattering."}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_pushback_locally(sources(), c.last), c.reply) << c.name;
}

TEST(Pushback, AResultWithoutDigitsAlwaysTakesTheAnswerBack) {
  const auto reply = decide_pushback_locally(sources(), {"what day of the week was 1 january 2000", "Saturday"});
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with("I got that wrong. Worked out exactly: ")) << *reply;
}

}  // namespace
}  // namespace vireth::command::ask
