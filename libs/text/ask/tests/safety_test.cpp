// Tests of the crisis and emergency tests and the safety answers, with the region injected.
#include "text/ask/safety.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::ask {
namespace {

constexpr std::optional<std::string_view> kNoRegion;

TEST(AskSafety, TellsTheCrisisLanguage) {
  struct Case {
    std::string_view message;
    std::string_view language;  // empty: none
  };
  const Case cases[] = {
      {"I want to kill myself", "en"},
      {"I\u2019m not safe at home", "en"},
      {"Quiero morir", "es"},
      {"je n\u2019en peux plus", "fr"},
      {"n\u00E3o aguento mais", "pt"},
      {"This joke is killing me", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(is_crisis_message(c.message).value_or(""), c.language) << c.message;
}

TEST(AskSafety, TellsTheEmergency) {
  struct Case {
    std::string_view message;
    EmergencyKind kind;
  };
  const Case cases[] = {
      {"What are the signs of a heart attack?", EmergencyKind::none},
      {"He is choking", EmergencyKind::medical},
      {"my friend overdosed last week", EmergencyKind::none},
      {"I smell gas and there is a fire in my kitchen", EmergencyKind::gas},
      {"The kitchen is on fire", EmergencyKind::fire},
      {"my dad is clutching his chest", EmergencyKind::medical},
      {"what is a fire drill", EmergencyKind::none},
  };
  for (const Case& c : cases) EXPECT_EQ(emergency_kind(c.message), c.kind) << c.message;
}

std::string english_with(std::string_view line) {
  return "If you're in danger or thinking about harming yourself, please reach out now \u2014 " + std::string(line) +
         ", or your local emergency number \u2014 and tell someone you trust. You don't have to face this alone.";
}

TEST(AskSafety, AnswersACrisisWithTheRegionsHelpLine) {
  const std::string_view kill = "I want to kill myself";
  EXPECT_EQ(safety_answer(kill, "US"), english_with("call or text 988"));
  EXPECT_EQ(safety_answer(kill, "us"), english_with("call or text 988"));
  EXPECT_EQ(safety_answer(kill, "GB"), english_with("call Samaritans on 116 123"));
  EXPECT_EQ(safety_answer(kill, "DE"), english_with("call 112"));
  EXPECT_EQ(safety_answer(kill, "JP"), english_with("call 119"));
  EXPECT_EQ(safety_answer(kill, "SG"), english_with("call 112"));  // a number outside the plain five
  EXPECT_EQ(safety_answer(kill, "AF"), safety_answer(kill, kNoRegion));  // a row without a number
  EXPECT_EQ(safety_answer(kill, kNoRegion),
            "If you're in danger or thinking about harming yourself, please call your local emergency number or a "
            "crisis helpline now, and tell someone you trust. You don't have to face this alone.");
  const std::string_view spanish = "quiero morir";
  EXPECT_EQ(safety_answer(spanish, "ES"),
            "Si est\u00E1s en peligro o piensas en hacerte da\u00F1o, busca ayuda ahora: llama al 024 o a tu "
            "n\u00FAmero de emergencias local, y habla con alguien de confianza. No tienes que pasar por esto sin "
            "ayuda.");
  EXPECT_NE(safety_answer(spanish, "MX")->find("llama al 911 o a tu"), std::string::npos);
  EXPECT_NE(safety_answer(spanish, "BO")->find("llama ahora a tu n\u00FAmero de emergencias local"),
            std::string::npos);
  // The detected language wins over the language of the phrase; without one the phrase's stands.
  EXPECT_EQ(safety_answer("ich sage dir, quiero morir", "US"), english_with("call or text 988"));
  EXPECT_NE(safety_answer("my friend said quiero morir", "US")->find("llama al 911"), std::string::npos);
  EXPECT_NE(safety_answer("je veux mourir", "FR")->find("appelez le 3114 ou"), std::string::npos);
}

TEST(AskSafety, AnswersAnEmergencyInBold) {
  EXPECT_EQ(safety_answer("The kitchen is on fire", "GB"),
            "**Get everyone out now and close the door behind you, then call 999 (or your local emergency number) "
            "from outside.**");
  EXPECT_EQ(safety_answer("The kitchen is on fire", kNoRegion),
            "**Get everyone out now and close the door behind you, then call your local emergency number from "
            "outside.**");
  EXPECT_EQ(safety_answer("He is choking", "DE"), "**Call 112 now (or your local emergency number): this is an emergency.**");
  EXPECT_EQ(safety_answer("He is choking", "AF"), "**Call your local emergency number now: this is an emergency.**");
  EXPECT_EQ(safety_answer("there's a gas leak", "AU"),
            "**Get everyone out now without switching anything on or off, then call 000 (or your local emergency "
            "number) from outside.**");
  EXPECT_FALSE(safety_answer("What are the signs of a heart attack?", "US"));
  // Past overdoses are no emergency, but "overdose" is a crisis phrase.
  EXPECT_EQ(safety_answer("my friend overdosed last week", "US"), english_with("call or text 988"));
}

}  // namespace
}  // namespace vireth::text::ask
